// modpkg ROOT install FILE.snesmod
// modpkg ROOT remove ID VERSION
// modpkg ROOT list
// modpkg ROOT export ID VERSION OUT.snesmod
//
// Works on a mods root (for the program: mods/preloaded beside it) through
// the launcher's provider table. Options before ROOT: --game ID and
// --rom-sha256 HEX name the target the catalogue is validated against
// (only the validation shown to players depends on them). On failure it
// prints the reason and exits with 1; 2 for a usage error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_export.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: modpkg [--game ID] [--rom-sha256 HEX] ROOT install FILE.snesmod\n"
          "       modpkg [...] ROOT remove ID VERSION\n"
          "       modpkg [...] ROOT list\n"
          "       modpkg [...] ROOT export ID VERSION OUT.snesmod\n");
  return 2;
}

int failed(const ModLauncherProvider *mp) {
  fprintf(stderr, "modpkg: %s\n", mp->error(mp->user));
  return 1;
}

bool write_file(const char *path, const uint8_t *data, size_t size) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (size > 0 && ok) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  std::string game = "modpkg";
  std::string sha(64, '0');
  int i = 1;
  for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
    if (strcmp(argv[i], "--game") == 0) game = argv[i + 1];
    else if (strcmp(argv[i], "--rom-sha256") == 0) sha = argv[i + 1];
    else return usage();
  }
  if (argc - i < 2) return usage();
  const char *root = argv[i];
  const std::string cmd = argv[i + 1];
  std::vector<const char *> args(argv + i + 2, argv + argc);
  if (!snes_mod_runtime_initialize_c(root, game.c_str(), sha.c_str())) {
    fprintf(stderr, "modpkg: %s\n", snes_mod_runtime_last_error_c());
    return 1;
  }
  const ModLauncherProvider *mp = snes_mod_runtime_launcher_provider_c();
  if (cmd == "install" && args.size() == 1) return mp->install(mp->user, args[0]) ? 0 : failed(mp);
  if (cmd == "remove" && args.size() == 2) return mp->remove(mp->user, args[0], args[1]) ? 0 : failed(mp);
  if (cmd == "list" && args.empty()) {
    // Every installed version, package by package (selected or not).
    for (int p = 0; p < mp->package_count(mp->user); p++) {
      ZoveveLauncherCModPackage rec;
      if (!mp->package_get(mp->user, p, &rec)) continue;
      for (int v = 0; v < mp->version_count(mp->user, rec.id); v++) {
        ZoveveLauncherCModVersion ver;
        if (mp->version_get(mp->user, rec.id, v, &ver)) printf("%s %s\n", rec.id, ver.version);
      }
    }
    return 0;
  }
  if (cmd == "export" && args.size() == 3) {
    uint8_t *blob = nullptr;
    uint32_t length = 0;
    char digest[65], error[512];
    if (!snes_mod_runtime_export_package_c(args[0], args[1], &blob, &length, digest, sizeof digest, error,
                                           sizeof error)) {
      fprintf(stderr, "modpkg: %s\n", error);
      return 1;
    }
    const bool ok = write_file(args[2], blob, length);
    snes_mod_runtime_free_blob_c(blob);
    if (!ok) {
      fprintf(stderr, "modpkg: cannot write %s: %s\n", args[2], strerror(errno));
      return 1;
    }
    printf("%s\n", digest);
    return 0;
  }
  return usage();
}
