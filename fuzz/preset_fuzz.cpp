// GLSL shader presets without a GL context: the key = value parser with
// "#reference" lines, the pass, texture and parameter tables, the shader
// text reader with "#include" and "#pragma parameter", the scale rules and
// the pass sizes rendering would use. A preset parsed before must be left
// as it was: the presenter keeps drawing with the running preset when a
// new one is refused, so reading another must not touch it.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/glsl_shader.h"

namespace {

GlslShader *s_before;
uint32_t s_before_sum;

const char kPass[] =
    "#pragma parameter strength \"Strength\" 0.5 0.0 1.0 0.05\n"
    "#if defined(VERTEX)\nvoid main() {}\n#elif defined(FRAGMENT)\nvoid main() {}\n#endif\n";
const char kBefore[] = "shaders = 2\nshader0 = pass.glsl\nscale_type0 = source\nscale0 = 2.0\n"
                       "shader1 = pass.glsl\nfilter_linear1 = true\nstrength = 0.25\n";

uint32_t summary(const GlslShader *sh) {
  uint32_t sum = (uint32_t)GlslShader_PassCount(sh) * 7919u;
  for (int i = 0; i < GlslShader_PassCount(sh); i++) {
    GlslPassInfo info;
    if (!GlslShader_GetPass(sh, i, &info)) fuzz::fail("a counted pass cannot be read");
    sum = sum * 31u + fuzz::checksum(info.shader_path ? info.shader_path : "", info.shader_path ? strlen(info.shader_path) : 0);
    uint8_t fields[] = {info.scale_type_x, info.scale_type_y, (uint8_t)info.float_framebuffer, (uint8_t)info.srgb_framebuffer};
    sum = sum * 31u + fuzz::checksum(fields, sizeof fields) + info.wrap_mode + info.filter + info.frame_count_mod;
    sum = sum * 31u + fuzz::checksum(&info.scale_x, sizeof info.scale_x) + fuzz::checksum(&info.scale_y, sizeof info.scale_y);
  }
  float v, lo, hi;
  bool set;
  if (GlslShader_GetParam(sh, "strength", &v, &lo, &hi, &set))
    sum = sum * 31u + fuzz::checksum(&v, sizeof v) + (set ? 1u : 0u);
  return sum;
}

// Paths that leave the scratch folder for device or system files are not
// what a preset from a guide would hold.
bool leaves_scratch(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  return text.find("..") != std::string::npos || text.find("/dev") != std::string::npos ||
         text.find("/proc") != std::string::npos || text.find("/sys") != std::string::npos ||
         text.find("/run") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::write_scratch("pass.glsl", (const uint8_t *)kPass, sizeof kPass - 1);
  std::string before = fuzz::write_scratch("before.glslp", (const uint8_t *)kBefore, sizeof kBefore - 1);
  s_before = GlslShader_ParseOnly(before.c_str());
  if (!s_before || GlslShader_PassCount(s_before) != 2) fuzz::fail("the reference preset does not parse");
  s_before_sum = summary(s_before);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (leaves_scratch(data, size)) return 0;
  // The same bytes as a preset and as a pass file the preset may name.
  std::string preset = fuzz::write_scratch("preset.glslp", data, size);
  fuzz::write_scratch("fuzz.glsl", data, size);
  GlslShader *sh = GlslShader_ParseOnly(preset.c_str());
  if (sh) {
    int n = GlslShader_PassCount(sh);
    if (n < 0 || n > kGlslMaxPasses) fuzz::fail("a preset gave a pass count out of range");
    for (int i = 0; i < n; i++) {
      GlslPassInfo info;
      if (!GlslShader_GetPass(sh, i, &info)) fuzz::fail("a counted pass cannot be read");
      if (info.shader_path && strstr(info.shader_path, "fuzz.glsl")) {
        char *text = GlslShader_ReadShaderText(sh, info.shader_path);
        free(text);
      }
    }
    for (int i = 0; i < GlslShader_TextureCount(sh); i++) {
      const char *name, *path;
      uint32_t wrap, filter;
      bool mip;
      if (!GlslShader_GetTexture(sh, i, &name, &path, &wrap, &filter, &mip)) fuzz::fail("a counted texture cannot be read");
    }
    if (GlslShader_CheckScales(sh, 4096)) {
      GlslShader_Layout(sh, 256, 224, 1920, 1080);
      for (int i = 0; i < n; i++) {
        GlslPassInfo info;
        GlslShader_GetPass(sh, i, &info);
        if (info.out_width < 1 || info.out_width > 4096 || info.out_height < 1 || info.out_height > 4096)
          fuzz::fail("a preset that passed the scale rules gave a pass size out of range");
      }
    }
    GlslShader_Free(sh, false);
  }
  fuzz::expect_unchanged(s_before_sum, summary(s_before), "the preset parsed before");
  return 0;
}
