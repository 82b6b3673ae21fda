// Writes the first corpus files of every harness with the program's own
// code: the config.ini and
// keybinds.ini the program writes when they are missing, presets (the
// ones of assets/shaders are read where they are), BPS patches, MSU-1 tracks, a
// mod package manifest, the mod runtime's state.toml and the launcher's IPS, IPS32 and BPS patches.
//
//   fuzz_make_seeds CORPUS_DIR
//   fuzz_make_seeds --images OUT_DIR TEST_ROM_DIR
//
// The second form, run by every build, writes into a build folder what
// must not or cannot be kept in the repository: the ROM image seeds (the
// test ROMs, with a copier header and at an odd length), the SPC upload
// streams (ROM bytes), the CX4 data-ROM files (synthesised), and save states
// and rollback points of one of the test ROMs at every layout version the
// loader reads, made by the machine as it is built, so they follow its
// layout; mesh blobs and NUL-separated moderation.ini inputs; the randomizer
// seed files and a large mesh blob go to OUT_DIR-large.
// Existing files of the same names are replaced; others are kept.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "coproc/cx4_data_rom.h"
#include "fuzz/fuzz_support.h"
#include "game/game_rtl.h"
#include "host/keybinds.h"
#include "host/pzt_config.h"
#include "launcher/launcher_extras.h"
#include "machine/state_stream.h"
#include "mods/mod_state.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_state.h"
#include "runtime/common_rtl_state_le.h"
#include "runtime/snes_runahead.h"
#include "tests/coproc/upd77c25_asm.h"
#include "tests/enhance/mesh_fixture.h"
#include "tests/support/bps_builder.h"

namespace {

std::string s_corpus;
int s_written;

void put(const char *harness, const char *name, const void *data, size_t size) {
  std::string dir = s_corpus + "/" + harness;
  std::filesystem::create_directories(dir);
  std::string path = dir + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) fuzz::fail("cannot write a seed");
  s_written++;
}
void put(const char *harness, const char *name, const std::vector<uint8_t> &v) { put(harness, name, v.data(), v.size()); }
void put(const char *harness, const char *name, const std::string &s) { put(harness, name, s.data(), s.size()); }

std::vector<uint8_t> must_read(const std::string &path) {
  std::vector<uint8_t> v = fuzz::read_file(path.c_str());
  if (v.empty()) {
    fprintf(stderr, "[seeds] cannot read %s\n", path.c_str());
    exit(1);
  }
  return v;
}

