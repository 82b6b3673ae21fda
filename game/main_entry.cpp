// Program entry. The desktop host takes over from here once it exists.
#include <cstdio>

int main(int argc, char **argv) {
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "myrrak-zoveve: the desktop host is not built yet\n");
  return 1;
}
