// Multi-pass GLSL shader presets for the OpenGL presenter.
//
// A preset is either one ".glsl" file or a key = value file naming up to 20
// passes (shader file, scaling, filtering, wrapping), lookup textures (PNG)
// and parameter values, optionally pulling in other presets with
// "#reference" lines.  Each pass's GLSL file holds both stages, selected by
// VERTEX / FRAGMENT defines, and may use "#include" and "#pragma parameter".
// The uniform and attribute names follow the usual convention for such
// shaders (Texture, InputSize, OutputSize, FrameCount, Orig, Prev, PassPrev).
#pragma once

#include <stdint.h>

// The presenter's frame texture: GL name and size.
struct GlTextureRecord {
  uint32_t gl_texture;
  uint16_t width, height;
};

struct GlslShader;

// Limits of the loader.
enum {
  kGlslMaxPasses = 20,
  kGlslMaxTextures = 10,
  kGlslMaxReferenceDepth = 8,
  kGlslMaxIncludeDepth = 8,
  kGlslHistorySlots = 8,
  // Third-party files: what one preset may make the loader read.
  kGlslMaxFileReads = 256,        // preset and shader files, includes counted
  kGlslMaxFileBytes = 1 << 20,    // one file
  kGlslMaxSourceBytes = 1 << 20,  // one pass's source with its includes
  kGlslMaxParams = 1024,
  kGlslMaxTextureFileBytes = 64 << 20,  // one lookup texture file
};
// All pass textures of a preset together.
constexpr uint64_t kGlslMaxPassTextureBytes = 512ull << 20;

// Selects the OpenGL ES 3.0 variants for everything compiled or created later.
void GlslShader_SetGles(bool gles);
// Input filter of the last pass when the preset gives none (LinearFiltering).
void GlslShader_SetLinearFiltering(bool linear);
// Loads a preset or a ".glsl" file with the presenter's context current.
// Returns null on failure (the reason is printed).
GlslShader *GlslShader_CreateFromFile(const char *path);
// Draws the frame texture through every pass into the viewport (x, y, w, h)
// of the currently bound framebuffer.  May swap *frame for a history texture.
// False when nothing was drawn because the preset is refused (its pass
// textures would exceed kGlslMaxPassTextureBytes, or GL could not make a
// pass texture or framebuffer; the reason is printed once): the caller
// presents without it.
bool GlslShader_Render(GlslShader *sh, GlTextureRecord *frame, int x, int y, int w, int h);
void GlslShader_Destroy(GlslShader *sh);

// --- Inspection (tests and tools) ---------------------------------------
// Parses a preset file without touching GL (no programs, no textures).
// Returns null when the preset cannot be read.
GlslShader *GlslShader_ParseOnly(const char *path);
// Frees a parsed or loaded shader; with GL objects only when `gl` is true.
void GlslShader_Free(GlslShader *sh, bool gl);

struct GlslPassInfo {
  const char *shader_path;
  uint8_t scale_type_x, scale_type_y;  // 0 none, 1 source, 2 viewport, 3 absolute
  float scale_x, scale_y;
  uint32_t wrap_mode;                  // GL enumerant
  uint32_t filter;                     // 0 not given, GL_NEAREST or GL_LINEAR
  uint32_t frame_count_mod;
  bool float_framebuffer, srgb_framebuffer, mipmap_input;
  uint32_t out_width, out_height;      // size of the last render
};
int GlslShader_PassCount(const GlslShader *sh);
int GlslShader_GetPass(const GlslShader *sh, int index, GlslPassInfo *out);  // index from 0
int GlslShader_HistoryCount(const GlslShader *sh);
int GlslShader_TextureCount(const GlslShader *sh);
// Name, path and flags of lookup texture `index`; 0 outside the list.
int GlslShader_GetTexture(const GlslShader *sh, int index, const char **name, const char **path,
                          uint32_t *wrap, uint32_t *filter, bool *mipmap);
// GL name of lookup texture `index` after loading; 0 outside the list.
uint32_t GlslShader_TextureGlName(const GlslShader *sh, int index);
// Value, range and preset flag of a parameter; 0 when unknown.
int GlslShader_GetParam(const GlslShader *sh, const char *name, float *value, float *min,
                        float *max, bool *set_by_preset);
// The scale rules loading applies, without GL: 1 when every pass's scales
// can give a texture size of 1..max_texture_size, else 0 (reason printed).
int GlslShader_CheckScales(GlslShader *sh, int max_texture_size);
// The output size of every pass (out_width, out_height of GlslPassInfo) for
// a frame of in_w x in_h drawn into a w x h viewport, as rendering sizes
// them; returns the bytes their textures take together.
uint64_t GlslShader_Layout(GlslShader *sh, uint32_t in_w, uint32_t in_h, int w, int h);
// Reads one shader file with its includes and "#pragma parameter" lines into
// a new string (caller frees); null when nothing could be read.
char *GlslShader_ReadShaderText(GlslShader *sh, const char *path);
