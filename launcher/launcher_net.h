// Netplay's small socket and address helpers, and the memory-card image
// formatter of the disc console.
#pragma once
#include <stddef.h>

// The address the UDP probes bind: the wildcard "0.0.0.0" unless set (tests
// set "127.0.0.1"). A probe binds the address the caller will bind later,
// sends nothing and closes at once, so it cannot reserve the port: another
// program may take it between the probe and the real bind.
void launcher_udp_set_probe_address(const char *ipv4);
const char *launcher_udp_probe_address(void);

// 1 when a UDP socket binds the port on the probe address; 0 for a port
// outside 1..65535 or a failed bind.
int launcher_udp_port_available(int port);
// The first port from `start` on that binds (start outside 1..65535 becomes
// 7777, tries of 0 or less become 32); -1 after the tries or past 65535.
int launcher_udp_find_free_port(int start, int tries);
// "0.0.0.0:%d" for the first of ports 7778..7809 that binds; 0 on success,
// -1 when none binds, the buffer is shorter than 16 bytes or the text does
// not fit.
int launcher_udp_prepare_guest_bind(char *out, size_t size);

// The port after the last ':' when it is a number in 1..65535, else 7777
// (also for a text without a colon).
int launcher_endpoint_port(const char *endpoint);
// Rewrites the endpoint as host ":" port (host = the text before the last
// ':', at most 63 characters, "0.0.0.0" when empty; the whole text when it
// has no colon). -1 for a NULL text, size of 3 or less, a port outside
// 1..65535 or a result that does not fit (the text is left unchanged).
int launcher_endpoint_set_port(char *endpoint, size_t size, int port);

// Memory-card image: 16 blocks of 64 frames of 128 bytes.
enum { kMemcardFrameSize = 128, kMemcardFramesPerBlock = 64, kMemcardBlocks = 16,
       kMemcardImageSize = kMemcardFrameSize * kMemcardFramesPerBlock * kMemcardBlocks };
// Fills `image` (kMemcardImageSize bytes) with a freshly formatted card.
void nulvo_memcard_format_image(unsigned char *image);
// Writes a formatted card to path through a temporary file and a rename;
// 0 when the whole image was written, flushed and in place, else -1 (an
// empty path, a full disk, a path that is not a regular file). On failure
// an old file at the path stays as it was.
int nulvo_memcard_format_file(const char *path);
