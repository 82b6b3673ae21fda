// Shader presets: the preset dialect, references and includes with their
// depth limits, scale checks, and the project's two-pass preset drawn in a
// window.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "gl_test_util.h"
#include "host/glsl_shader.h"

namespace {

// A scratch folder of small files for one test.
class Files {
 public:
  // mkdtemp writes the final name over the X's in place, so the template has to be a writable
  // array and not a string literal. Each object gets a folder of its own, which lets tests reuse
  // names such as p.preset.
  Files() {
    char tmpl[] = "/tmp/zv_glsl_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  // The folder goes with the object, so a path from Put or Path names a readable file only while
  // its Files object lives.
  ~Files() { std::filesystem::remove_all(dir_); }
  // Writes `text` to `name` inside the folder and returns the full path. `name` may hold
  // subfolders. Putting the same name again replaces the content, which the loops over several
  // presets rely on.
  std::string Put(const std::string &name, const std::string &text) {
    std::string p = dir_ + "/" + name;
    // The search starts behind the slash that joins dir_ and name, so only folders inside the
    // scratch folder are made. For "lib/inner.inc" it finds the slash after "lib", makes that
    // folder, and then finds no other. For a second file in lib, mkdir fails because the folder
    // exists, which does no harm.
    for (size_t i = dir_.size() + 1; (i = p.find('/', i)) != std::string::npos; i++)
      mkdir(p.substr(0, i).c_str(), 0755);
    // The stream is a temporary that ends with this statement, so the text is flushed and the file
    // closed before the path is returned. Binary mode keeps the bytes as given, zeros included.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Builds a path without creating anything. Tests use it for expected results and for files that
  // must be absent.
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// Runs `fn` with standard error captured into the returned text.
template <class F>
std::string CaptureStderr(F fn) {
  // Text already buffered belongs to the real standard error. Without this flush it would end up
  // in the captured text.
  fflush(stderr);
  char path[] = "/tmp/zv_glsl_err_XXXXXX";
  int fd = mkstemp(path);
  // Keeps a second descriptor for the real standard error, because the dup2 below closes what
  // descriptor 2 referred to.
  int saved = dup(2);
  dup2(fd, 2);
  fn();
  // Pushes out what `fn` left in the buffer while descriptor 2 still points to the file. After the
  // next line it would go to the terminal and be missing from the result.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // Opening by name gives a new read position at the start, whereas `fd` stands at the end of what
  // was written. This is also why unlink comes after the read.
  std::ifstream f(path);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  close(fd);
  unlink(path);
  return s;
}

// One file holds both stages, picked by the VERTEX and FRAGMENT macros. It has no #version line of
// its own and copies the input texel unchanged, so a picture drawn with it should keep its
// colours.
const char kTrivialGlsl[] =
    "#if defined(VERTEX)\n"
    "in vec4 VertexCoord; in vec4 TexCoord; out vec2 vTex; uniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * VertexCoord; vTex = TexCoord.xy; }\n"
    "#elif defined(FRAGMENT)\n"
    "in vec2 vTex; out vec4 FragColor; uniform sampler2D Texture;\n"
    "void main() { FragColor = texture(Texture, vTex); }\n"
    "#endif\n";

}  // namespace

// --- The preset dialect (no GL) -------------------------------------------

TEST(GlslPreset, PassCountOutOfRangeEndsTheFile) {
  Files f;
  for (const char *count : {"0", "21"}) {
    std::string p = f.Put("p.preset", std::string("shaders = ") + count + "\nshader0 = a.glsl\n");
    // A refused preset yields null, so there is nothing to free in these cases.
    EXPECT_EQ(GlslShader_ParseOnly(p.c_str()), nullptr) << count;
  }
  // A later good count is never seen either.
  std::string p = f.Put("p2.preset", "shaders = 0\nshaders = 1\nshader0 = a.glsl\n");
  // The first count, 0, already ends the parse, although the second line alone would be valid.
  EXPECT_EQ(GlslShader_ParseOnly(p.c_str()), nullptr);
}

TEST(GlslPreset, FirstKeyMustBeShaders) {
  Files f;
  std::string p = f.Put("p.preset", "shader0 = a.glsl\nshaders = 1\n");
  GlslShader *sh = nullptr;
  std::string err = CaptureStderr([&] { sh = GlslShader_ParseOnly(p.c_str()); });
  EXPECT_EQ(sh, nullptr);
  EXPECT_NE(err.find("p.preset:1: Expecting 'shaders'"), std::string::npos) << err;
}

// The launcher lists shader files by their ending in any case; each is then
// read as one shader, not as a preset file.
TEST(GlslPreset, AGlslEndingInAnyCaseIsOneShader) {
  Files f;
  for (const char *name : {"a.glsl", "C.GLSL", "m.Glsl"}) {
    std::string p = f.Put(name, kTrivialGlsl);
    GlslShader *sh = GlslShader_ParseOnly(p.c_str());
    ASSERT_NE(sh, nullptr) << name;
    EXPECT_EQ(GlslShader_PassCount(sh), 1) << name;
    GlslPassInfo info;
    ASSERT_TRUE(GlslShader_GetPass(sh, 0, &info)) << name;
    // The file was given directly, so it becomes its own pass 0, under exactly the path passed in.
    EXPECT_STREQ(info.shader_path, p.c_str());
    // Objects from GlslShader_ParseOnly are released with GlslShader_Free and false throughout
    // these tests. Those from GlslShader_CreateFromFile, made with a window open, go through
    // GlslShader_Destroy.
    GlslShader_Free(sh, false);
  }
}

TEST(GlslPreset, PassKeysAndPathsAndValues) {
  Files f;
  // Each line tries another spelling: quoted and bare values, trailing comments, mixed case, and
  // true, off, yes and 1 as switches. The shader files do not exist, so parsing has to succeed
  // without them.
  std::string p = f.Put("p.preset",
                        "# comment line\n"
                        "shaders = \"2\"\n"
                        "shader0 = sub/a.glsl   # trailing comment\n"
                        "shader1 = \"/abs/b.glsl\"\n"
                        "filter_linear0 = true\n"
                        "filter_linear1 = off\n"
                        "scale_type0 = Source\n"
                        "scale_type_y1 = viewport\n"
                        "scale0 = 3\n"
                        "scale_x1 = 0.5\n"
                        "wrap_mode0 = REPEAT\n"
                        "wrap_mode1 = clamp\n"
                        "frame_count_mod0 = 7\n"
                        "float_framebuffer1 = yes\n"
                        "srgb_framebuffer0 = 1\n"
                        "mipmap_input1 = true\n"
                        "alias0 = whatever\n"
                        "this line has no equals\n");
  GlslShader *sh = nullptr;
  std::string err = CaptureStderr([&] { sh = GlslShader_ParseOnly(p.c_str()); });
  ASSERT_NE(sh, nullptr);
  // Comment lines count too: the malformed line is the 18th. It is reported and skipped, and the
  // settings before it stay in force.
  EXPECT_NE(err.find("p.preset:18: Expecting key=value"), std::string::npos) << err;
  // alias0 has a value that is not a number, yet it must pass without the complaint that an
  // unknown key with such a value gets.
  EXPECT_EQ(err.find("Unknown key"), std::string::npos) << err;
  ASSERT_EQ(GlslShader_PassCount(sh), 2);
  GlslPassInfo a, b;
  ASSERT_TRUE(GlslShader_GetPass(sh, 0, &a));
  ASSERT_TRUE(GlslShader_GetPass(sh, 1, &b));
  // A relative shader path is taken from the preset's folder, while an absolute one stays as
  // written.
  EXPECT_EQ(std::string(a.shader_path), f.Path("sub/a.glsl"));
  EXPECT_STREQ(b.shader_path, "/abs/b.glsl");
  EXPECT_EQ(a.filter, (uint32_t)GL_LINEAR);
  EXPECT_EQ(b.filter, (uint32_t)GL_NEAREST);
  // The values seen here are 1 for source, 2 for viewport and 0 where no type was given.
  // scale_type0 sets both axes, while scale_type_y1 leaves the x axis of pass 1 at 0.
  EXPECT_EQ(a.scale_type_x, 1);
  EXPECT_EQ(a.scale_type_y, 1);
  EXPECT_EQ(b.scale_type_x, 0);
  EXPECT_EQ(b.scale_type_y, 2);
  // scale0 = 3 fills both axes. scale_x1 = 0.5 touches x alone, so the y factor of pass 1 keeps
  // its default of 1.
  EXPECT_FLOAT_EQ(a.scale_x, 3.0f);
  EXPECT_FLOAT_EQ(a.scale_y, 3.0f);
  EXPECT_FLOAT_EQ(b.scale_x, 0.5f);
  EXPECT_FLOAT_EQ(b.scale_y, 1.0f);
  EXPECT_EQ(a.wrap_mode, (uint32_t)GL_REPEAT);
  // The parser keeps the clamp mode as written. Replacing it with one that the context knows
  // happens at load, as WrapModesPerProfile checks.
  EXPECT_EQ(b.wrap_mode, (uint32_t)GL_CLAMP);
  EXPECT_EQ(a.frame_count_mod, 7u);
  EXPECT_TRUE(b.float_framebuffer);
  EXPECT_TRUE(a.srgb_framebuffer);
  EXPECT_TRUE(b.mipmap_input);
  GlslShader_Free(sh, false);
}

TEST(GlslPreset, PassIndexBeyondCountIsAParameterKey) {
  Files f;
  // Two passes: scale_type1 is a pass key.
  std::string two = f.Put("two.preset", "shaders = 2\nshader0 = a.glsl\nshader1 = b.glsl\nscale_type1 = viewport\n");
  // With two passes the valid indices are 0 and 1, so the 1 in scale_type1 names the second pass.
  GlslShader *sh = GlslShader_ParseOnly(two.c_str());
  ASSERT_NE(sh, nullptr);
  GlslPassInfo b;
  ASSERT_TRUE(GlslShader_GetPass(sh, 1, &b));
  EXPECT_EQ(b.scale_type_x, 2);
  GlslShader_Free(sh, false);
  // One pass: the same key is an unknown, non-numeric parameter.
  std::string one = f.Put("one.preset", "shaders = 1\nshader0 = a.glsl\nscale_type1 = viewport\nGAMMA = 2.2\n");
  std::string err = CaptureStderr([&] { sh = GlslShader_ParseOnly(one.c_str()); });
  ASSERT_NE(sh, nullptr);
  // Index 1 is past the end of a one-pass preset, so the key falls through to the parameters, and
  // "viewport" is no number. The complaint does not fail the parse.
  EXPECT_NE(err.find("one.preset:3: Unknown key 'scale_type1'"), std::string::npos) << err;
  float v = 0;
  bool set = false;
  EXPECT_TRUE(GlslShader_GetParam(sh, "GAMMA", &v, nullptr, nullptr, &set));
  EXPECT_FLOAT_EQ(v, 2.2f);
  EXPECT_TRUE(set);
  // The rejected key must not leave a parameter behind. Callers may pass null for the outputs they
  // do not want, as here.
  EXPECT_FALSE(GlslShader_GetParam(sh, "scale_type1", nullptr, nullptr, nullptr, nullptr));
  GlslShader_Free(sh, false);
}

TEST(GlslPreset, TexturesAndTheirKeys) {
  Files f;
  std::string list;
  // Builds "Ta;Tb;...;Tl", twelve names with no separator before the first.
  for (int i = 0; i < 12; i++) list += (i ? ";" : "") + std::string("T") + char('a' + i);
  std::string p = f.Put("p.preset", "shaders = 1\nshader0 = a.glsl\ntextures = " + list +
                                        "\ntextures = Other\n"
                                        "Ta = img/a.png\nTa_linear = true\nTa_mipmap = 1\nTa_wrap_mode = repeat\n"
                                        "Tb_wrap_mode = clamp_to_edge\n");
  GlslShader *sh = GlslShader_ParseOnly(p.c_str());
  ASSERT_NE(sh, nullptr);
  // Ta to Tj are kept, while Tk and Tl are past the limit. "Other" comes from a second textures
  // line and is not added.
  EXPECT_EQ(GlslShader_TextureCount(sh), 10) << "only the first ten names, only the first list";
  const char *name = nullptr, *path = nullptr;
  uint32_t wrap = 0, filter = 0;
  bool mip = false;
  ASSERT_TRUE(GlslShader_GetTexture(sh, 0, &name, &path, &wrap, &filter, &mip));
  EXPECT_STREQ(name, "Ta");
  EXPECT_EQ(std::string(path), f.Path("img/a.png"));
  EXPECT_EQ(wrap, (uint32_t)GL_REPEAT);
  EXPECT_EQ(filter, (uint32_t)GL_LINEAR);
  EXPECT_TRUE(mip);
  ASSERT_TRUE(GlslShader_GetTexture(sh, 1, &name, &path, &wrap, &filter, &mip));
  // Tb was named in the list but never given a file, so its path is null while its wrap mode is
  // still recorded. Its filter falls back to nearest.
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(wrap, (uint32_t)GL_CLAMP_TO_EDGE);
  EXPECT_EQ(filter, (uint32_t)GL_NEAREST);
  GlslShader_Free(sh, false);
}

TEST(GlslPreset, ReferencedSettingsSurviveTheSameCountOnly) {
  Files f;
  f.Put("base.preset", "shaders = 2\nshader0 = base0.glsl\nshader1 = base1.glsl\nscale0 = 4\n");
  // The reference is read first, then the file's own keys go on top. Its count equals the one in
  // base.preset, so paths and scale0 = 4 stay and scale1 is added. The name is quoted here and
  // bare in more.preset below; both forms are accepted.
  std::string same = f.Put("same.preset", "#reference \"base.preset\"\nshaders = 2\nscale1 = 2\n");
  GlslShader *sh = GlslShader_ParseOnly(same.c_str());
  ASSERT_NE(sh, nullptr);
  GlslPassInfo p0, p1;
  GlslShader_GetPass(sh, 0, &p0);
  GlslShader_GetPass(sh, 1, &p1);
  EXPECT_EQ(std::string(p0.shader_path), f.Path("base0.glsl"));
  EXPECT_FLOAT_EQ(p0.scale_x, 4.0f);
  EXPECT_FLOAT_EQ(p1.scale_x, 2.0f) << "the referencing file overrides";
  GlslShader_Free(sh, false);

  std::string more = f.Put("more.preset", "#reference base.preset\nshaders = 3\n");
  sh = GlslShader_ParseOnly(more.c_str());
  ASSERT_NE(sh, nullptr);
  ASSERT_EQ(GlslShader_PassCount(sh), 3);
  GlslShader_GetPass(sh, 0, &p0);
  EXPECT_EQ(p0.shader_path, nullptr) << "a different count drops the referenced passes";
  // The factor is back at the default of 1, not the 4 from base.preset, so the passes are reset as
  // a whole and not just their paths.
  EXPECT_FLOAT_EQ(p0.scale_x, 1.0f);
  GlslShader_Free(sh, false);
}

TEST(GlslPreset, ReferenceChainsStopAtEightLevels) {
  Files f;
  // A preset that references itself.
  std::string self = f.Put("self.preset", "#reference self.preset\nshaders = 1\nshader0 = a.glsl\n");
  GlslShader *sh = nullptr;
  // The reference is the first line, so each level descends again before it reaches a count. Only
  // the depth limit ends this.
  std::string err = CaptureStderr([&] { sh = GlslShader_ParseOnly(self.c_str()); });
  EXPECT_EQ(sh, nullptr);
  EXPECT_NE(err.find("#reference nested too deep"), std::string::npos) << err;
  // Exactly eight levels below the top file are fine.
  f.Put("r8.preset", "shaders = 1\nshader0 = deep.glsl\n");
  // Writes r7 pointing to r8, r6 to r7, and so on up to r0. Starting at r0, the files r1 to r8 are
  // the eight levels.
  for (int i = 7; i >= 0; i--)
    f.Put("r" + std::to_string(i) + ".preset", "#reference r" + std::to_string(i + 1) + ".preset\n");
  // r0 to r7 hold nothing but a reference, so the pass count has to come up through the whole
  // chain from r8.
  sh = GlslShader_ParseOnly(f.Path("r0.preset").c_str());
  ASSERT_NE(sh, nullptr);
  GlslShader_Free(sh, false);
  // Nine are refused.
  f.Put("rx.preset", "#reference r0.preset\n");
  // One more file on top makes r8 the ninth level.
  err = CaptureStderr([&] { sh = GlslShader_ParseOnly(f.Path("rx.preset").c_str()); });
  EXPECT_EQ(sh, nullptr);
  EXPECT_NE(err.find("#reference nested too deep"), std::string::npos);
}

TEST(GlslShaderFile, IncludesAndPragmaParameters) {
  Files f;
  // outer.inc names this file without a folder, so the include must be looked up beside the
  // including file, in lib, and not beside main.glsl.
  f.Put("lib/inner.inc", "// inner\n");
  f.Put("lib/outer.inc", "#include \"inner.inc\"\n// outer\n");
  std::string glsl = f.Put("main.glsl",
                           "#pragma parameter STRENGTH \"Strength of it\" 1.0 0.0 2.0 0.1\n"
                           "#include \"lib/outer.inc\"\n"
                           "void main() {}\n");
  std::string p = f.Put("p.preset", "shaders = 1\nshader0 = main.glsl\nSTRENGTH = 2.5\n");
  GlslShader *sh = GlslShader_ParseOnly(p.c_str());
  ASSERT_NE(sh, nullptr);
  // The text is handed to the caller, who releases it with free.
  char *text = GlslShader_ReadShaderText(sh, glsl.c_str());
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "// inner\n// outer\nvoid main() {}\n");
  free(text);
  float v, mn, mx;
  bool set;
  ASSERT_TRUE(GlslShader_GetParam(sh, "STRENGTH", &v, &mn, &mx, &set));
  // 2.5 is above the declared maximum of 2, and this path leaves it so. Loading with
  // GlslShader_CreateFromFile clamps it, as a later test shows.
  EXPECT_FLOAT_EQ(v, 2.5f) << "the preset's value wins over the initial value";
  EXPECT_FLOAT_EQ(mn, 0.0f);
  EXPECT_FLOAT_EQ(mx, 2.0f);
  GlslShader_Free(sh, false);
}

TEST(GlslShaderFile, SelfIncludeStopsWithAClearMessage) {
  Files f;
  std::string glsl = f.Put("loop.glsl", "// line\n#include \"loop.glsl\"\n");
  // Parsing a single shader file succeeds even though it includes itself. The loop is met when the
  // source text is assembled.
  GlslShader *sh = GlslShader_ParseOnly(glsl.c_str());
  ASSERT_NE(sh, nullptr);
  char *text = nullptr;
  std::string err = CaptureStderr([&] { text = GlslShader_ReadShaderText(sh, glsl.c_str()); });
  // Running into the depth limit discards the whole text; the lines gathered so far are not
  // returned.
  EXPECT_EQ(text, nullptr);
  EXPECT_NE(err.find("#include nested more than 8 deep"), std::string::npos) << err;
  GlslShader_Free(sh, false);
  // Eight nested includes are still read.
  f.Put("i8.inc", "// bottom\n");
  // i1 includes i2 and so on down to i8, so with top.glsl as the start, i8 is the eighth level and
  // just within the limit.
  for (int i = 7; i >= 1; i--) f.Put("i" + std::to_string(i) + ".inc", "#include \"i" + std::to_string(i + 1) + ".inc\"\n");
  std::string top = f.Put("top.glsl", "#include \"i1.inc\"\n");
  sh = GlslShader_ParseOnly(top.c_str());
  text = GlslShader_ReadShaderText(sh, top.c_str());
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "// bottom\n");
  free(text);
  GlslShader_Free(sh, false);
}

// Hostile presets: fan-out of includes and references, floods of
// parameters, and names that resolve to a folder are refused quickly with
// "preset refused" and a reason.
TEST(GlslShaderFile, IncludeFanOutIsRefused) {
  Files f;
  // Every level includes the next one eight times: 8^8 reads unbounded.
  f.Put("l8.inc", "// leaf\n");
  // l1 is read once, l2 8 times, l3 64 times, and so on. No file lies deeper than eight levels, so
  // the depth limit cannot stop this and the count of files read has to.
  for (int i = 7; i >= 1; i--) {
    std::string t;
    for (int k = 0; k < 8; k++) t += "#include \"l" + std::to_string(i + 1) + ".inc\"\n";
    f.Put("l" + std::to_string(i) + ".inc", t);
  }
  std::string top = f.Put("fan.glsl", "#include \"l1.inc\"\n");
  GlslShader *sh = GlslShader_ParseOnly(top.c_str());
  ASSERT_NE(sh, nullptr);
  char *text = nullptr;
  std::string err = CaptureStderr([&] { text = GlslShader_ReadShaderText(sh, top.c_str()); });
  EXPECT_EQ(text, nullptr);
  EXPECT_NE(err.find("shader preset refused: it reads more files than 256"), std::string::npos) << err;
  GlslShader_Free(sh, false);
}

TEST(GlslShaderFile, AssembledSourceIsBounded) {
  Files f;
  // 200 includes of one 16 KiB file: 3.2 MiB of source from 16 KiB.
  f.Put("big.inc", "//" + std::string(16 * 1024, 'x') + "\n");
  std::string t;
  // Each copy is 2 + 16384 + 1 = 16387 bytes. 63 copies make 1032381 bytes and the 64th brings it
  // to 1048768, past 1048576. The 200 includes and the top file stay below 256 files, so the size
  // bound is the one that must answer.
  for (int k = 0; k < 200; k++) t += "#include \"big.inc\"\n";
  std::string top = f.Put("big.glsl", t);
  GlslShader *sh = GlslShader_ParseOnly(top.c_str());
  ASSERT_NE(sh, nullptr);
  char *text = nullptr;
  std::string err = CaptureStderr([&] { text = GlslShader_ReadShaderText(sh, top.c_str()); });
  EXPECT_EQ(text, nullptr);
  EXPECT_NE(err.find("shader preset refused: a pass's source with its includes is larger in bytes than 1048576"), std::string::npos)
      << err;
  GlslShader_Free(sh, false);
}

TEST(GlslPreset, ReferenceFanOutAndParameterFloodsAreRefused) {
  Files f;
  f.Put("leaf.preset", "shaders = 1\nshader0 = a.glsl\n");
  // r0 leads through r1 to r7 and then to the leaf, eight levels, which the depth limit allows.
  // Six references in each file multiply the reads until the file count stops them.
  for (int i = 7; i >= 0; i--) {
    std::string t;
    std::string next = i == 7 ? "leaf.preset" : "r" + std::to_string(i + 1) + ".preset";
    for (int k = 0; k < 6; k++) t += "#reference " + next + "\n";
    f.Put("r" + std::to_string(i) + ".preset", t);
  }
  GlslShader *sh = nullptr;
  std::string err = CaptureStderr([&] { sh = GlslShader_ParseOnly(f.Path("r0.preset").c_str()); });
  EXPECT_EQ(sh, nullptr);
  EXPECT_NE(err.find("shader preset refused: it reads more files than 256"), std::string::npos) << err;
  // 60,000 parameter lines.
  std::string flood = "shaders = 1\nshader0 = a.glsl\n";
  for (int i = 0; i < 60000; i++) flood += "p" + std::to_string(i) + " = 1.0\n";
  std::string p = f.Put("flood.preset", flood);
  err = CaptureStderr([&] { sh = GlslShader_ParseOnly(p.c_str()); });
  EXPECT_EQ(sh, nullptr);
  EXPECT_NE(err.find("shader preset refused: it declares more parameters than 1024"), std::string::npos) << err;
  // Up to the limit they are all there and found by name.
  std::string many = "shaders = 1\nshader0 = a.glsl\n";
  // 1024 parameters are exactly the limit and must be accepted. Each value equals its number, so
  // finding 1023 under p1023 shows that the last one was stored and the lookup hit the right
  // entry.
  for (int i = 0; i < 1024; i++) many += "p" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  sh = GlslShader_ParseOnly(f.Put("many.preset", many).c_str());
  ASSERT_NE(sh, nullptr);
  float v, mn, mx;
  bool set;
  ASSERT_TRUE(GlslShader_GetParam(sh, "p1023", &v, &mn, &mx, &set));
  EXPECT_FLOAT_EQ(v, 1023.0f);
  GlslShader_Free(sh, false);
}

TEST(GlslPreset, EmptyNamesAndSpecialFilesAreNotRead) {
  // An empty #reference or #include resolves to the preset's folder; a FIFO
  // would block; neither is read.
  Files f;
  std::string p = f.Put("empty_ref.preset", "#reference \"\"\nshaders = 1\nshader0 = a.glsl\n");
  GlslShader *sh = nullptr;
  std::string err = CaptureStderr([&] { sh = GlslShader_ParseOnly(p.c_str()); });
  // A reference that cannot be read refuses the whole preset. Includes are treated more mildly
  // below.
  EXPECT_EQ(sh, nullptr);
  EXPECT_NE(err.find("a folder, not a file"), std::string::npos) << err;
  // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here. If
  // the reader opened it, the test would hang instead of failing.
  ASSERT_EQ(mkfifo(f.Path("pipe.inc").c_str(), 0644), 0);
  // The first include has an opening quote and nothing after it, which gives an empty name.
  std::string glsl = f.Put("e.glsl", "#include \"\n#include \"pipe.inc\"\n// kept\n");
  sh = GlslShader_ParseOnly(glsl.c_str());
  ASSERT_NE(sh, nullptr);
  char *text = nullptr;
  err = CaptureStderr([&] { text = GlslShader_ReadShaderText(sh, glsl.c_str()); });
  ASSERT_NE(text, nullptr);
  // Both includes are dropped without leaving a line behind, and reading goes on with the rest of
  // the file.
  EXPECT_STREQ(text, "// kept\n");
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
  free(text);
  GlslShader_Free(sh, false);
}

// --- Loading and drawing (window needed) ------------------------------------

static std::string AssetPreset() { return std::string(ZORVANE_SOURCE_DIR) + "/assets/shaders/zv_mask/zv_mask.glslp"; }

TEST(GlslLoad, ScalesOutsideTheTextureLimitRefuseThePreset) {
  GlWindow win;
  // The macro can return from the test, either as skipped when there is no display or as failed
  // for other reasons, so the code after it can count on a current context.
  OPEN_OR_SKIP(win, 64, 64, DefaultGlSettings(), false);
  Files f;
  f.Put("t.glsl", kTrivialGlsl);
  // `keys` is appended to a two-pass preset and `ok` says whether it must load. The refused ones
  // cover zero, negative, fractional absolute and huge values, and one that is wrong on the y axis
  // alone.
  struct Case {
    const char *keys;
    bool ok;
  } cases[] = {
      {"scale_type0 = source\nscale0 = 2\n", true},
      {"scale_type0 = absolute\nscale0 = 640\n", true},
      // 65536 used to wrap to a zero-sized texture; it is now refused.
      {"scale_type0 = absolute\nscale0 = 65536\n", false},
      {"scale_type0 = absolute\nscale0 = 0\n", false},
      {"scale_type0 = absolute\nscale0 = 10.5\n", false},
      {"scale_type0 = source\nscale0 = -1\n", false},
      {"scale_type0 = source\nscale0 = 1e12\n", false},
      {"scale_type_y0 = viewport\nscale_y0 = 0\n", false},
  };
  for (const Case &c : cases) {
    // A second pass follows, so the scale of pass 0 sets the size of a texture in between.
    std::string p = f.Put("s.preset", std::string("shaders = 2\nshader0 = t.glsl\nshader1 = t.glsl\n") + c.keys);
    GlslShader *sh = nullptr;
    std::string err = CaptureStderr([&] { sh = GlslShader_CreateFromFile(p.c_str()); });
    EXPECT_EQ(sh != nullptr, c.ok) << c.keys << err;
    if (!c.ok) {
      EXPECT_NE(err.find("preset refused"), std::string::npos) << err;
    }
    // The refused cases arrive here with a null pointer.
    GlslShader_Destroy(sh);
  }
}

TEST(GlslLoad, PassSizesStayWithinTheTextureLimit) {
  GlWindow win;
  OPEN_OR_SKIP(win, 64, 64, DefaultGlSettings(), false);
  Files f;
  f.Put("t.glsl", kTrivialGlsl);
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  // A factor that is legal alone grows past the limit after two passes.
  std::string p = f.Put("grow.preset",
                        "shaders = 3\nshader0 = t.glsl\nshader1 = t.glsl\nshader2 = t.glsl\n"
                        "scale_type_x0 = source\nscale_x0 = " + std::to_string(max / 2) +
                            "\nscale_type_y0 = absolute\nscale_y0 = 1\n"
                            "scale_type1 = source\nscale1 = 8\n");
  // Loading has to succeed, because each factor is within bounds by itself. The product depends on
  // the size of the frame, which is known only when rendering.
  GlslShader *sh = GlslShader_CreateFromFile(p.c_str());
  ASSERT_NE(sh, nullptr);
  GLuint tex;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // Storage without content is enough, since only sizes are checked.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GlTextureRecord rec{tex, 4, 4};
  // The output sizes are worked out while rendering, so the passes are queried afterwards.
  GlslShader_Render(sh, &rec, 0, 0, 64, 64);
  GlslPassInfo p0, p1;
  GlslShader_GetPass(sh, 0, &p0);
  GlslShader_GetPass(sh, 1, &p1);
  EXPECT_EQ(p0.out_width, (uint32_t)max) << "4 x max/2 is clamped";
  // Pass 1 takes the output of pass 0 as its source, so 8 x max is clamped again.
  EXPECT_EQ(p1.out_width, (uint32_t)max);
  EXPECT_EQ(p0.out_height, 1u);
  // Pass 0 is 1 pixel high, and 8 x 1 = 8. Scaling the original frame of height 4 would have given
  // 32.
  EXPECT_EQ(p1.out_height, 8u);
  GlslShader_Destroy(sh);
}

TEST(GlslLoad, MissingPassShaderAndBadGlslFail) {
  GlWindow win;
  OPEN_OR_SKIP(win, 64, 64, DefaultGlSettings(), false);
  Files f;
  // The count promises two passes but only shader0 is named. The order of the two Put calls does
  // not matter, as nothing is read before the load.
  std::string p = f.Put("m.preset", "shaders = 2\nshader0 = t.glsl\n");
  f.Put("t.glsl", kTrivialGlsl);
  GlslShader *sh = nullptr;
  std::string err = CaptureStderr([&] { sh = GlslShader_CreateFromFile(p.c_str()); });
  EXPECT_EQ(sh, nullptr);
  EXPECT_NE(err.find("shader1 attribute missing"), std::string::npos) << err;

  // The bad text is guarded by FRAGMENT, so the vertex stage still compiles and the message must
  // name the fragment stage.
  f.Put("bad.glsl", "#if defined(FRAGMENT)\nthis is not glsl\n#endif\n" + std::string(kTrivialGlsl));
  err = CaptureStderr([&] { sh = GlslShader_CreateFromFile(f.Path("bad.glsl").c_str()); });
  EXPECT_EQ(sh, nullptr);
  EXPECT_NE(err.find("Error compiling fragment shader in file"), std::string::npos) << err;

  err = CaptureStderr([&] { sh = GlslShader_CreateFromFile(f.Path("absent.preset").c_str()); });
  EXPECT_EQ(sh, nullptr);
  EXPECT_NE(err.find("Unable to read file"), std::string::npos);
}

TEST(GlslLoad, RefusalsAndOversizedShadersSayWhyWithoutMisleadingFollowUps) {
  GlWindow win;
  OPEN_OR_SKIP(win, 64, 64, DefaultGlSettings(), false);
  Files f;
  f.Put("t.glsl", kTrivialGlsl);
  std::string flood = "shaders = 1\nshader0 = t.glsl\n";
  for (int i = 0; i < 2000; i++) flood += "p" + std::to_string(i) + " = 1.0\n";
  GlslShader *sh = nullptr;
  std::string err = CaptureStderr([&] { sh = GlslShader_CreateFromFile(f.Put("flood.preset", flood).c_str()); });
  EXPECT_EQ(sh, nullptr);
  EXPECT_NE(err.find("shader preset refused: it declares more parameters than 1024"), std::string::npos) << err;
  // The file was readable, so a second message about a failed read would send the user after the
  // wrong cause.
  EXPECT_EQ(err.find("Unable to read file"), std::string::npos) << err;
  // A shader file over the size bound, given directly and through a preset.
  std::string big = f.Put("big.glsl", std::string(kTrivialGlsl) + "//" + std::string(1 << 20, 'x') + "\n");
  for (std::string path : {big, f.Put("big.preset", "shaders = 1\nshader0 = big.glsl\n")}) {
    SCOPED_TRACE(path);
    err = CaptureStderr([&] { sh = GlslShader_CreateFromFile(path.c_str()); });
    EXPECT_EQ(sh, nullptr);
    // The message names the shader file in both rounds, even when the path given was that of the
    // preset.
    EXPECT_NE(err.find("'" + big + "' (larger than 1048576 bytes)"), std::string::npos) << err;
  }
}

TEST(GlslLoad, LookupTexturesArePngOnly) {
  GlWindow win;
  OPEN_OR_SKIP(win, 64, 64, DefaultGlSettings(), false);
  Files f;
  f.Put("t.glsl", kTrivialGlsl);
  // A 1x1 24-bit BMP, which the image decoder would accept, named as a
  // texture; then the project's own PNG mask.
  std::string bmp = std::string("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
                                "\x13\x0B\0\0\x13\x0B\0\0\0\0\0\0\0\0\0\0\xFF\x00\x00\x00", 58);
  // The name ends in .png, so a check by ending would let it through. The content has to decide.
  f.Put("pic.png", bmp);
  std::string png = std::string(ZORVANE_SOURCE_DIR) + "/assets/shaders/zv_mask/mask.png";
  std::string p = f.Put("l.preset", "shaders = 1\nshader0 = t.glsl\ntextures = A;B\nA = pic.png\nB = " + png + "\n");
  GlslShader *sh = nullptr;
  std::string err = CaptureStderr([&] { sh = GlslShader_CreateFromFile(p.c_str()); });
  // A lookup texture that cannot be read is reported but does not fail the preset.
  ASSERT_NE(sh, nullptr) << err;
  EXPECT_NE(err.find("Unable to read PNG '" + f.Path("pic.png") + "' (not a PNG file)"), std::string::npos) << err;
  EXPECT_EQ(err.find("mask.png"), std::string::npos) << err;
  GlslShader_Destroy(sh);
}

TEST(GlslLoad, ParameterSetByPresetIsClampedToTheDeclaredRange) {
  GlWindow win;
  OPEN_OR_SKIP(win, 64, 64, DefaultGlSettings(), false);
  Files f;
  f.Put("t.glsl", std::string("#pragma parameter AMOUNT \"Amount\" 1.0 0.0 2.0 0.1\n") + kTrivialGlsl);
  // The parameter comes before shader0, so its value is set before the file that declares its
  // range is even named.
  std::string p = f.Put("p.preset", "shaders = 1\nAMOUNT = 2.5\nshader0 = t.glsl\n");
  GlslShader *sh = GlslShader_CreateFromFile(p.c_str());
  ASSERT_NE(sh, nullptr);
  float v = 0;
  ASSERT_TRUE(GlslShader_GetParam(sh, "AMOUNT", &v, nullptr, nullptr, nullptr));
  EXPECT_FLOAT_EQ(v, 2.0f);
  GlslShader_Destroy(sh);
}

TEST(GlslLoad, HistoryRingFollowsTheHighestPrevSampler) {
  GlWindow win;
  OPEN_OR_SKIP(win, 64, 64, DefaultGlSettings(), false);
  Files f;
  // The shader really samples Prev6Texture. A uniform that does not affect the output may be
  // removed by the GLSL compiler and then could not be found.
  std::string glsl = f.Put("h.glsl",
                           "#if defined(VERTEX)\n"
                           "in vec4 VertexCoord; in vec4 TexCoord; out vec2 vTex; uniform mat4 MVPMatrix;\n"
                           "void main() { gl_Position = MVPMatrix * VertexCoord; vTex = TexCoord.xy; }\n"
                           "#elif defined(FRAGMENT)\n"
                           "in vec2 vTex; out vec4 FragColor; uniform sampler2D Texture; uniform sampler2D Prev6Texture;\n"
                           "void main() { FragColor = 0.5 * texture(Texture, vTex) + 0.5 * texture(Prev6Texture, vTex); }\n"
                           "#endif\n");
  GlslShader *sh = GlslShader_CreateFromFile(glsl.c_str());
  ASSERT_NE(sh, nullptr);
  // Counting from 0, index 6 is the seventh stored frame.
  EXPECT_EQ(GlslShader_HistoryCount(sh), 7);
  // Eight textures rotate: the frame texture plus seven stored frames; each
  // render hands back a texture that holds no frame still needed.
  GLuint t0;
  glGenTextures(1, &t0);
  GlTextureRecord rec{t0, 16, 16};
  std::map<GLuint, int> seen;
  // Each round uploads into whichever texture the record names at that moment, then lets the
  // render swap it for another. 16 rounds go twice round a ring of eight.
  for (int i = 0; i < 16; i++) {
    glBindTexture(GL_TEXTURE_2D, rec.gl_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    rec.width = rec.height = 16;
    GlslShader_Render(sh, &rec, 0, 0, 64, 64);
    ASSERT_NE(rec.gl_texture, 0u) << "render " << i;
    seen[rec.gl_texture]++;
  }
  // More than eight names would mean that textures are created without end, and fewer that a frame
  // still in the history is being overwritten.
  EXPECT_EQ(seen.size(), 8u);
  GlslShader_Destroy(sh);
}

TEST(GlslLoad, GlslWithItsOwnVersionCompilesOnDesktopAndEs) {
  Files f;
  // GLSL allows only comments and blanks before #version, so the stage macros have to go in behind
  // that line and not at the top. Version 330 is a desktop one, which ES does not accept as it
  // stands.
  std::string glsl = f.Put("v.glsl", std::string("// leading comment\n#version 330\n") + kTrivialGlsl);
  for (bool gles : {false, true}) {
    // The window lives inside the loop, so one context is gone before the next, of the other kind,
    // is opened.
    GlWindow win;
    OPEN_OR_SKIP(win, 64, 64, DefaultGlSettings(), gles);
    // This switch outlives the shader object. It is set after the macro, so a skip leaves it
    // untouched, and it is put back at the end of the round for the tests that follow.
    GlslShader_SetGles(gles);
    GlslShader *sh = nullptr;
    std::string err = CaptureStderr([&] { sh = GlslShader_CreateFromFile(glsl.c_str()); });
    EXPECT_NE(sh, nullptr) << (gles ? "ES: " : "desktop: ") << err;
    GlslShader_Destroy(sh);
    GlslShader_SetGles(false);
  }
}

// On ES neither clamp-to-border nor the old clamp mode exist: both sample
// with clamp-to-edge there; core desktop contexts lack the old clamp too.
TEST(GlslLoad, WrapModesPerProfile) {
  Files f;
  f.Put("t.glsl", kTrivialGlsl);
  // Border gets no wrap key and so shows the default mode. No texture has an image path, as only
  // the sampling state matters.
  std::string p = f.Put("w.preset",
                        "shaders = 1\nshader0 = t.glsl\ntextures = Border;Clamp;Edge;Rep\n"
                        "Clamp_wrap_mode = clamp\nEdge_wrap_mode = clamp_to_edge\nRep_wrap_mode = repeat\n");
  // One row for desktop and one for ES, picked by the loop counter. The clamp column is
  // clamp-to-edge in both.
  struct Expect {
    GLint border, clamp, edge, rep;
  } expect[2] = {{GL_CLAMP_TO_BORDER, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_REPEAT},
                 {GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_REPEAT}};
  for (int gles = 0; gles < 2; gles++) {
    SCOPED_TRACE(gles ? "ES" : "desktop");
    GlWindow win;
    OPEN_OR_SKIP(win, 64, 64, DefaultGlSettings(), gles != 0);
    GlslShader_SetGles(gles != 0);
    GlslShader *sh = GlslShader_CreateFromFile(p.c_str());
    ASSERT_NE(sh, nullptr);
    const GLint want[4] = {expect[gles].border, expect[gles].clamp, expect[gles].edge, expect[gles].rep};
    for (int i = 0; i < 4; i++) {
      glBindTexture(GL_TEXTURE_2D, GlslShader_TextureGlName(sh, i));
      GLint s_mode = 0, t_mode = 0;
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s_mode);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t_mode);
      EXPECT_EQ(s_mode, want[i]) << "texture " << i;
      EXPECT_EQ(t_mode, want[i]) << "texture " << i;
    }
    // Passing a mode that the context does not know raises an error that stays recorded until
    // read, so this catches it even if the mode read back looks right.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    GlslShader_Destroy(sh);
    GlslShader_SetGles(false);
  }
}

