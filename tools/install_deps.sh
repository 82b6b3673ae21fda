#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (and newer).
#
# Packaged dependencies come from apt. SDL 3, Dear ImGui (with an SDL 3.2
# back end) and rcheevos (with rc_client) are not in Debian 12: unless an
# installed system package already provides them (Debian 13, other
# distributions), they are built or unpacked from Debian's own source
# packages of later releases into a cache prefix outside the checkout.
# Running the script again only checks that everything is there (about a
# second).
#
#   ZORVANE_DEPS_PREFIX   cache prefix (default: $HOME/.cache/zorvane-deps)
set -euo pipefail

PREFIX="${ZORVANE_DEPS_PREFIX:-$HOME/.cache/zorvane-deps}"
SDL3_VERSION=3.2.10
IMGUI_VERSION=1.92.2b
RCHEEVOS_VERSION=11.6.0

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

log() { printf '[deps] %s\n' "$*"; }

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libstb-dev libpng-dev cc65 xvfb xauth
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev
  libxss-dev libxkbcommon-dev libxtst-dev
  libgl-dev libegl-dev libgles-dev libgl1-mesa-dri libglx-mesa0 libegl-mesa0 mesa-utils
  libasound2-dev libpulse-dev libudev-dev libdbus-1-dev
  zlib1g-dev sox zip unzip
  zenity fonts-lato fonts-noto-core x11-apps
  clang-14 libfuzzer-14-dev libtsan2
  xdotool
)

missing_packages() {
  local p out=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || out+=("$p")
  done
  printf '%s\n' "${out[@]}"
}

# --- What is already there: an installed system package wins over the cache.

have_system_sdl3() { pkg-config --atleast-version=3.2 sdl3 2>/dev/null; }
have_cached_sdl3() {
  [ -f "$PREFIX/sdl3/lib/cmake/SDL3/SDL3Config.cmake" ] || [ -f "$PREFIX/sdl3/lib64/cmake/SDL3/SDL3Config.cmake" ]
}

# Dear ImGui is compiled from source: a folder with imgui.cpp, the SDL3 back
# end and version 1.91 or later (the same test cmake/ThirdParty.cmake makes).
imgui_dir_ok() {
  local d=$1 v
  [ -f "$d/imgui.cpp" ] && [ -f "$d/backends/imgui_impl_sdl3.cpp" ] || return 1
  v=$(sed -n 's/^#define IMGUI_VERSION_NUM *\([0-9]*\).*/\1/p' "$d/imgui.h" | head -n1)
  [ -n "$v" ] && [ "$v" -ge 19100 ]
}
have_system_imgui() {
  local d
  for d in /usr/share/imgui /usr/src/imgui; do imgui_dir_ok "$d" && return 0; done
  return 1
}
have_cached_imgui() { imgui_dir_ok "$PREFIX/src/imgui"; }

have_system_rcheevos() {
  pkg-config --exists rcheevos 2>/dev/null || return 1
  local inc
  inc=$(pkg-config --variable=includedir rcheevos)
  [ -f "$inc/rc_client.h" ] || [ -f "$inc/rcheevos/rc_client.h" ]
}
have_cached_rcheevos() { [ -f "$PREFIX/src/rcheevos/include/rc_client.h" ]; }

need_sdl3() { ! have_system_sdl3 && ! have_cached_sdl3; }
need_imgui() { ! have_system_imgui && ! have_cached_imgui; }
need_rcheevos() { ! have_system_rcheevos && ! have_cached_rcheevos; }
all_ready() { ! need_sdl3 && ! need_imgui && ! need_rcheevos; }

# Adds deb-src entries for trixie and sid using the mirrors this machine
# already uses for its Debian packages, so no host is named here.
add_source_entries() {
  local list=/etc/apt/sources.list.d/zorvane-src.sources
  [ -f "$list" ] && return 0
  local uris=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uris=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uris" ] && [ -f /etc/apt/sources.list ]; then
    uris=$(awk '$1=="deb" && $0 !~ /security/ {for(i=2;i<=NF;i++) if ($i ~ /:\/\//) {print $i; exit}}' /etc/apt/sources.list)
  fi
  if [ -z "$uris" ]; then
    echo "[deps] cannot find the machine's Debian mirror in its apt sources" >&2
    return 1
  fi
  log "adding deb-src entries for trixie and sid"
  $SUDO tee "$list" >/dev/null <<SRC
Types: deb-src
URIs: $uris
Suites: trixie sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  APT_UPDATED=0
}

