// The unpaced frame rate romrun reports for a ROM run of 600 frames.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

inline double romrun_fps(const std::string &rom) {
  std::string cmd = std::string(ZORVANE_BINARY_DIR) + "/bin/romrun --frames 600 " + rom + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  char line[512];
  double fps = 0;
  while (fgets(line, sizeof line, p))
    if (!strncmp(line, "frames=", 7)) sscanf(line, "frames=%*u fps=%lf", &fps);
  pclose(p);
  return fps;
}
