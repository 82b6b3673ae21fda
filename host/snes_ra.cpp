// Achievements glue (see snes_ra.h).
#include "host/snes_ra.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rc_client.h>
#include <rc_consoles.h>
#include <rc_hash.h>

#include "host/host_main.h"
#include "host/host_paths.h"
#include "host/pzt_config.h"
#include "host/ra_http.h"
#include "host/snes_osd.h"
#include "launcher/launcher_profile.h"
#include "runtime/common_rtl.h"

namespace {

// Connects the emulator to the rc_client achievements library. A game load needs two things, a
// finished login and a ROM hash, and starts when the later of them arrives. Completions write
// status texts and queue screen messages under s_mutex; the main thread's frame and idle calls
// pass those messages to the display. Each frame also compares the machine's state generation, so
// that the library is reset after a jump before it evaluates memory again. s_client lies outside
// the mutex, so teardown stops the request worker before it destroys the client.
constexpr const char *kNotAvailable = "Not available in this build (no network support)";
constexpr const char *kTokenName = "retroachievements.token";
// 16777216 bytes; a file of exactly this size is still accepted. The limit is tested before the
// buffer is allocated.
constexpr long kMaxRomBytes = 16L * 1024 * 1024;
// The battery RAM window ends just before 0xA0000. Within it, addresses past g_sram_size count as
// unmapped.
constexpr uint32_t kSramBase = 0x20000, kSramSpan = 0x80000;

rc_client_t *s_client;
bool s_enabled;
char s_app_name[64] = "zorvane";
char s_app_version[32];
// The state generation last seen; a different value in SnesRa_Frame means the machine jumped.
uint64_t s_generation;

// Guarded by s_mutex: the completion callbacks run on the request worker.
pthread_mutex_t s_mutex = PTHREAD_MUTEX_INITIALIZER;
char s_status[128] = "Not logged in";
char s_game[160] = "No game loaded";
// An empty string means not blocked: the tests for a block look at the first byte.
char s_blocked[128];
char s_hash[33];
// True while s_hash waits for a login. The thread that starts the load clears it under the mutex,
// so one request cannot be started twice.
bool s_have_game_request;
bool s_game_loaded;
// Empty selects the default place.
char s_token_path[1024];

// On-screen messages raised on the worker wait here for the main thread.
struct PendingOsd {
  // Longer messages are cut to 63 bytes. "Achievement unlocked: " takes 22 of them, which leaves
  // 41 for the title and points.
  char text[64];
  int ms;
};
PendingOsd s_osd[8];
int s_osd_count;

// Cuts to size - 1 characters, terminates the result and turns a null source into an empty string.
// The two buffers must not overlap. It takes no lock, so callers copying shared text hold s_mutex
// themselves.
void Copy(char *dst, size_t size, const char *src) {
  if (!dst || size == 0) return;
  snprintf(dst, size, "%s", src ? src : "");
}

// Locks s_mutex itself. The mutex is not recursive, so a caller that already holds it would
// deadlock.
void SetStatus(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void SetStatus(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  pthread_mutex_lock(&s_mutex);
  vsnprintf(s_status, sizeof(s_status), fmt, ap);
  pthread_mutex_unlock(&s_mutex);
  va_end(ap);
}

// The caller holds s_mutex, which lets the text change in one step with the flags it describes.
void SetGameLocked(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void SetGameLocked(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(s_game, sizeof(s_game), fmt, ap);
  va_end(ap);
}

// With s_mutex held.
void QueueOsdLockedV(int ms, const char *fmt, va_list ap) {
  // A full queue loses its oldest message: entries 1 to 7 move down to 0 to 6 and the new one goes
  // into slot 7. Arrival order is kept.
  if (s_osd_count == (int)(sizeof(s_osd) / sizeof(s_osd[0]))) {
    memmove(s_osd, s_osd + 1, sizeof(s_osd) - sizeof(s_osd[0]));
    s_osd_count--;
  }
  vsnprintf(s_osd[s_osd_count].text, sizeof(s_osd[0].text), fmt, ap);
  s_osd[s_osd_count].ms = ms;
  s_osd_count++;
}

void QueueOsdLocked(int ms, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void QueueOsdLocked(int ms, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  QueueOsdLockedV(ms, fmt, ap);
  va_end(ap);
}

// For callers that do not hold s_mutex; code inside a locked section uses QueueOsdLocked.
void QueueOsd(int ms, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void QueueOsd(int ms, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  pthread_mutex_lock(&s_mutex);
  QueueOsdLockedV(ms, fmt, ap);
  pthread_mutex_unlock(&s_mutex);
  va_end(ap);
}

// Main thread: hands the waiting messages to the on-screen display.
void FlushOsd(void) {
  // Must hold as many entries as s_osd, since all waiting messages are copied at once.
  PendingOsd local[8];
  pthread_mutex_lock(&s_mutex);
  int n = s_osd_count;
  memcpy(local, s_osd, sizeof(PendingOsd) * (size_t)n);
  s_osd_count = 0;
  // The display is called after unlocking, so the worker can queue more in the meantime; those
  // wait for the next flush.
  pthread_mutex_unlock(&s_mutex);
  for (int i = 0; i < n; i++) snes_osd_push(local[i].text, local[i].ms);
}

// --- token file -----------------------------------------------------------

void TokenPath(char *buf, size_t size) {
  pthread_mutex_lock(&s_mutex);
  bool custom = s_token_path[0] != 0;
  if (custom) Copy(buf, size, s_token_path);
  pthread_mutex_unlock(&s_mutex);
  if (!custom && !zorvane_exe_dir_path(kTokenName, buf, size)) Copy(buf, size, kTokenName);
}

// Line 1 the user name, line 2 the token. Returns 1 when both are present.
int ReadToken(char user[128], char token[256]) {
  // Cleared first, so that a file that cannot be opened leaves two empty strings.
  user[0] = token[0] = 0;
  char path[1024];
  TokenPath(path, sizeof(path));
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link; O_CLOEXEC keeps
  // the descriptor out of programs started later.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  char data[512];
  size_t have = 0;
  // One read may return less than asked, so it repeats until end of file, an error or 511 bytes,
  // which leaves room for the terminator.
  while (have < sizeof(data) - 1) {
    ssize_t n = read(fd, data + have, sizeof(data) - 1 - have);
    if (n <= 0) break;
    have += (size_t)n;
  }
  close(fd);
  data[have] = 0;
  // "ann\nT1\n" splits into "ann" and "T1", and anything after the second line is ignored. Without
  // a line feed line2 stays null, the token stays empty and the result is 0.
  char *line2 = strchr(data, '\n');
  if (line2) *line2++ = 0;
  char *end2 = line2 ? strchr(line2, '\n') : nullptr;
  if (end2) *end2 = 0;
  auto take = [](char *dst, size_t cap, const char *src) {
    // Dropping carriage returns lets a file with CRLF line ends give the same strings. Text beyond
    // cap - 1 characters is cut.
    size_t o = 0;
    for (; src && *src && o + 1 < cap; src++)
      if (*src != '\r' && *src != '\n') dst[o++] = *src;
    dst[o] = 0;
  };
  take(user, 128, data);
  take(token, 256, line2);
  // Unlike a plain memset of a buffer about to go out of scope, this clearing is not optimised
  // away.
  explicit_bzero(data, sizeof(data));
  return user[0] && token[0];
}

// Written to a private temporary file (mode 0600) in the same folder and
// renamed over the old one, so the token is never readable by others, not
// even for a moment, and a planted link is replaced rather than followed.
bool WriteToken(const char *user, const char *token) {
  // A name or token the file could not give back as it was is not stored.
  auto fits = [](const char *t, size_t cap) { return t && *t && strlen(t) < cap && !strpbrk(t, "\r\n"); };
  if (!fits(user, 128) || !fits(token, 256)) {
    fprintf(stderr, "[ra] the server's login answer cannot be stored\n");
    return false;
  }
  char path[1024], tmp[1100];
  TokenPath(path, sizeof(path));
  // The path takes at most 1023 characters and the suffix 7, so tmp has room. mkstemp replaces the
  // X's in place, and the later rename and unlink need that final name.
  snprintf(tmp, sizeof(tmp), "%s.XXXXXX", path);
  int fd = mkstemp(tmp);
  if (fd < 0) {
    fprintf(stderr, "[ra] cannot store the login for the next start\n");
    return false;
  }
  fchmod(fd, 0600);
  // The longest accepted pair needs 127 + 1 + 255 + 1 = 384 bytes plus the terminator, so it fits.
  char data[400];
  int len = snprintf(data, sizeof(data), "%s\n%s\n", user, token);
  bool ok = len > 0 && (size_t)len < sizeof(data);
  // write may take part of the data; off moves on by what was accepted until all of it is out.
  for (int off = 0; ok && off < len;) {
    ssize_t n = write(fd, data + off, (size_t)(len - off));
    if (n <= 0) ok = false;
    else off += (int)n;
  }
  explicit_bzero(data, sizeof(data));
  // The data has to reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (ok && fsync(fd) != 0) ok = false;
  // close can report a late write error, so its result counts too. It runs after a failure as
  // well, to release the descriptor.
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp, path) != 0) ok = false;
  if (!ok) {
    // On failure the temporary file goes and the previous token file stays as it was.
    unlink(tmp);
    fprintf(stderr, "[ra] cannot store the login for the next start\n");
  }
  return ok;
}

void DeleteToken(void) {
  char path[1024];
  TokenPath(path, sizeof(path));
  unlink(path);
}

// --- client callbacks -------------------------------------------------------

uint32_t RC_CCONV ReadMemoryCb(uint32_t address, uint8_t *buffer, uint32_t count, rc_client_t *) {
  return SnesRa_ReadMemory(address, buffer, count);
}

// Carries the library's callback and its data through one HTTP request. ServerCall allocates it
// and HttpDone frees it, so HttpDone must run exactly once per request: a second run would use
// freed memory, a missing one would leak.
struct ServerCallData {
  rc_client_server_callback_t callback;
  void *data;
};

void HttpDone(int status, const char *body, size_t length, void *user) {
  ServerCallData *d = static_cast<ServerCallData *>(user);
  rc_api_server_response_t response;
  response.body = body;
  response.body_length = length;
  // A status below 1 is no HTTP answer. It becomes the library's retryable error, while a real
  // status such as 404 passes unchanged.
  response.http_status_code = status < 1 ? RC_API_SERVER_RESPONSE_RETRYABLE_CLIENT_ERROR : status;
  d->callback(&response, d->data);
  free(d);
}

void RC_CCONV ServerCall(const rc_api_request_t *request, rc_client_server_callback_t callback, void *callback_data,
                         rc_client_t *) {
  ServerCallData *d = static_cast<ServerCallData *>(malloc(sizeof(ServerCallData)));
  if (!d) {
    // Without memory the library still gets an answer, at once and on the calling thread, instead
    // of a request that stays pending.
    rc_api_server_response_t response = {"", 0, RC_API_SERVER_RESPONSE_RETRYABLE_CLIENT_ERROR};
    callback(&response, callback_data);
    return;
  }
  d->callback = callback;
  d->data = callback_data;
  const char *post = request->post_data && request->post_data[0] ? request->post_data : nullptr;
  RaHttp_Request(request->url, post, request->content_type, HttpDone, d);
}

void RC_CCONV LogMessage(const char *message, const rc_client_t *) { fprintf(stderr, "[ra] %s\n", message); }

void RC_CCONV GameLoaded(int result, const char *error, rc_client_t *client, void *);

// Starts the waiting game request when logged in and not blocked.
void MaybeStartGameLoad(void) {
  // Called from the main thread after a ROM was hashed and from LoginDone after a login, so either
  // order of the two events works.
  rc_client_t *client = s_client;
  // Before the login is complete the request is left waiting; LoginDone calls again.
  if (!client || !rc_client_get_user_info(client)) return;
  char hash[33];
  pthread_mutex_lock(&s_mutex);
  bool go = s_have_game_request && !s_blocked[0];
  // Testing and clearing the flag in one locked section lets just one of two competing callers go
  // on. The hash is copied because s_hash may change after unlocking.
  if (go) {
    s_have_game_request = false;
    Copy(hash, sizeof(hash), s_hash);
    SetGameLocked("Loading achievements...");
  }
  pthread_mutex_unlock(&s_mutex);
  // Called without the mutex: when ServerCall runs out of memory the failure can come back inside
  // this call, and GameLoaded locks s_mutex.
  if (go) rc_client_begin_load_game(client, hash, GameLoaded, nullptr);
}

// Completes both token and password logins. A failure leaves the token file and a waiting game
// request alone, so a later login can still start that game.
void RC_CCONV LoginDone(int result, const char *error, rc_client_t *client, void *) {
  if (result != RC_OK) {
    const char *why = error && *error ? error : "no answer";
    SetStatus("Login failed: %s", why);
    fprintf(stderr, "[ra] login failed (%d): %s\n", result, why);
    return;
  }
  const rc_client_user_t *u = rc_client_get_user_info(client);
  // Stored after every successful login that yields user data, token logins included. If storing
  // fails, the session stays logged in.
  if (u) WriteToken(u->username, u->token);
  SetStatus("Logged in as %s", u && u->display_name && *u->display_name ? u->display_name : "?");
  fprintf(stderr, "[ra] logged in\n");
  MaybeStartGameLoad();
}

void RC_CCONV GameLoaded(int result, const char *error, rc_client_t *client, void *) {
  if (result != RC_OK) {
    const char *why = error && *error ? error : "unknown game";
    pthread_mutex_lock(&s_mutex);
    // If a block arrived during the load, its reason stays on show instead of this error.
    if (!s_blocked[0]) SetGameLocked("Not available: %s", why);
    pthread_mutex_unlock(&s_mutex);
    fprintf(stderr, "[ra] load game failed (%d): %s\n", result, why);
    return;
  }
  const rc_client_game_t *g = rc_client_get_game_info(client);
  rc_client_user_game_summary_t sum;
  // Zeroed first, so the counts have a defined value whatever the library fills in.
  memset(&sum, 0, sizeof(sum));
  rc_client_get_user_game_summary(client, &sum);
  pthread_mutex_lock(&s_mutex);
  // A block that arrived while the game was loading still holds.
  bool blocked = s_blocked[0] != 0;
  if (!blocked) {
    SetGameLocked("%s: %u/%u unlocked", g && g->title && *g->title ? g->title : "Game",
                  sum.num_unlocked_achievements, sum.num_core_achievements);
    s_game_loaded = true;
    // Queued with the game shown as loaded, so that it comes before any
    // unlock of the game's frames that follow.
    QueueOsdLocked(4000, "RetroAchievements: %u of %u unlocked", sum.num_unlocked_achievements,
                   sum.num_core_achievements);
  }
  pthread_mutex_unlock(&s_mutex);
  if (blocked) {
    // SnesRa_SetBlocked saw s_game_loaded still false and did not unload, so the late game is
    // dropped here. The library is called after the mutex is released.
    rc_client_unload_game(client);
    return;
  }
  fprintf(stderr, "[ra] game %u loaded, %u achievements\n", g ? g->id : 0u, sum.num_core_achievements);
}

// Must be entered without s_mutex, because QueueOsd takes it. Messages go through the queue,
// whichever thread raises the event.
void RC_CCONV EventHandler(const rc_client_event_t *event, rc_client_t *) {
  switch (event->type) {
    case RC_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED: {
      const rc_client_achievement_t *a = event->achievement;
      const char *title = a && a->title ? a->title : "";
      QueueOsd(5000, "Achievement unlocked: %s (%u)", title, a ? a->points : 0u);
      fprintf(stderr, "[ra] unlocked %u: %s\n", a ? a->id : 0u, title);
      break;
    }
    case RC_CLIENT_EVENT_GAME_COMPLETED:
      QueueOsd(6000, "All achievements unlocked!");
      break;
    case RC_CLIENT_EVENT_SERVER_ERROR: {
      const rc_client_server_error_t *e = event->server_error;
      fprintf(stderr, "[ra] server error (%s): %s\n", e && e->api && *e->api ? e->api : "?",
              e && e->error_message ? e->error_message : "");
      break;
    }
    case RC_CLIENT_EVENT_DISCONNECTED:
      QueueOsd(4000, "RetroAchievements: offline, unlocks will be sent later");
      break;
    case RC_CLIENT_EVENT_RECONNECTED:
      QueueOsd(3000, "RetroAchievements: back online");
      break;
    default:
      break;
  }
}

// Clears just the loaded flag; the status texts, the block and a waiting request stay.
void ForgetGame(void) {
  pthread_mutex_lock(&s_mutex);
  s_game_loaded = false;
  pthread_mutex_unlock(&s_mutex);
}

// Worker first: requests still queued complete into the live client.
void DestroyClient(void) {
  // A repeated call, such as a shutdown after switching off, ends here.
  if (!s_client) return;
  RaHttp_Shutdown();
  rc_client_destroy(s_client);
  s_client = nullptr;
  ForgetGame();
}

}  // namespace

uint32_t SnesRa_ReadMemory(uint32_t address, uint8_t *buffer, uint32_t count) {
  if (!g_snes || !buffer) return 0;
  uint32_t done = 0;
  for (; done < count; done++) {
    // Widened to 64 bits so that a read near the top of the address range cannot wrap round into
    // work RAM: 0xFFFFFFFF + 1 becomes 0x100000000 and stops the loop.
    uint64_t a = (uint64_t)address + done;
    if (a < kRtlWramSize) {
      buffer[done] = g_ram[a];
      continue;
    }
    // Below kSramBase this difference wraps to a huge number, which the a >= kSramBase test rules
    // out. With 0x800 bytes of battery RAM, 0x20010 reads g_sram[0x10], and a read of 4 bytes from
    // 0x207FE returns 2.
    uint64_t s = a - kSramBase;
    if (a >= kSramBase && s < kSramSpan && g_sram && g_sram_size > 0 && s < (uint64_t)g_sram_size) {
      buffer[done] = g_sram[s];
      continue;
    }
    break;
  }
  return done;
}

void SnesRa_Init(const char *app_name, const char *version) {
  if (app_name) Copy(s_app_name, sizeof(s_app_name), app_name);
  if (version) Copy(s_app_version, sizeof(s_app_version), version);
  // With a client in place a later call just updates the stored name and version; the user agent
  // built at creation stays.
  if (s_client) return;
  if (!RaHttp_Available()) {
    SetStatus("%s", kNotAvailable);
    return;
  }
  s_client = rc_client_create(ReadMemoryCb, ServerCall);
  if (!s_client) {
    SetStatus("Unavailable");
    return;
  }
  char clause[128] = "";
  rc_client_get_user_agent_clause(s_client, clause, sizeof(clause));
  char agent[256];
  snprintf(agent, sizeof(agent), "%s/%s %s", s_app_name, s_app_version, clause);
  // The transport must run before the login below sends its request. On failure the client is
  // destroyed, so a non-null s_client left by this function implies a running transport.
  if (!RaHttp_Init(agent)) {
    rc_client_destroy(s_client);
    s_client = nullptr;
    SetStatus("Network unavailable");
    return;
  }
  rc_client_enable_logging(s_client, RC_CLIENT_LOG_LEVEL_WARN, LogMessage);
  // The library has hardcore mode on by default; it is switched off before any login, so games
  // load in softcore mode.
  rc_client_set_hardcore_enabled(s_client, 0);
  rc_client_set_event_handler(s_client, EventHandler);
  // Starts from the current generation, so that earlier state loads do not cause a reset on the
  // first frame.
  s_generation = RtlStateGeneration();
  char user[128], token[256];
  if (ReadToken(user, token)) {
    SetStatus("Signing in...");
    rc_client_begin_login_with_token(s_client, user, token, LoginDone, nullptr);
  } else {
    SetStatus("Not logged in");
  }
  // Needed on both branches: ReadToken can return 0 with the token filled in when the user name is
  // empty.
  explicit_bzero(token, sizeof(token));
}

void *SnesRa_Login(const char *user, const char *password) {
  if (!s_client) SnesRa_Init(nullptr, nullptr);
  // SnesRa_Init has already put the reason into the status text.
  if (!s_client) return nullptr;
  if (!user || !*user || !password || !*password) return nullptr;
  SetStatus("Logging in...");
  return rc_client_begin_login_with_password(s_client, user, password, LoginDone, nullptr);
}

void SnesRa_LoadGameFromFile(const char *rom_path) {
  FILE *f = rom_path && *rom_path ? fopen(rom_path, "rb") : nullptr;
  if (!f) {
    pthread_mutex_lock(&s_mutex);
    SetGameLocked("No ROM to identify");
    pthread_mutex_unlock(&s_mutex);
    return;
  }
  uint8_t *data = nullptr;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  // An empty file, a failed ftell (-1) or a file over the limit stops here, before any allocation.
  // The seek back is needed because measuring left the position at the end.
  bool ok = size > 0 && size <= kMaxRomBytes && fseek(f, 0, SEEK_SET) == 0;
  if (ok) data = static_cast<uint8_t *>(malloc((size_t)size));
  ok = ok && data && fread(data, 1, (size_t)size, f) == (size_t)size;
  fclose(f);
  char hash[33] = "";
  ok = ok && rc_hash_generate_from_buffer(hash, RC_CONSOLE_SUPER_NINTENDO, data, (size_t)size) != 0;
  // Reached on failure as well; data is then possibly null, which free accepts.
  free(data);
  if (!ok) {
    pthread_mutex_lock(&s_mutex);
    SetGameLocked("ROM not recognised");
    pthread_mutex_unlock(&s_mutex);
    return;
  }
  fprintf(stderr, "[ra] ROM hash %s\n", hash);
  pthread_mutex_lock(&s_mutex);
  // The hash and the flag change under one lock, so the worker cannot start a request with an
  // older hash.
  Copy(s_hash, sizeof(s_hash), hash);
  s_have_game_request = true;
  bool blocked = s_blocked[0] != 0;
  // The request stays waiting behind the block, and the game status shows the reason.
  if (blocked) SetGameLocked("%s", s_blocked);
  pthread_mutex_unlock(&s_mutex);
  if (!blocked) MaybeStartGameLoad();
}

void SnesRa_SetBlocked(const char *reason) {
  const char *r = reason ? reason : "";
  pthread_mutex_lock(&s_mutex);
  Copy(s_blocked, sizeof(s_blocked), r);
  // Clearing the reason starts nothing by itself; a waiting request goes on at the next login or
  // ROM load.
  if (!*r) {
    pthread_mutex_unlock(&s_mutex);
    return;
  }
  SetGameLocked("%s", s_blocked);
  // Remembered under the lock, acted on after it, because the unload and QueueOsd must run without
  // the mutex. A game still loading counts as not loaded here, and GameLoaded unloads it when it
  // arrives.
  bool was_loaded = s_game_loaded;
  s_game_loaded = false;
  s_have_game_request = false;
  pthread_mutex_unlock(&s_mutex);
  if (was_loaded && s_client) {
    rc_client_unload_game(s_client);
    QueueOsd(4000, "RetroAchievements off: %s", r);
    FlushOsd();
  }
}

void SnesRa_BlockedReason(char *buffer, size_t size) {
  pthread_mutex_lock(&s_mutex);
  Copy(buffer, size, s_blocked);
  pthread_mutex_unlock(&s_mutex);
}

void SnesRa_Logout(void) {
  if (s_client) rc_client_logout(s_client);
  // Removed even when there is no client, so that the next start does not sign in with the old
  // token.
  DeleteToken();
  pthread_mutex_lock(&s_mutex);
  s_game_loaded = false;
  Copy(s_status, sizeof(s_status), "Not logged in");
  Copy(s_game, sizeof(s_game), "No game loaded");
  pthread_mutex_unlock(&s_mutex);
}

void SnesRa_SetEnabled(int enabled) {
  // Switching on just sets the flag; the client comes from SnesRa_Init. Switching off stops the
  // worker and destroys the client.
  s_enabled = enabled != 0;
  if (!s_enabled) DestroyClient();
}

int SnesRa_Enabled(void) { return s_enabled; }

int SnesRa_LoggedIn(void) { return s_client && rc_client_get_user_info(s_client) ? 1 : 0; }

void SnesRa_Status(char *buffer, size_t size) {
  // SnesRa_Init does not set s_enabled, so a client can exist while the flag is off; its real
  // status is shown then.
  if (!s_enabled && !s_client) {
    Copy(buffer, size, "Off");
    return;
  }
  pthread_mutex_lock(&s_mutex);
  Copy(buffer, size, s_status);
  pthread_mutex_unlock(&s_mutex);
}

void SnesRa_GameStatus(char *buffer, size_t size) {
  pthread_mutex_lock(&s_mutex);
  Copy(buffer, size, s_game);
  pthread_mutex_unlock(&s_mutex);
}

void SnesRa_Frame(void) {
  // Runs before the client test, so messages left by a client that is gone still appear.
  FlushOsd();
  if (!s_client) return;
  uint64_t generation = RtlStateGeneration();
  if (generation != s_generation) {
    // Updated even with no game loaded, so that an old jump does not reset a game loaded later.
    s_generation = generation;
    pthread_mutex_lock(&s_mutex);
    bool loaded = s_game_loaded;
    pthread_mutex_unlock(&s_mutex);
    // Must come before rc_client_do_frame, or conditions that compare with earlier values would
    // mix memory from before and after the jump.
    if (loaded) rc_client_reset(s_client);
  }
  rc_client_do_frame(s_client);
  // Shows messages queued while this frame was evaluated without waiting for the next one.
  FlushOsd();
}

void SnesRa_Idle(void) {
  FlushOsd();
  if (s_client) rc_client_idle(s_client);
}

void SnesRa_Shutdown(void) {
  // Stopping the worker can let last completions queue messages, so the flush comes second.
  DestroyClient();
  FlushOsd();
}

void SnesRa_Reset(void) {
  // The worker has to be stopped first, or a late completion could overwrite the texts set below.
  // The token path and the application name are kept.
  SnesRa_Shutdown();
  s_enabled = false;
  pthread_mutex_lock(&s_mutex);
  Copy(s_status, sizeof(s_status), "Not logged in");
  Copy(s_game, sizeof(s_game), "No game loaded");
  s_blocked[0] = s_hash[0] = 0;
  s_have_game_request = s_game_loaded = false;
  s_osd_count = 0;
  pthread_mutex_unlock(&s_mutex);
}

void SnesRa_SetTokenPath(const char *path) {
  pthread_mutex_lock(&s_mutex);
  Copy(s_token_path, sizeof(s_token_path), path);
  pthread_mutex_unlock(&s_mutex);
}

void SnesRa_TokenPath(char *buffer, size_t size) { TokenPath(buffer, size); }

int SnesRa_LoadToken(char user[128], char token[256]) { return ReadToken(user, token); }

int SnesRa_StoreToken(const char *user, const char *token) { return WriteToken(user, token) ? 1 : 0; }

static const char *HostVersion(void) {
  return g_game && g_game->version && *g_game->version ? g_game->version : "dev";
}

void SnesRa_StartForRom(const char *rom_path) {
  SnesRa_Init(g_window_title, HostVersion());
  SnesRa_LoadGameFromFile(rom_path);
}

int LauncherRaGetEnabled(void) { return g_config.achievements_enabled != 0; }

void LauncherRaSetEnabled(int enabled) {
  // Reduced to 0 or 1 in the configuration. Switching on does not create a client here.
  g_config.achievements_enabled = enabled ? 1 : 0;
  SnesRa_SetEnabled(g_config.achievements_enabled);
}

void *LauncherRaLogin(const char *user, const char *password) {
  g_config.achievements_enabled = 1;
  SnesRa_SetEnabled(1);
  // Called before SnesRa_Login, which would otherwise create the client without passing a title
  // and version.
  SnesRa_Init(g_window_title, HostVersion());
  return SnesRa_Login(user, password);
}

// Filled by position, so the order must follow the members of LauncherAchievementsApi.
const LauncherAchievementsApi kLauncherAchievements = {
    LauncherRaGetEnabled, LauncherRaSetEnabled, LauncherRaLogin, SnesRa_Logout,
    SnesRa_LoggedIn,      SnesRa_Status,        SnesRa_GameStatus,
};
