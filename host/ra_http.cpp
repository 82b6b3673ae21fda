// Achievements request queue (see ra_http.h).
#include "host/ra_http.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Runs HTTP requests one after another on a single worker thread: a caller appends a heap-copied
// node to a linked list, the worker unlinks the head, passes it to the installed transfer function
// and reports through the node's callback. One mutex guards the list and the two state flags,
// while the transfer pointer is loaded and stored atomically. Requests are queued only between a
// successful init and shutdown; otherwise the callback runs on the caller's own thread.
struct Node {
  char *url;
  char *post;
  char *content_type;
  RaHttpCallback callback;
  void *user;
  Node *next;
};

pthread_mutex_t s_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_cond = PTHREAD_COND_INITIALIZER;
Node *s_head, *s_tail;
bool s_stop, s_running;
pthread_t s_worker;
char s_user_agent[256] = "zorvane";
RaHttpTransfer s_transfer;
void (*s_free_body)(void *) = free;

// A null text stays null without counting as a failure, which lets the caller tell an absent text
// from an allocation that failed. The flag is only ever set here, so one flag can collect several
// copies.
char *CopyText(const char *text, bool *failed) {
  if (!text) return nullptr;
  char *c = strdup(text);
  if (!c) *failed = true;
  return c;
}

// A POST body may carry a password or token: wiped before it is freed.
void FreeNode(Node *n) {
  free(n->url);
  if (n->post) explicit_bzero(n->post, strlen(n->post));
  free(n->post);
  free(n->content_type);
  free(n);
}

// Runs on the worker with the mutex released, so a callback may queue a further request without
// deadlocking.
void Complete(Node *n) {
  char *body = nullptr;
  size_t length = 0;
  int status = -1;
  RaHttpTransfer transfer = __atomic_load_n(&s_transfer, __ATOMIC_ACQUIRE);
  if (transfer) {
    char agent[sizeof(s_user_agent)];
    pthread_mutex_lock(&s_mutex);
    memcpy(agent, s_user_agent, sizeof(agent));
    pthread_mutex_unlock(&s_mutex);
    status = transfer(n->url, n->post, n->content_type, agent, &body, &length);
  }
  if (!body) length = 0;
  // Zero and negative results become -1, which keeps -2 reserved for requests dropped at shutdown.
  if (status < 1 && status != -1) status = -1;
  n->callback(status, body ? body : "", length, n->user);
  // A login answer holds the token: wiped before it is freed.
  if (body) {
    explicit_bzero(body, length);
    s_free_body(body);
  }
}

void *Worker(void *) {
  for (;;) {
    pthread_mutex_lock(&s_mutex);
    while (!s_stop && !s_head) pthread_cond_wait(&s_cond, &s_mutex);
    // Stop is tested before the list, so nodes still queued are left for RaHttp_Shutdown to
    // complete.
    if (s_stop) {
      pthread_mutex_unlock(&s_mutex);
      return nullptr;
    }
    Node *n = s_head;
    s_head = n->next;
    if (!s_head) s_tail = nullptr;
    pthread_mutex_unlock(&s_mutex);
    Complete(n);
    FreeNode(n);
  }
}

}  // namespace

int RaHttp_Available(void) { return __atomic_load_n(&s_transfer, __ATOMIC_ACQUIRE) != nullptr; }

void RaHttp_SetTransfer(RaHttpTransfer transfer) { __atomic_store_n(&s_transfer, transfer, __ATOMIC_RELEASE); }

const char *RaHttp_UserAgent(void) { return s_user_agent; }

void RaHttp_SetBodyFree(void (*release)(void *)) { s_free_body = release ? release : free; }

int RaHttp_Stopping(void) {
  pthread_mutex_lock(&s_mutex);
  // The stop flag stays set after a shutdown; clearing s_running is what ends this state.
  int stopping = s_stop && s_running;
  pthread_mutex_unlock(&s_mutex);
  return stopping;
}

int RaHttp_Init(const char *user_agent) {
  pthread_mutex_lock(&s_mutex);
  if (user_agent) snprintf(s_user_agent, sizeof(s_user_agent), "%s", user_agent);
  int ok = 1;
  if (!s_running) {
    s_stop = false;
    if (pthread_create(&s_worker, nullptr, Worker, nullptr) == 0)
      s_running = true;
    else
      ok = 0;
  }
  pthread_mutex_unlock(&s_mutex);
  return ok;
}

void RaHttp_Shutdown(void) {
  pthread_mutex_lock(&s_mutex);
  bool was_running = s_running;
  s_stop = true;
  pthread_cond_broadcast(&s_cond);
  pthread_mutex_unlock(&s_mutex);
  // Joined with the mutex released, because the worker must take it to see the stop flag. A
  // transfer already under way finishes first.
  if (was_running) pthread_join(s_worker, nullptr);
  pthread_mutex_lock(&s_mutex);
  s_running = false;
  Node *n = s_head;
  s_head = s_tail = nullptr;
  pthread_mutex_unlock(&s_mutex);
  while (n) {
    Node *next = n->next;
    n->callback(-2, "", 0, n->user);
    FreeNode(n);
    n = next;
  }
}

void RaHttp_Request(const char *url, const char *post, const char *content_type, RaHttpCallback callback,
                    void *user) {
  if (!callback) return;
  bool failed = false;
  Node *n = static_cast<Node *>(calloc(1, sizeof(Node)));
  if (n) {
    n->url = CopyText(url ? url : "", &failed);
    n->post = CopyText(post, &failed);
    n->content_type = CopyText(content_type, &failed);
    n->callback = callback;
    n->user = user;
  }
  pthread_mutex_lock(&s_mutex);
  bool queued = n && !failed && s_running && !s_stop;
  if (queued) {
    if (s_tail)
      s_tail->next = n;
    else
      s_head = n;
    s_tail = n;
    pthread_cond_signal(&s_cond);
  }
  pthread_mutex_unlock(&s_mutex);
  if (!queued) {
    if (n) FreeNode(n);
    // Uses the parameters, not the node, which may never have been allocated or is already freed.
    callback(-1, "", 0, user);
  }
}