// Float and sRGB intermediate passes keep the picture's colours.
TEST(GlslRender, FloatAndSrgbPassesKeepColours) {
  Files f;
  f.Put("t.glsl", kTrivialGlsl);
  // The empty string is the plain case, which shows that a colour shift in the others comes from
  // the framebuffer format.
  for (const char *kind : {"float_framebuffer0 = true\n", "srgb_framebuffer0 = true\n", ""}) {
    std::string p = f.Put("fb.preset", std::string("shaders = 2\nshader0 = t.glsl\nshader1 = t.glsl\n"
                                                   "scale_type0 = source\nscale0 = 1\n") + kind);
    for (bool gles : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (gles ? " ES" : " desktop"));
      // A new window for each round, because the settings, shader path included, are handed over
      // in Open.
      GlWindow win;
      OpenGLSettings s = DefaultGlSettings();
      s.display_aspect = 1;
      s.shader = p.c_str();
      OPEN_OR_SKIP(win, 256, 224, s, gles);
      win.Present(256, 224, [](int x, int) { return x < 128 ? 0xFFC08040u : 0xFF204080u; });
      // 3 is the value seen when a preset drew the frame, and 0 when plain presentation did.
      // Without this check a fallback would pass, since it shows the same colours.
      ASSERT_EQ(OpenGLRenderer_LastProgram(), 3);
      // The window has the size of the frame, so x = 64 and x = 192 lie in the middle of the two
      // halves, away from the edge at 128. The tolerance leaves room for rounding in the
      // conversions.
      EXPECT_TRUE(ColorNear(win.At(64, 112), {0xC0, 0x80, 0x40}, 3));
      EXPECT_TRUE(ColorNear(win.At(192, 112), {0x20, 0x40, 0x80}, 3));
      EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
  }
}