void rom_seeds(const std::string &roms) {
  std::vector<uint8_t> lo = must_read(roms + "/boot_lorom.sfc");
  std::vector<uint8_t> hi = must_read(roms + "/boot_hirom.sfc");
  put("rom", "lorom.sfc", lo);
  put("rom", "hirom.sfc", hi);
  std::vector<uint8_t> copier(512, 0);
  copier.insert(copier.end(), lo.begin(), lo.end());
  put("rom", "lorom_copier.smc", copier);
  // An odd length: padded to the next power of two with its tail mirrored.
  std::vector<uint8_t> odd = hi;
  odd.insert(odd.end(), lo.begin(), lo.begin() + 40960);
  put("rom", "hirom_odd_length.sfc", odd);
  // An input kept from a fuzzing run: one stray byte before the HiROM image
  // (an odd length that is not a copier header) and a few bytes of its
  // padding changed.
  std::vector<uint8_t> stray = {0xFF};
  stray.insert(stray.end(), hi.begin(), hi.end());
  const struct {
    size_t at;
    uint8_t value;
  } pokes[] = {{0x4242, 0x62}, {0xB1A6, 0x01}, {0xB1A7, 0x01}, {0xB1A8, 0x00}, {0xB1A9, 0x00}, {0x1C6EE, 0x7F}};
  for (const auto &p : pokes)
    if (p.at < hi.size()) stray[1 + p.at] = p.value;
  put("rom", "copier_by_header_odd_length.bin", stray);
  // One image per refusal of the board typing: a refusal must leave the
  // cartridge and the machine as they were.
  const struct {
    const char *name;
    uint8_t map, chips, maker;  // $7FD5, $7FD6, $7FDA of the LoROM header
  } boards[] = {
      {"lorom_nec_dsp_unsupported.sfc", 0x21, 0x03, 0x00},  // a DSP board on a map no cartridge used
      {"lorom_dsp1.sfc", 0x20, 0x03, 0x00},
      {"lorom_superfx.sfc", 0x20, 0x13, 0x00},
      {"lorom_sdd1.sfc", 0x20, 0x43, 0x33},
      {"lorom_cx4.sfc", 0x20, 0xF3, 0x33},  // sub-type $7FBF = $10
      {"lorom_custom_chip.sfc", 0x20, 0xF3, 0x33},  // an unknown sub-type
  };
  for (const auto &b : boards) {
    std::vector<uint8_t> img = lo;
    img[0x7FD5] = b.map;
    img[0x7FD6] = b.chips;
    img[0x7FDA] = b.maker;
    if (!strcmp(b.name, "lorom_cx4.sfc")) img[0x7FBF] = 0x10;
    if (!strcmp(b.name, "lorom_custom_chip.sfc")) img[0x7FBF] = 0x42;
    put("rom", b.name, img);
  }
  put("rom_identity", "lorom.sfc", lo);
  put("rom_identity", "lorom_copier.smc", copier);
}

// A save state at layout `version` as a program of that version wrote it:
// the header, the machine walk at that version and the game block.
std::vector<uint8_t> state_at(uint32_t version) {
  const RtlStateHooks *h = RtlStateGetHooks();
  StateStreamMem m;
  state_stream_mem_init(&m, nullptr, 0, true);
  h->walk((StateStream *)&m, version);
  if (h->game_save) h->game_save((StateStream *)&m);
  std::vector<uint8_t> out(kRtlStateHeaderSize + m.pos);
  memcpy(out.data(), "SLTR", 4);
  rtl_le32_put(out.data() + 4, version);
  state_stream_mem_init(&m, out.data(), out.size(), true);
  m.pos = kRtlStateHeaderSize;
  h->walk((StateStream *)&m, version);
  if (h->game_save) h->game_save((StateStream *)&m);
  if (m.error || m.pos != out.size()) fuzz::fail("a state could not be written");
  char why[256];
  if (!RtlCheckSnapshot(out.data(), out.size(), why, sizeof why)) {
    fprintf(stderr, "[seeds] a version-%u state is not readable: %s\n", version, why);
    exit(1);
  }
  return out;
}

void machine_seeds() {
  fuzz::boot_machine();
  for (int i = 0; i < 20; i++) RtlRunFrame(0);
  for (uint32_t v = kRtlStateMinVersion; v <= kRtlStateMaxVersion; v++) {
    char name[32];
    snprintf(name, sizeof name, "audio_tone_v%u.sav", v);
    put("state", name, state_at(v));
  }
  std::vector<uint8_t> block(RtlRollbackSnapshotBound());
  size_t n = RtlRollbackSaveToMemory(block.data(), block.size());
  if (!n) fuzz::fail("no rollback point");
  put("rollback", "audio_tone_frame20.rb", block.data(), n);
}

void text_seeds() {
  std::string tmp = fuzz::scratch_dir();
  WriteDefaultConfigIni((tmp + "/config.ini").c_str());
  put("config", "default.ini", fuzz::read_file((tmp + "/config.ini").c_str()));
  put("config", "include.ini",
      std::string("[General]\nAutosave=1\n!include extra.ini\n[Graphics]\nWindowSize=1024x768\nShader=crt.glslp\n"
                  "[Sound]\nAudioFreq=48000\n[KeyMap]\nLoad=F1,F2\n[GamepadMap]\nControls=DpadUp, DpadDown\n"));
  keybinds_init((tmp + "/program").c_str());
  put("keybinds", "default.ini", fuzz::read_file(keybinds_path()));
  put("preset", "reference.glslp",
      std::string("#reference before.glslp\nshaders = 3\nshader2 = fuzz.glsl\nscale_type2 = viewport\n"
                  "scale_x2 = 0.5\nscale_type_y2 = absolute\nscale_y2 = 240\nwrap_mode2 = mirrored_repeat\n"
                  "textures = lut\nlut = mask.png\nlut_linear = true\nparameters = strength\nstrength = 0.75\n"));
}