APT_UPDATED=0
apt_update_once() {
  if [ "$APT_UPDATED" = 0 ]; then
    log "apt-get update"
    $SUDO apt-get update -qq || $SUDO apt-get update
    APT_UPDATED=1
  fi
}

# Downloads the source package NAME at VERSION (upstream part) and unpacks
# its .orig tarball into DEST. A missing .dsc is harmless when the tarball
# arrived.
fetch_source() {
  local name=$1 upstream=$2 dest=$3
  local work="$PREFIX/download/$name"
  mkdir -p "$work"
  if ! ls "$work"/"${name}"_"${upstream}"*.orig.tar.* >/dev/null 2>&1; then
    local ver
    ver=$(apt-cache showsrc "$name" 2>/dev/null | awk '/^Version:/ {print $2}' | grep -E "^([0-9]+:)?${upstream//./\\.}([+~-]|$)" | head -n1 || true)
    if [ -z "$ver" ]; then
      echo "[deps] Debian source package $name $upstream is not available from apt" >&2
      return 1
    fi
    log "downloading source $name=$ver"
    (cd "$work" && apt-get source --download-only "$name=$ver") || true
  fi
  local tarball
  tarball=$(ls "$work"/"${name}"_"${upstream}"*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n1 || true)
  if [ -z "$tarball" ]; then
    echo "[deps] the source tarball of $name $upstream did not arrive" >&2
    return 1
  fi
  rm -rf "$dest.tmp" && mkdir -p "$dest.tmp"
  tar -xf "$tarball" -C "$dest.tmp"
  local top
  top=$(find "$dest.tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)
  rm -rf "$dest"
  mv "$top" "$dest"
  rm -rf "$dest.tmp"
}

build_sdl3() {
  need_sdl3 || return 0
  fetch_source libsdl3 "$SDL3_VERSION" "$PREFIX/src/sdl3"
  log "building SDL $SDL3_VERSION"
  cmake -S "$PREFIX/src/sdl3" -B "$PREFIX/build/sdl3" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX/sdl3" -DCMAKE_INSTALL_LIBDIR=lib \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_TESTS=OFF \
    -DSDL_WAYLAND=OFF -DSDL_VULKAN=OFF -DSDL_PIPEWIRE=OFF -DSDL_JACK=OFF -DSDL_SNDIO=OFF >/dev/null
  cmake --build "$PREFIX/build/sdl3" -j"$(nproc)" >/dev/null
  cmake --install "$PREFIX/build/sdl3" >/dev/null
}

unpack_imgui() {
  need_imgui || return 0
  fetch_source imgui "$IMGUI_VERSION" "$PREFIX/src/imgui"
}

unpack_rcheevos() {
  need_rcheevos || return 0
  fetch_source rcheevos "$RCHEEVOS_VERSION" "$PREFIX/src/rcheevos"
}

report() {
  local what=$1 sys=$2 cached=$3
  if $sys; then log "$what: system package"; elif $cached; then log "$what: $PREFIX"; else log "$what: missing"; fi
}

main() {
  if command -v dpkg-query >/dev/null && command -v apt-get >/dev/null; then
    mapfile -t missing < <(missing_packages | sed '/^$/d')
    if [ "${#missing[@]}" -gt 0 ]; then
      apt_update_once
      log "installing: ${missing[*]}"
      DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
    if ! all_ready; then
      add_source_entries
      apt_update_once
      mkdir -p "$PREFIX/src" "$PREFIX/build"
      build_sdl3
      unpack_imgui
      unpack_rcheevos
    fi
  elif ! all_ready; then
    echo "[deps] no apt here: install CMake, Ninja, a C++20 compiler, GoogleTest, Google Benchmark," >&2
    echo "[deps] stb, cc65, Xvfb, SDL 3.2+, and unpack Dear ImGui 1.91+ and rcheevos 11.6+ sources" >&2
    echo "[deps] into $PREFIX/src/imgui and $PREFIX/src/rcheevos" >&2
  fi
  report "SDL 3" have_system_sdl3 have_cached_sdl3
  report "Dear ImGui" have_system_imgui have_cached_imgui
  report "rcheevos" have_system_rcheevos have_cached_rcheevos
  all_ready || { echo "[deps] dependencies are missing (see above)" >&2; exit 1; }
  log "ready"
}

main "$@"