// The project's own two-pass preset: scanlines in pass 0, a PNG stripe mask
// in pass 1, drawn through the presenter.
TEST(GlslRender, TwoPassPresetWithMaskTexture) {
  for (bool gles : {false, true}) {
    SCOPED_TRACE(gles ? "ES 3.0" : "desktop 3.3");
    GlWindow win;
    OpenGLSettings s = DefaultGlSettings();
    s.display_aspect = 1;
    std::string preset = AssetPreset();
    s.shader = preset.c_str();
    OPEN_OR_SKIP(win, 512, 448, s, gles);
    static int s_filter = 2;  // ignored while a preset is loaded
    OpenGLHostLinks links{};
    // The variable is static so that the lambda can read it without a capture.
    links.present_filter = [] { return s_filter; };
    OpenGLRenderer_SetHostLinks(&links);
    win.Present(256, 224, [](int x, int) { return x < 128 ? 0xFFFFFFFFu : 0xFF808080u; });
    EXPECT_EQ(OpenGLRenderer_LastProgram(), 3);
    // Pass 0 is twice the frame, pass 1 the viewport.
    // Sample a 4x4 block of a white area: mask columns tint the channels and
    // scanline rows darken every other pair of output lines.
    std::map<int, Rgb> col;
    // 100 is a multiple of 4, so these four columns are one full period of the mask, stored under
    // 0 to 3.
    for (int x = 100; x < 104; x++) col[x % 4] = win.At(x, 101);
    EXPECT_GT(col[0].r, col[0].g + 40) << "red stripe";
    EXPECT_GT(col[1].g, col[1].r + 40) << "green stripe";
    EXPECT_GT(col[2].b, col[2].g + 40) << "blue stripe";
    EXPECT_LT(col[3].r, col[0].r) << "dark stripe";
    // Eight rows are counted in a red stripe column, where red is strongest. Values from 170 to
    // 200 count as neither, so bright and dark rows must differ clearly.
    int bright = 0, dark = 0;
    for (int y = 100; y < 108; y++) {
      int r = win.At(100, y).r;
      if (r > 200) bright++;
      if (r < 170) dark++;
    }
    EXPECT_GT(bright, 0);
    EXPECT_GT(dark, 0) << "scanlines";
    // The grey half is darker than the white half.
    EXPECT_LT(win.At(400, 101).r, win.At(100, 101).r);
    OpenGLHostLinks none{};
    // Empty links take the filter callback away again before the next picture and the next test.
    OpenGLRenderer_SetHostLinks(&none);
    // Keep a picture to look at.
    std::string dir = std::string(ZORVANE_BINARY_DIR) + "/tests/host_gl";
    OpenGLRenderer_SetScreenshotDir(dir.c_str());
    // The request comes before the Present call that supplies the picture to be saved.
    OpenGLRenderer_RequestScreenshot();
    // Red rises with x, green runs from 0 to 255 over the 224 rows, and blue alternates in squares
    // of 16 pixels, so flips and shifts are easy to see.
    win.Present(256, 224, [](int x, int y) {
      uint32_t r = (uint32_t)(x * 255 / 255), g = (uint32_t)(y * 255 / 223), b = ((x / 16 + y / 16) & 1) ? 255u : 40u;
      return 0xFF000000u | (r << 16) | (g << 8) | b;
    });
    EXPECT_NE(std::string(OpenGLRenderer_LastScreenshotPath()), "");
  }
}