void bps_seeds() {
  const std::vector<uint8_t> &v = fuzz::bps_source();
  std::string src(v.begin(), v.end());
  // Bytes 100-109 replaced.
  std::string dst = src;
  dst.replace(100, 10, "0123456789");
  BpsBuilder a(src.size(), dst.size());
  a.SourceRead(100);
  a.TargetRead("0123456789");
  a.SourceRead(src.size() - 110);
  put("bps", "replace.bps", a.Finish(src, dst));
  // Copies from both sides and a run, with metadata.
  std::string dst2 = src.substr(1000, 64) + src.substr(0, 16) + std::string(48, src[15]);
  BpsBuilder b(src.size(), dst2.size(), "<patch name=\"seed\"/>");
  b.Copy(2, 64, 1000);
  b.Copy(2, 16, -1064);
  b.Copy(3, 48, 15);
  put("bps", "copies.bps", b.Finish(src, dst2));
}

// Launcher patches: a selector byte (0 no source, 1 the BPS source, 2 its
// first 100 bytes), then an IPS, IPS32 or BPS patch against that source.
void rom_patch_seeds() {
  auto with = [](uint8_t selector, const std::string &patch) {
    std::string s(1, (char)selector);
    return s + patch;
  };
  auto be = [](uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; i--) s += (char)(v >> (8 * i));
    return s;
  };
  put("rom_patch", "ips_grow.ips", with(0, "PATCH" + be(3, 3) + be(2, 2) + "hi" + be(10, 3) + be(0, 2) + be(4, 2) + "*EOF"));
  put("rom_patch", "ips_end.ips", with(1, "PATCH" + be(0x7ff0, 3) + be(19, 2) + "0123456789abcdefXYZ" + "EOF"));
  put("rom_patch", "ips_no_eof.ips", with(2, "PATCH" + be(5, 3) + be(3, 2) + "abc"));
  put("rom_patch", "ips32.ips", with(1, "IPS32" + be(0x8000, 4) + be(4, 2) + "grow" + be(0x10, 4) + be(0, 2) + be(3, 2) +
                                            "\x07" + "EEOF"));
  const std::vector<uint8_t> &v = fuzz::bps_source();
  std::string src(v.begin(), v.end());
  std::string dst = src.substr(0, 1000) + "NEW" + src.substr(2000, 100);
  BpsBuilder a(src.size(), dst.size());
  a.SourceRead(1000);
  a.TargetRead("NEW");
  a.Copy(2, 100, 2000);
  std::vector<uint8_t> pa = a.Finish(src, dst);
  put("rom_patch", "bps_full.bps", with(1, std::string(pa.begin(), pa.end())));
  std::string small = src.substr(0, 100), dst2 = small.substr(0, 10) + std::string(9, 'X');
  BpsBuilder b(small.size(), dst2.size());
  b.SourceRead(10);
  b.TargetRead("X");
  b.Copy(3, 8, 10);
  std::vector<uint8_t> pb = b.Finish(small, dst2);
  put("rom_patch", "bps_run.bps", with(2, std::string(pb.begin(), pb.end())));
}

