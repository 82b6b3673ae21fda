// The whole runtime on the CPU-bound test ROM through romrun: emulated
// frames per second and interpreted instructions per second over 3000 frames
// (drawing every frame, as romrun does).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
  const char *frames = argc > 1 ? argv[1] : "3000";
  std::string cmd = std::string(ZORVANE_BINARY_DIR) + "/bin/romrun --frames " + frames + " " +
                    ZORVANE_TEST_ROM_DIR + "/runtime_bench.sfc 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) {
    fprintf(stderr, "[bench] cannot run romrun\n");
    return 1;
  }
  char line[512];
  int rc = 1;
  while (fgets(line, sizeof(line), p)) {
    if (!strncmp(line, "[romrun]", 8) || !strncmp(line, "frames=", 7)) fputs(line, stdout);
    if (!strncmp(line, "frames=", 7)) rc = 0;
  }
  if (pclose(p) != 0) rc = 1;
  return rc;
}