// Five float passes of 4096 x 4096 (a size every implementation offers):
// 640 MiB of half-float textures on ES, 1280 MiB of float ones on desktop.
std::string HugePreset(Files &f) {
  // One pass has 16777216 pixels. At 8 bytes each for half floats that is 128 MiB, at 16 bytes for
  // floats 256 MiB, so five passes exceed the bound of 512 MiB on either profile.
  const int max = 4096;
  f.Put("t.glsl", kTrivialGlsl);
  std::string text = "shaders = 6\n";
  for (int i = 0; i < 6; i++) text += "shader" + std::to_string(i) + " = t.glsl\n";
  // Only the first five of the six passes get a size and a float texture; the sixth is the final
  // one.
  for (int i = 0; i < 5; i++)
    text += "float_framebuffer" + std::to_string(i) + " = true\nscale_type" + std::to_string(i) +
            " = absolute\nscale" + std::to_string(i) + " = " + std::to_string(max) + "\n";
  return f.Put("huge.preset", text);
}

TEST(GlslRender, PassTexturesBeyondTheMemoryBoundRefuseThePreset) {
  GlWindow win;
  OPEN_OR_SKIP(win, 64, 64, DefaultGlSettings(), false);
  Files f;
  GlslShader *sh = GlslShader_CreateFromFile(HugePreset(f).c_str());
  // Loading succeeds because 4096 is a legal size for each pass. The total is checked at the first
  // render.
  ASSERT_NE(sh, nullptr);
  GLuint tex;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GlTextureRecord rec{tex, 4, 4};
  // Starts as true, so only the return value of the render can make the check below pass.
  bool drawn = true;
  std::string err = CaptureStderr([&] { drawn = GlslShader_Render(sh, &rec, 0, 0, 64, 64); });
  EXPECT_FALSE(drawn);
  EXPECT_NE(err.find("shader preset refused: its pass textures need more MiB than 512"), std::string::npos) << err;
  // The refusal has to come from adding up sizes beforehand, not from an allocation that failed in
  // the driver.
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // A refused preset stays refused, but a message for each frame would flood the log.
  err = CaptureStderr([&] { drawn = GlslShader_Render(sh, &rec, 0, 0, 64, 64); });
  EXPECT_FALSE(drawn);
  EXPECT_EQ(err, "") << "said once";
  GlslShader_Destroy(sh);
  glDeleteTextures(1, &tex);
}

