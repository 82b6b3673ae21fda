// Scratch mods roots for the mod runtime's tests: a folder tree under /tmp
// with installed and loose packages written from manifest texts.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace modtest {

// The identity every fixture package targets unless a test says otherwise.
inline const std::string kGame = "test-game";
inline const std::string kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

inline void WriteText(const std::filesystem::path &p, const std::string &text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string ReadText(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The top level and target of a valid manifest; features follow.
inline std::string Head(const std::string &id, const std::string &version, const std::string &sha = kSha,
                        const std::string &game = kGame) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Package " + id +
         "\"\n\n[[target]]\ngame_id = \"" + game + "\"\nrom_sha256 = \"" + sha + "\"\n";
}

// A feature section (with an optional plugin binding it).
inline std::string FeatureSection(const std::string &id, bool on = false, const std::string &plugin = "") {
  std::string s = "\n[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\ndefault_enabled = " +
                  (on ? "true" : "false") + "\n";
  if (!plugin.empty()) s += "\n[[plugin]]\nfeature = \"" + id + "\"\nid = \"" + plugin + "\"\n";
  return s;
}

// A scratch tree: <dir>/mods/preloaded is the mods root, <dir>/mods holds
// loose folders.
struct Tree {
  std::filesystem::path dir = test_temp_dir("mods_test");
  std::filesystem::path root = dir / "mods" / "preloaded";
  ~Tree() { test_remove_tree(dir.string()); }
  void Install(const std::string &id, const std::string &version, const std::string &manifest) {
    WriteText(root / "packages" / id / version / "manifest.toml", manifest);
  }
  void Loose(const std::string &folder, const std::string &manifest) {
    WriteText(dir / "mods" / folder / "manifest.toml", manifest);
  }
};

}  // namespace modtest