void manifest_seeds() {
  const std::string sha(64, 'a');
  put("manifest", "full.toml",
      "format_version = 1\nid = \"seed-pack\"\nversion = \"1.2\"\nname = \"Seed \\\"pack\\\"\" # comment\n"
      "author = \"a\"\ndescription = \"line\\nline\\t\"\n\n[[target]]\ngame_id = \"test-game\"\nrom_sha256 = \"" +
          sha +
          "\"\n\n[[feature]]\nid = \"f\"\nname = \"Feature\"\ndefault_enabled = true\ngroup = \"General\"\n"
          "\n[[plugin]]\nfeature = \"f\"\nid = \"p\"\n\n[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"Speed\"\n"
          "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"File\"\nsize = 1024\nrequired = false\n");
}

// The mod runtime's state.toml as the runtime writes it (its own
// formatter), for the package the harness installs, and one with the kinds
// of lines the reader skips.
void mod_state_seeds() {
  Zorvane::Runtime rt;
  Zorvane::PackageSelection &p = rt.selections["fuzz.pkg"];
  p.version = "1.0";
  Zorvane::FeatureSelection &f = p.features["f"];
  f.enabled = f.enabled_set = true;
  f.option_values["speed"] = "3";
  Zorvane::FeatureSelection &g = p.features["g"];
  g.enabled_set = true;
  g.resource_paths["rom"] = "/roms/\"quoted\"\tname\n.sfc";
  rt.selections["gone.pkg"].version = "2.0";
  put("mod_state", "written.toml", Zorvane::format_state(rt));
  put("mod_state", "skipped_lines.toml",
      "format_version = 1\nstray = \"x\"\n[feature.values]\norphan = \"y\"\n[[ package ]]\njunk\n"
      "[[package]] # c\nid = \"fuzz.pkg\"\nversion = 1\n[[feature]]\npackage_id = \"fuzz.pkg\"\nid = \"f\"\n"
      "enabled = maybe\n[feature.values]\nspeed = 4\n[[resource]]\npackage_id = \"fuzz.pkg\"\nid = \"rom\"\n"
      "path = \"/a\\\\b\"\r\n");
}

void put_le16(std::vector<uint8_t> *v, uint16_t x) {
  v->push_back((uint8_t)x);
  v->push_back((uint8_t)(x >> 8));
}

void spc_seeds() {
  // Two offset bytes (0 = the start of bank 1), then blocks of length,
  // destination and bytes, ended by a zero length and the entry point.
  std::vector<uint8_t> one = {0, 0};
  put_le16(&one, 4);
  put_le16(&one, 0x0200);
  for (uint8_t b : {0x8F, 0x6C, 0xF2, 0x2F}) one.push_back(b);
  put_le16(&one, 0);
  put_le16(&one, 0x0200);
  put("spc_upload", "one_block.bin", one);
  // A block that runs over the end of bank 1 into bank 2.
  std::vector<uint8_t> cross = {0xF0, 0x7F};
  cross.resize(0x7FF0 + 2, 0xEA);
  put_le16(&cross, 64);
  put_le16(&cross, 0x1000);
  for (int i = 0; i < 64; i++) cross.push_back((uint8_t)i);
  put_le16(&cross, 0);
  put_le16(&cross, 0);
  put("spc_upload", "bank_crossing.bin", cross);
}

void msu1_seeds() {
  std::vector<uint8_t> track = {'M', 'S', 'U', '1'};
  uint32_t loop = 100;
  for (int i = 0; i < 4; i++) track.push_back((uint8_t)(loop >> (8 * i)));
  for (int f = 0; f < 400; f++) {
    int16_t s = (int16_t)((f % 50) * 600 - 15000);
    put_le16(&track, (uint16_t)s);
    put_le16(&track, (uint16_t)-s);
  }
  put("msu1", "looped.pcm", track);
  std::vector<uint8_t> raw(track.begin() + 8, track.end());
  put("msu1", "headerless.pcm", raw);
  put("msu1", "header_cut.pcm", std::vector<uint8_t>(track.begin(), track.begin() + 6));
}

