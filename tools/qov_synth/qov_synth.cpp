// Writes the synthetic game images the tests and the program runs use:
//   qov_synth PROGRAM.sfc OUTDIR
// qov_synth.sfc (2 MiB), qov_synth_4m.sfc (4 MiB) and qov_seed.sfc (a
// randomizer-style seed: 2 MiB with a copier header and its own tag),
// qov_synth_es/fr/de/it.sfc (European images), qov_synth_text.sfc (the US
// image drawing a dialogue text) and qov_synth_structure.txt.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tools/qov_synth/qov_image.h"

static bool Write(const std::string &path, const std::vector<uint8_t> &img) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char *)img.data(), (std::streamsize)img.size());
  return img.size() && out.good();
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: qov_synth PROGRAM.sfc OUTDIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> prog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string dir = argv[2];
  qovsynth::Options o = qovsynth::DefaultOptions();
  bool ok = Write(dir + "/qov_synth.sfc", qovsynth::BuildImage(prog, o));
  o.size = 4u << 20;
  ok = ok && Write(dir + "/qov_synth_4m.sfc", qovsynth::BuildImage(prog, o));
  o = qovsynth::DefaultOptions();
  o.tag = 0x5EED;
  o.copier_header = true;
  ok = ok && Write(dir + "/qov_seed.sfc", qovsynth::BuildImage(prog, o));
  // A European image of the game (Spanish) and the text structure of the
  // US image for the pair.
  static const char *kLang[4] = {"es", "fr", "de", "it"};
  for (int l = 1; l <= 4; l++) {
    o = qovsynth::DefaultOptions();
    o.language = l;
    ok = ok && Write(dir + "/qov_synth_" + kLang[l - 1] + ".sfc", qovsynth::BuildImage(prog, o));
  }
  // The US image whose program draws a dialogue text on BG3 every frame;
  // its scene's text box closes at frame 60.
  o = qovsynth::DefaultOptions();
  o.show_text = true;
  o.script.Byte(60, 0x09ED, 0x00);
  ok = ok && Write(dir + "/qov_synth_text.sfc", qovsynth::BuildImage(prog, o));
  std::string st = qovsynth::StructureFile(qovsynth::DefaultText(0));
  ok = ok && Write(dir + "/qov_synth_structure.txt", std::vector<uint8_t>(st.begin(), st.end()));
  if (!ok) {
    fprintf(stderr, "qov_synth: cannot build the images from %s into %s\n", argv[1], dir.c_str());
    return 1;
  }
  return 0;
}
