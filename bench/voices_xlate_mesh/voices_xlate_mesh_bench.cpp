// Mod voices, text translation and meshes:
//  - snes_mod_audio_mix in microseconds per 1024 output frames at 48 kHz,
//    stereo, with 0 and 8 voices (the audio lock is held that long),
//  - the VRAM hook in nanoseconds per call with the engine off and on, and
//    the engine's frame pass with 100 ROM, 100 RAM and 100 VRAM patches on
//    the boot test ROM,
//  - host_mesh_load of a 64 MiB blob, of a million-limb chain and of a
//    64 MiB blob of limbs x poses sharing one rotation pool,
//  - host_mesh_draw of a 10,000-triangle model at 320x240 with supersample
//    1, 2 and 4.
//   bench_voices_xlate_mesh
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "enhance/host_mesh.h"
#include "machine/snes.h"
#include "mods/mod_audio.h"
#include "mods/text_xlate.h"
#include "runtime/common_rtl.h"
#include "game/game_rtl.h"
#include "tests/enhance/mesh_fixture.h"
#include "tests/support/test_support.h"

namespace {

double now_ns() {
  using namespace std::chrono;
  return (double)duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

template <class Fn>
double best_ns(int runs, Fn fn) {
  double best = 1e300;
  for (int i = 0; i < runs; i++) {
    double t0 = now_ns();
    fn();
    double t = now_ns() - t0;
    if (t < best) best = t;
  }
  return best;
}

void bench_mixer() {
  std::vector<int16_t> clip(48000);
  for (size_t i = 0; i < clip.size(); i++) clip[i] = (int16_t)(8000 * sin(i * 0.1));
  int id = snes_mod_audio_register_pcm_s16(clip.data(), (uint32_t)clip.size(), 32000, 1);
  std::vector<int16_t> out(2 * 1024);
  for (int voices : {0, 8}) {
    snes_mod_audio_stop_all();
    for (int v = 0; v < voices; v++) {
      int h = snes_mod_audio_play_loop(id, 100, 0, 0);
      snes_mod_audio_set_voice_pitch(h, 700 + 200 * v);
    }
    double ns = best_ns(200, [&] { snes_mod_audio_mix(out.data(), 1024, 48000, 2); });
    printf("mixer: %d voices: %.2f us per 1024 frames at 48 kHz\n", voices, ns / 1000.0);
  }
  snes_mod_audio_stop_all();
  snes_mod_audio_unregister(id);
}

std::string hex2(int v) {
  char b[8];
  snprintf(b, sizeof b, "%02X ", v & 0xFF);
  return b;
}

void bench_xlate() {
  static const RtlGameInfo game = GameRtlInfo("bench_xlate");
  std::vector<uint8_t> rom = test_read_file(std::string(ZORVANE_TEST_ROM_DIR) + "/boot_lorom.sfc");
  RtlRegisterGame(&game);
  GameSessionReset();
  if (rom.empty() || !SnesInit(rom.data(), (int32_t)rom.size())) {
    printf("xlate: boot_lorom.sfc missing\n");
    return;
  }
  for (int f = 0; f < 8; f++) RtlRunFrame(0);
  const int kCalls = 1000000;
  volatile uint32_t sink = 0;
  double off = best_ns(5, [&] {
    for (int i = 0; i < kCalls; i++) { snes_text_xlate_on_vram_write_c((uint32_t)i & 0x7FFF); sink = sink + 1; }
  });
  // 100 patches of each kind, each on a string the machine holds, so every
  // pass compares and (after a language change) writes.
  std::string t = "fallback_es = \"en\"\n";
  for (int i = 0; i < 100; i++) {
    uint32_t ra = 0x8000 + 16 * i, wa = 0x1000 + 16 * i, va = 0xC000 + 16 * i;
    std::string src, wsrc, vsrc;
    for (int k = 0; k < 8; k++) src += hex2(rom[ra + k]), wsrc += hex2(0), vsrc += hex2(0);
    char buf[64];
    snprintf(buf, sizeof buf, "[[rom_patch]]\naddress = %u\n", ra);
    t += buf + ("src_hex = \"" + src + "\"\nes = \"ROMTEXT" + (char)('A' + i % 26) + "\"\n");
    snprintf(buf, sizeof buf, "[[ram_patch]]\naddress = 0x7E%04X\n", wa);
    t += buf + ("src_hex = \"" + wsrc + "\"\nes = \"RAMTEXT" + (char)('A' + i % 26) + "\"\n");
    snprintf(buf, sizeof buf, "[[vram_patch]]\naddress = %u\n", va);
    t += buf + ("src_hex = \"" + vsrc + "\"\nes = \"VRMTEXT" + (char)('A' + i % 26) + "\"\n");
  }
  std::string dir = test_temp_dir("bench_xlate");
  std::string path = dir + "/table.txt";
  std::ofstream(path) << t;
  if (!snes_text_xlate_init_c(path.c_str(), "es")) {
    printf("xlate: %s\n", snes_text_xlate_last_error_c());
    return;
  }
  double on = best_ns(5, [&] {
    for (int i = 0; i < kCalls; i++) { snes_text_xlate_on_vram_write_c((uint32_t)i & 0x7FFF); sink = sink + 1; }
  });
  printf("xlate: VRAM hook %.2f ns per call off, %.2f ns on\n", off / kCalls, on / kCalls);
  // First pass: all three lists written; then steady frames (ROM pass not
  // due, RAM examined, VRAM due after a write); then language flips, each
  // running all three passes with writes.
  double first = best_ns(1, [] { snes_text_xlate_on_frame_c(); });
  double steady = best_ns(50, [] {
    snes_text_xlate_on_vram_write_c(0);
    snes_text_xlate_on_frame_c();
  });
  int flip = 0;
  double flips = best_ns(20, [&] {
    snes_text_xlate_set_language_c(flip++ & 1 ? "es" : "off");
    snes_text_xlate_on_frame_c();
  });
  printf("xlate: frame pass, 100 patches of each kind: first %.1f us, steady %.1f us, language change %.1f us\n",
         first / 1000, steady / 1000, flips / 1000);
  char json[512];
  snes_text_xlate_debug_json_c(nullptr, json, sizeof json);
  printf("xlate: %s\n", json);
  snes_text_xlate_shutdown_c();
  test_remove_tree(dir);
}

HostMeshVertex vtx(float x, float y, float z, float s, float t) {
  HostMeshVertex v{};
  v.x = x, v.y = y, v.z = z, v.s = s, v.t = t, v.nz = -127, v.r = v.g = v.b = v.a = 255;
  return v;
}

void project(void *, float x, float y, float z, float *sx, float *sy) {
  *sx = 160 + 260 * x / z;
  *sy = 120 - 260 * y / z;
}

void bench_mesh() {
  // A 64 MiB blob: 762,000 triangles (88 bytes each) in one list.
  HostMeshBuilder *b = host_mesh_builder_create();
  uint32_t m = host_mesh_builder_add_material(b, kHostMeshVertexColour, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "big");
  const uint32_t kBig = (67108864 - 84 - 16 - 40 - 32) / 88;
  for (uint32_t i = 0; i < kBig; i++) {
    HostMeshVertex v[3] = {vtx((float)(i % 1000), (float)(i / 1000), 1, 0, 0), vtx(1, 0, 1, 0, 0), vtx(0, 1, 1, 0, 0)};
    host_mesh_builder_add_triangle(b, m, v);
  }
  host_mesh_builder_add_limb(b, -1, 0, HostMeshVec3{0, 0, 0}, HostMeshVec3{0, 0, 0});
  std::vector<uint8_t> big = mesh_test::finish_blob(b);
  double t = best_ns(3, [&] { host_mesh_free(host_mesh_load(big.data(), big.size(), nullptr)); });
  printf("mesh: load of a %.1f MiB blob (%u triangles): %.1f ms\n", big.size() / 1048576.0, kBig, t / 1e6);
  big.clear();
  big.shrink_to_fit();

  b = host_mesh_builder_create();
  m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "tip");
  HostMeshVertex tri[3] = {vtx(0, 0, 1, 0, 0), vtx(1, 0, 1, 0, 0), vtx(0, 1, 1, 0, 0)};
  host_mesh_builder_add_triangle(b, m, tri);
  for (uint32_t i = 0; i < 1000000; i++)
    host_mesh_builder_add_limb(b, (int32_t)i - 1, i == 999999 ? 0 : -1, HostMeshVec3{0.001f, 0, 0},
                               HostMeshVec3{0, 0, 0.01f});
  std::vector<uint8_t> chain = mesh_test::finish_blob(b);
  t = best_ns(3, [&] { host_mesh_free(host_mesh_load(chain.data(), chain.size(), nullptr)); });
  printf("mesh: load of a million-limb chain (%.1f MiB): %.1f ms\n", chain.size() / 1048576.0, t / 1e6);
  chain.clear();
  chain.shrink_to_fit();

  // 720,000 limbs and 720,000 poses on one shared rotation pool, just under
  // 64 MiB: the pose checks must stay linear in the blob size.
  std::vector<uint8_t> shared = mesh_test::shared_pose_blob(720000, 720000);
  HostMesh *check = host_mesh_load(shared.data(), shared.size(), nullptr);
  if (!check) {
    fprintf(stderr, "the shared-pose blob did not load\n");
    exit(1);
  }
  host_mesh_free(check);
  t = best_ns(3, [&] { host_mesh_free(host_mesh_load(shared.data(), shared.size(), nullptr)); });
  printf("mesh: load of 720,000 limbs x 720,000 poses on one pool (%.1f MiB): %.1f ms\n", shared.size() / 1048576.0,
         t / 1e6);
  shared.clear();
  shared.shrink_to_fit();

  // 10,000 triangles: a 100 x 50 grid of textured quads on a bent sheet.
  b = host_mesh_builder_create();
  std::vector<uint32_t> tex(64 * 64);
  for (int i = 0; i < 64 * 64; i++) tex[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
  uint32_t tx = host_mesh_builder_add_texture(b, 64, 64, 0, 1, 0, 0, tex.data());
  m = host_mesh_builder_add_material(b, kHostMeshTextured | kHostMeshVertexColour | kHostMeshLit | kHostMeshBilinear,
                                     (int32_t)tx, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "sheet");
  auto at = [](int i, int j) {
    float x = (i - 50) * 0.04f, y = (j - 25) * 0.06f;
    return vtx(x, y, 0.3f * sinf(x * 2) * cosf(y), i * 1.3f, j * 1.3f);
  };
  for (int j = 0; j < 50; j++)
    for (int i = 0; i < 100; i++) {
      HostMeshVertex a[3] = {at(i, j), at(i + 1, j), at(i + 1, j + 1)}, c[3] = {at(i, j), at(i + 1, j + 1), at(i, j + 1)};
      host_mesh_builder_add_triangle(b, m, a);
      host_mesh_builder_add_triangle(b, m, c);
    }
  host_mesh_builder_add_limb(b, -1, 0, HostMeshVec3{0, 0, 0}, HostMeshVec3{20, 30, 0});
  std::vector<uint8_t> sheet = mesh_test::finish_blob(b);
  HostMesh *mesh = host_mesh_load(sheet.data(), sheet.size(), nullptr);
  std::vector<uint32_t> px(320 * 240);
  for (int ss : {1, 2, 4}) {
    HostMeshDrawParams p;
    HostMeshDrawStats st;
    host_mesh_draw_params_init(&p);
    p.mesh = mesh, p.project = project, p.pixels = px.data(), p.stride = 320 * 4, p.width = 320, p.height = 240;
    p.model_view[11] = 4;
    p.supersample = ss;
    p.diffuse = 0.6f, p.ambient = 0.4f;
    p.stats = &st;
    double d = best_ns(5, [&] { host_mesh_draw(&p); });
    printf("mesh: draw of %u triangles at 320x240, supersample %d: %.2f ms (%u pixels, %u rasterised)\n",
           st.triangles_submitted, ss, d / 1e6, st.pixels_written, st.triangles_rasterised);
  }
  host_mesh_free(mesh);
}

}  // namespace

int main() {
  bench_mixer();
  bench_xlate();
  bench_mesh();
  return 0;
}