// CX4 data-ROM cross-check files, made from the synthesis at build time
// (a table equal to the chip's own is kept out of the repository): the
// table itself, one entry changed, and one byte short and long.
void cx4_seeds() {
  uint32_t t[kCx4DataRomEntries];
  cx4_synthesize_data_rom(t);
  std::vector<uint8_t> file;
  for (uint32_t v : t)
    for (int b = 0; b < 3; b++) file.push_back((uint8_t)(v >> (8 * b)));
  put("cx4_data", "synthesis.rom", file);
  std::vector<uint8_t> one = file;
  one[3 * 832 + 1] ^= 0x40;
  put("cx4_data", "one_entry_differs.rom", one);
  put("cx4_data", "short.rom", std::vector<uint8_t>(file.begin(), file.end() - 1));
  std::vector<uint8_t> longer = file;
  longer.push_back(0);
  put("cx4_data", "long.rom", longer);
}

}  // namespace

// Mesh blobs from the builder: the posed two-limb cube model and the
// smallest valid blob (one material, triangle, display list and limb).
void mesh_seeds() {
  put("mesh", "cube.bin", mesh_test::cube_model_blob());
  HostMeshBuilder *b = host_mesh_builder_create();
  uint32_t m = host_mesh_builder_add_material(b, kHostMeshVertexColour | kHostMeshBlend, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "tri");
  HostMeshVertex v[3] = {mesh_test::vtx(0, 0, 1, 0, 0, 0, 0, -127), mesh_test::vtx(1, 0, 1, 0, 0, 0, 0, -127),
                         mesh_test::vtx(0, 1, 0.5f, 0, 0, 0, 0, -127)};
  host_mesh_builder_add_triangle(b, m, v);
  host_mesh_builder_add_limb(b, -1, 0, HostMeshVec3{0, 0, 0}, HostMeshVec3{0, 0, 0});
  uint8_t *data = nullptr;
  size_t size = 0;
  if (!host_mesh_builder_finish(b, &data, &size, nullptr)) fuzz::fail("the minimal mesh was not built");
  put("mesh", "minimal.bin", data, size);
  free(data);
  host_mesh_builder_destroy(b);
}

// DSP-1 firmware files: tiny programs of the test-side assembler (a DR
// handshake and a counting loop) in both byte orders, all zeros, and the
// sizes one off. Made at build time: firmware files stay out of the
// repository.
void dsp1_firmware_seeds() {
  using namespace upd;
  Image hand({ld(0x0400, DSR), ld(0x12AB, DDR), jp(JRQM, 3), op(DR, NON), jp(JRQM, 5), op(DRNF, DA),
              op(TRB, NON, INC, 0), op(A, DDR), jp(JRQM, 9), jp(JMP, 1)});
  Image loop({ld(0x0000, DA), op(TRB, NON, INC, 0, PIDB, 1), op(MEM, KLR, ADD, 1, PM, 0, 3, 1), jp(JNCA, 2),
              jp(CALL, 1)});
  loop.data[0] = 0x7FFF;
  put("dsp1_firmware", "handshake_ares.rom", hand.bytes(false));
  put("dsp1_firmware", "handshake_reversed.rom", hand.bytes(true));
  put("dsp1_firmware", "loop_ares.rom", loop.bytes(false));
  put("dsp1_firmware", "zeros.rom", std::vector<uint8_t>(8192, 0));
  std::vector<uint8_t> shortImg = hand.bytes(false), longImg = hand.bytes(false);
  shortImg.pop_back();
  longImg.push_back(0);
  put("dsp1_firmware", "short_8191.rom", shortImg);
  put("dsp1_firmware", "long_8193.rom", longImg);
}