TEST(GlslRender, RefusedPresetFallsBackToPlainPresentation) {
  Files f;
  std::string p = HugePreset(f);
  GlWindow win;
  OpenGLSettings s = DefaultGlSettings();
  s.shader = p.c_str();
  OPEN_OR_SKIP(win, 128, 112, s, false);
  // The preset loads without complaint and is refused on the first frame, so the capture is around
  // Present and not around Open.
  std::string err = CaptureStderr([&] { win.Present(256, 224, [](int, int) { return 0xFF112233u; }); });
  EXPECT_NE(err.find("dropped; plain presentation"), std::string::npos) << err;
  // The very frame that met the refusal is already drawn plainly, and the next one stays that way.
  EXPECT_EQ(OpenGLRenderer_LastProgram(), 0);
  win.Present(256, 224, [](int, int) { return 0xFF112233u; });
  EXPECT_EQ(OpenGLRenderer_LastProgram(), 0);
  OpenGLSettings plain = DefaultGlSettings();
  // Leaves settings without a shader behind, since the preset's path and folder end with this
  // test.
  OpenGLRenderer_SetSettings(&plain);
}

// Switching to a preset that is refused keeps the one running: the same
// program draws the next frame, the same picture comes out.
TEST(GlslRender, RefusedSwitchKeepsTheRunningPreset) {
  Files f;
  f.Put("t.glsl", kTrivialGlsl);
  std::string good = f.Put("good.preset", "shaders = 1\nshader0 = t.glsl\n");
  // Comparisons with nan are false, so it slips through a check that only asks whether a value is
  // too small or too large.
  std::string broken = f.Put("broken.preset", "shaders = 1\nshader0 = t.glsl\nscale_type0 = source\nscale0 = nan\n");
  GlWindow win;
  OpenGLSettings s = DefaultGlSettings();
  s.shader = good.c_str();
  OPEN_OR_SKIP(win, 128, 112, s, false);
  auto frame = [](int x, int) { return x < 64 ? 0xFFC08040u : 0xFF204080u; };
  win.Present(256, 224, frame);
  int program = OpenGLRenderer_LastProgram();
  // Makes sure the good preset is running. If plain presentation had drawn this frame, the
  // comparison after the switch would prove nothing.
  ASSERT_NE(program, 0);
  Rgb left = win.At(32, 56), right = win.At(96, 56);
  OpenGLSettings next = s;
  next.shader = broken.c_str();
  // The new choice is acted on in the next Present, which is where the message is captured.
  OpenGLRenderer_SetSettings(&next);
  std::string err = CaptureStderr([&] { win.Present(256, 224, frame); });
  EXPECT_NE(err.find("failed to load; the preset loaded before stays"), std::string::npos) << err;
  EXPECT_EQ(OpenGLRenderer_LastProgram(), program);
  // The same frame is presented again, so the picture may differ by rounding at most.
  EXPECT_TRUE(ColorNear(win.At(32, 56), left, 1));
  EXPECT_TRUE(ColorNear(win.At(96, 56), right, 1));
  // Choosing no preset still means plain presentation.
  OpenGLSettings plain = DefaultGlSettings();
  OpenGLRenderer_SetSettings(&plain);
  win.Present(256, 224, frame);
  EXPECT_EQ(OpenGLRenderer_LastProgram(), 0);
}

TEST(GlslRender, BrokenPresetFallsBackToPlainPresentation) {
  Files f;
  std::string p = f.Put("broken.preset", "shaders = 1\nshader0 = missing.glsl\n");
  GlWindow win;
  OpenGLSettings s = DefaultGlSettings();
  s.shader = p.c_str();
  std::string err;
  // The shader is loaded inside Open, so the message is written there and Open has to run within
  // the capture. OPEN_OR_SKIP does not fit here, because its return would leave only the lambda.
  err = CaptureStderr([&] {
    std::string why;
    win.Open(128, 112, s, false, &why);
  });
  // Open's result was not kept, so the missing window stands for a missing display.
  if (!win.window_) GTEST_SKIP() << "no display";
  EXPECT_NE(err.find("failed to load; plain presentation"), std::string::npos) << err;
  win.Present(256, 224, [](int, int) { return 0xFF112233u; });
  EXPECT_EQ(OpenGLRenderer_LastProgram(), 0);
  OpenGLSettings plain = DefaultGlSettings();
  OpenGLRenderer_SetSettings(&plain);
}
