/*
 * Probes UDP ports by binding short-lived sockets, reads and rewrites "host:port" texts, and
 * builds a blank memory-card image. The searches for a free port all go through
 * launcher_udp_port_available, which binds the process-wide s_probe_addr, so a different address
 * must be set before the search. Reading a port falls back to 7777, while rewriting an endpoint
 * fails and leaves the text alone. The card is completed in memory before anything is written to
 * disk.
 */
#include "launcher/launcher_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "launcher/launcher_internal.h"

namespace {
// 16 bytes hold the longest dotted IPv4 text, 15 characters, and its terminator.
char s_probe_addr[16] = "0.0.0.0";

int valid_port(int port) { return port >= 1 && port <= 65535; }
}  // namespace

void launcher_udp_set_probe_address(const char *ipv4) {
  in_addr a;
  // Anything that is not a dotted IPv4 address becomes the wildcard, so the text that the probe
  // parses later is always valid.
  if (!ipv4 || inet_pton(AF_INET, ipv4, &a) != 1) ipv4 = "0.0.0.0";
  snprintf(s_probe_addr, sizeof(s_probe_addr), "%s", ipv4);
}

const char *launcher_udp_probe_address(void) { return s_probe_addr; }

int launcher_udp_port_available(int port) {
  if (!valid_port(port)) return 0;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  inet_pton(AF_INET, s_probe_addr, &sa.sin_addr);
  int ok = bind(fd, (const sockaddr *)&sa, sizeof(sa)) == 0;
  close(fd);
  return ok;
}

int launcher_udp_find_free_port(int start, int tries) {
  if (!valid_port(start)) start = 7777;
  if (tries <= 0) tries = 32;
  for (int i = 0; i < tries; i++) {
    int port = start + i;
    // Ends the search early near the top: from 65530 with 32 tries, only 65530 to 65535 are
    // probed.
    if (port > 65535) break;
    if (launcher_udp_port_available(port)) return port;
  }
  return -1;
}

int launcher_udp_prepare_guest_bind(char *out, size_t size) {
  if (!out || size < 16) return -1;
  for (int port = 7778; port <= 7809; port++) {
    if (!launcher_udp_port_available(port)) continue;
    char text[32];
    int n = snprintf(text, sizeof(text), "0.0.0.0:%d", port);
    if (n < 0 || (size_t)n >= size) return -1;
    memcpy(out, text, (size_t)n + 1);
    return 0;
  }
  return -1;
}

int launcher_endpoint_port(const char *endpoint) {
  if (!endpoint) return 7777;
  const char *colon = strrchr(endpoint, ':');
  if (!colon || !colon[1]) return 7777;
  const char *digits = colon + 1;
  long v = 0;
  for (const char *p = digits; *p; p++) {
    if (*p < '0' || *p > '9') return 7777;
    v = v * 10 + (*p - '0');
    // Tested after each digit, so a long run of digits is refused before v can overflow.
    if (v > 65535) return 7777;
  }
  return valid_port((int)v) ? (int)v : 7777;
}

int launcher_endpoint_set_port(char *endpoint, size_t size, int port) {
  if (!endpoint || size <= 3 || !valid_port(port)) return -1;
  size_t len = strnlen(endpoint, size);
  // No terminator within size: refused before strrchr could read past the buffer.
  if (len >= size) return -1;
  const char *colon = strrchr(endpoint, ':');
  char host[64];
  // For "myhost:7777" hn is 6, so port 7800 gives "myhost:7800".
  size_t hn = colon ? (size_t)(colon - endpoint) : len;
  if (hn >= sizeof(host)) hn = sizeof(host) - 1;
  memcpy(host, endpoint, hn);
  host[hn] = 0;
  if (!host[0]) snprintf(host, sizeof(host), "0.0.0.0");
  char text[96];
  int n = snprintf(text, sizeof(text), "%s:%d", host, port);
  // The endpoint is overwritten only after the new text is known to fit with its terminator.
  if (n < 0 || (size_t)n >= size) return -1;
  memcpy(endpoint, text, (size_t)n + 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Memory-card image

namespace {
// The last byte becomes the XOR of the 127 before it, so it must run after the other bytes are
// set. Frame 0 gives 0x4D ^ 0x43 = 0x0E.
void seal_frame(unsigned char *f) {
  unsigned char x = 0;
  for (int i = 0; i < kMemcardFrameSize - 1; i++) x ^= f[i];
  f[kMemcardFrameSize - 1] = x;
}
}  // namespace

void nulvo_memcard_format_image(unsigned char *image) {
  memset(image, 0, kMemcardFrameSize * kMemcardFramesPerBlock);
  unsigned char *f0 = image;
  f0[0] = 'M';
  f0[1] = 'C';
  seal_frame(f0);
  for (int i = 1; i <= 15; i++) {
    unsigned char *f = image + i * kMemcardFrameSize;
    f[0] = 0xA0;
    f[8] = f[9] = 0xFF;
    seal_frame(f);
  }
  for (int i = 16; i <= 35; i++) {
    unsigned char *f = image + i * kMemcardFrameSize;
    memset(f, 0xFF, 4);
    f[8] = f[9] = 0xFF;
    seal_frame(f);
  }
  // Copied after frame 0 was sealed, so frame 63 carries the same check byte. Frames 36 to 62 keep
  // the zeros of the memset.
  memcpy(image + 63 * kMemcardFrameSize, f0, kMemcardFrameSize);
  size_t block = (size_t)kMemcardFrameSize * kMemcardFramesPerBlock;
  // The other 15 blocks, 131072 - 8192 = 122880 bytes, are filled with 0xFF and get no check
  // bytes.
  memset(image + block, 0xFF, (size_t)kMemcardImageSize - block);
}

int nulvo_memcard_format_file(const char *path) {
  if (!path || !*path) return -1;
  std::vector<unsigned char> image(kMemcardImageSize);
  nulvo_memcard_format_image(image.data());
  return lm_write_file_atomic(path, image.data(), image.size()) ? 0 : -1;
}