// Randomizer seed files, made here because they are megabytes (so they go to a
// folder of their own that only the seed harness replays): accepted at 2 MiB
// with a copier header and at 4 MiB, refused as LoROM. The
// reset vector is the one the harness's loaded image has.
void seed_seeds() {
  auto image = [](size_t size, uint8_t map) {
    std::vector<uint8_t> img(size, 0);
    for (size_t i = 0; i < size; i++) img[i] = (uint8_t)(i * 13 >> 3);
    img[0xFFD5] = map;
    img[0xFFFC] = 0x00;
    img[0xFFFD] = 0x80;
    return img;
  };
  std::vector<uint8_t> two = image(2u << 20, 0x21);
  two.insert(two.begin(), 512, 0);
  put("seed", "hirom_2m_copier.sfc", two);
  put("seed", "hirom_4m.sfc", image(4u << 20, 0x31));
  put("seed", "lorom_2m.sfc", image(2u << 20, 0x20));
  put("seed", "copier_header_only.bin", std::vector<uint8_t>(512, 0));
  put("seed", "short.bin", std::string("not a seed"));
}

// moderation.ini inputs whose part after the first NUL is (id, label) pairs
// the harness sets before saving: hostile ids ("#acct3", "a=b", padded),
// a label with a line break and a forged section, an over-long label.
void moderation_seeds() {
  static const char kFile[] = "[ignored]\nold = Old\n";
  static const char kPairs[] = "\0acct1\0Nice\n[blocked]\nacct2 = x\0#acct3\0hash\0a=b\0eq\0acct4\0  padded \r\n\0";
  static const char kTail[] = "\0label\0old\0gone";
  std::string s(kFile, sizeof kFile - 1);
  s.append(kPairs, sizeof kPairs - 1);
  for (int i = 0; i < 24; i++) s += "\xc3\xbc";
  s.append(kTail, sizeof kTail - 1);
  put("moderation", "set_hostile_names.bin", s);
}

// Game password saves: a valid record at offset 16 (first byte 2), the same
// with a bad check byte, and a record cut short by the end of the file.
void password_seeds() {
  const uint8_t digits[kPasswordDigits] = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};
  uint8_t rec[kPasswordRecordSize];
  launcher_password_record(digits, rec);
  std::string save(1, '\x02');
  save.append(16, '\0');
  save.append((const char *)rec, sizeof rec);
  save.append(64, '\0');
  put("password", "record_at_16.bin", save);
  std::string bad = save;
  bad[1 + 16 + 21] ^= 1;
  put("password", "bad_check.bin", bad);
  put("password", "cut_record.bin", save.substr(0, 1 + 16 + 12));
}

// A valid mesh of 40000 limbs whose 40000 poses all share one rotation
// pool (3.7 MB, too large to keep in the repository): a loader that
// re-checks the pool for every pose runs past the replay's time limit.
void mesh_image_seeds() { put("mesh", "shared_pose_pool.bin", mesh_test::shared_pose_blob(40000, 40000)); }

int main(int argc, char **argv) {
  if (argc == 4 && !strcmp(argv[1], "--images")) {
    std::string images = std::filesystem::absolute(argv[2]).string();
    s_corpus = images;
    rom_seeds(std::filesystem::absolute(argv[3]).string());
    spc_seeds();
    cx4_seeds();
    machine_seeds();
    dsp1_firmware_seeds();
    // Binary blobs and NUL-separated inputs: made here, not kept in the
    // repository.
    mesh_seeds();
    moderation_seeds();
    password_seeds();
    // Megabyte images only their own harness reads (OUT_DIR-large).
    s_corpus = images + "-large";
    seed_seeds();
    mesh_image_seeds();
    return 0;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_make_seeds CORPUS_DIR\n"
                    "       fuzz_make_seeds --images OUT_DIR TEST_ROM_DIR\n");
    return 2;
  }
  // Absolute paths: starting the machine may move the working folder.
  s_corpus = std::filesystem::absolute(argv[1]).string();
  text_seeds();
  bps_seeds();
  msu1_seeds();
  manifest_seeds();
  rom_patch_seeds();
  mod_state_seeds();
  printf("[seeds] wrote %d files under %s\n", s_written, s_corpus.c_str());
  return 0;
}
