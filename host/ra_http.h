// The achievements client's request queue: a FIFO of HTTP requests worked
// off by one worker thread, each completed through its callback on that
// thread.
//
// This build has no network transport: RaHttp_Available() is 0 and every
// request completes with the result -1 and an empty body. A transfer
// function installed with RaHttp_SetTransfer (the tests' canned server)
// stands in for the network and makes the queue available.
#pragma once
#include <stddef.h>

// status: the HTTP status, or -1 when nothing was transferred, -2 when the
// queue shut down before the request was worked off. body is never NULL.
typedef void (*RaHttpCallback)(int status, const char *body, size_t length, void *user);

// Performs one request: returns the HTTP status (below 1 for none) and
// fills *body (malloc'd, may be left NULL) and *length.
typedef int (*RaHttpTransfer)(const char *url, const char *post, const char *content_type,
                              const char *user_agent, char **body, size_t *length);

int RaHttp_Available(void);
// Stores the user agent (NULL keeps "zorvane") and starts the worker once.
// 0 when the worker cannot start.
int RaHttp_Init(const char *user_agent);
// Stops and joins the worker, then completes every queued request with -2.
void RaHttp_Shutdown(void);
// Queues a copy of the three texts (post and content_type may be NULL).
// When the queue is not running the callback runs at once with -1.
void RaHttp_Request(const char *url, const char *post, const char *content_type, RaHttpCallback callback,
                    void *user);

void RaHttp_SetTransfer(RaHttpTransfer transfer);
// The function that frees the bodies a transfer returns, after their
// bytes are wiped (NULL: free).
void RaHttp_SetBodyFree(void (*release)(void *));
// 1 once RaHttp_Shutdown has asked the worker to stop (until it returns).
int RaHttp_Stopping(void);
// The user agent the worker sends.
const char *RaHttp_UserAgent(void);
