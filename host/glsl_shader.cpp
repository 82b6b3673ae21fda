// Multi-pass GLSL shader presets (see glsl_shader.h).
//
// Loading reads the preset (and its "#reference" chain) into plain records,
// then compiles every pass, builds its framebuffer and output texture,
// uploads the lookup textures and looks up the uniform locations once.
// Rendering walks the passes: every pass but the last draws into its own
// texture; the last draws into the caller's viewport.  Passes that read
// earlier frames ("Prev", "Prev1".."Prev6") make the presenter's frame
// texture rotate through a small ring so each stored frame stays intact.
//
// Two limits guard against hostile or broken files: "#reference" and
// "#include" chains stop at eight levels, and every pass size is computed in
// wide integers and kept within 1..GL_MAX_TEXTURE_SIZE (a preset whose
// scales cannot give such a size is refused).
#include "host/glsl_shader.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/gl_loader.h"
#include "host/util.h"

#include <stb_image.h>

#include <string>
#include <unordered_map>

namespace {

// kScaleNone means the preset named no type for that axis. OutputAxis then gives the last pass the
// viewport size and scales any other pass from its predecessor, as kScaleSource does.
enum : uint8_t { kScaleNone = 0, kScaleSource = 1, kScaleViewport = 2, kScaleAbsolute = 3 };

// Locations of one input image in one program. The first three are uniforms and tex_coord is a
// vertex attribute; -1 marks a name the program does not use, and FeedGroup skips it.
struct GlslTextureUniform {
  GLint texture = -1, input_size = -1, texture_size = -1, tex_coord = -1;
};

// One pass: its settings from the preset, its GL objects and its looked-up locations. In
// GlslShader::pass the preset's pass 0 is element 1; element 0 stands for the incoming frame, so
// each pass can take its input from the element before it.
struct GlslPass {
  // Allocated with malloc and owned by the pass. ResetPass and GlslShader_Free release it.
  char *filename = nullptr;
  uint8_t scale_type_x = kScaleNone, scale_type_y = kScaleNone;
  bool float_framebuffer = false, srgb_framebuffer = false, mipmap_input = false;
  float scale_x = 1.0f, scale_y = 1.0f;
  GLenum wrap_mode = GL_CLAMP_TO_BORDER;
  // 0 passes the running frame number to the shader unchanged; any other value makes it repeat
  // from 0 to one less than this.
  uint32_t frame_count_mod = 0;
  GLuint program = 0, fbo = 0, gl_texture = 0;
  // 0 means the preset set no filter, which lets the render step choose one. An explicit
  // filter_linear of false stores GL_NEAREST and is thus kept apart from "not set".
  GLenum filter = 0;
  uint32_t width = 0, height = 0;  // output size of the last render
  // Format the output texture was last defined with (avoids redefining it
  // every frame when nothing changed).
  uint32_t defined_w = 0, defined_h = 0;
  // prev[0] belongs to the prefix "Prev" and prev[1] to prev[6] to "Prev1" to "Prev6", so index k
  // is the frame k + 1 renders back.
  GlslTextureUniform unif, orig, prev[7];
  // pass[k] counts from the start and pass_prev[k] backwards from the pass being drawn. While
  // element 3 is drawn, pass[1] gets the output of element 1 and pass_prev[1] that of element 2.
  GlslTextureUniform pass[kGlslMaxPasses], pass_prev[kGlslMaxPasses];
  GLint output_size = -1, frame_count = -1, frame_direction = -1;
  GLint lut_tex_coord = -1, vertex_coord = -1;
  // Indexed by a texture's position in the first_texture list, so that list must keep its order
  // once the locations are looked up.
  GLint lut_loc[kGlslMaxTextures];
};

// A lookup texture named by the preset. The id is both the stem of its preset keys and the name of
// its sampler uniform.
struct GlslTexture {
  GlslTexture *next = nullptr;
  char *id = nullptr;
  char *filename = nullptr;
  GLenum filter = GL_NEAREST;
  GLenum wrap_mode = GL_CLAMP_TO_BORDER;
  bool mipmap = false;
  GLuint gl_texture = 0;
};

struct GlslParam {
  GlslParam *next = nullptr;
  char *id = nullptr;
  bool has_value = false;
  float value = 0, min = 0, max = 0;
  // Indexed like GlslShader::pass, with element 1 for the first pass.
  GLint uniform[kGlslMaxPasses + 1];
};

// One slot of the frame ring. Width 0 means no finished frame is stored there, even if the slot
// already has a texture name.
struct HistoryEntry {
  GLuint gl_texture;
  uint16_t width, height;
};

}  // namespace

// Everything one loaded preset owns, apart from pass[0].gl_texture, which is borrowed from the
// caller's frame on each render.
struct GlslShader {
  int n_pass = 0;
  GlslPass pass[kGlslMaxPasses + 1];
  GlslTexture *first_texture = nullptr;
  GlslParam *first_param = nullptr;
  GLuint gl_vbo = 0;
  // Counts completed renders and also picks the ring slot. Wrapping at 2^32 keeps the slots in
  // sequence, because 2^32 is a multiple of eight.
  uint32_t frame_count = 0;
  // How many past frames the passes read: 0 when none is used, 3 when "Prev2" is the furthest
  // back. With 0 the frame's texture is not exchanged at all.
  int max_prev_frame = 0;
  HistoryEntry prev_frame[kGlslHistorySlots] = {};
  // Borrowed pointer, set only while a preset file is being read and put back when that file is
  // done.
  const char *current_file = nullptr;  // file whose relative paths are resolved
  // Upper bound for every pass size. It must be set before scales are validated or a layout is
  // computed, because ClampSize cuts to it.
  GLint max_texture_size = 0;
  // Parameters by name, and what loading has read so far (files and bytes,
  // presets and shader files together).
  std::unordered_map<std::string, GlslParam *> params_by_name;
  // Counted apart from the list so that the limit check in AddParam needs no walk.
  int param_count = 0;
  int file_reads = 0;
  // Once set it stays set: file reads return null and renders return false from then on.
  bool refused = false;
};

// Read while shaders are compiled and textures are made as well as while rendering, so it has to
// match the context before a preset is loaded.
static bool s_gles = false;
static bool s_linear_filtering = false;

void GlslShader_SetGles(bool gles) { s_gles = gles; }
void GlslShader_SetLinearFiltering(bool linear) { s_linear_filtering = linear; }

// ---------------------------------------------------------------------------
// Small text helpers (the preset dialect: "#" comments, key = value lines)

// Refuses the preset once, with the reason; loading then stops.
static void Refuse(GlslShader *sh, const char *reason, long limit) {
  // Prints the first reason only, so that failures following from a refusal do not bury its cause.
  if (!sh->refused) fprintf(stderr, "[gl] shader preset refused: %s %ld\n", reason, limit);
  sh->refused = true;
}

// Reads one preset or shader file: a regular file of at most
// kGlslMaxFileBytes, and no more than kGlslMaxFileReads of them per preset.
static char *ReadFileText(GlslShader *sh, const char *path, size_t *len_out) {
  if (sh->refused) return nullptr;
  // Counts the attempt before the file is opened, so missing files and repeated includes of one
  // file use up the allowance too.
  if (++sh->file_reads > kGlslMaxFileReads) {
    Refuse(sh, "it reads more files than", kGlslMaxFileReads);
    return nullptr;
  }
  char why[96] = "";
  char *text = (char *)ReadRegularFile(path, kGlslMaxFileBytes, len_out, why, sizeof(why));
  if (!text) fprintf(stderr, "Unable to read file '%s' (%s)\n", path, why);
  return text;
}

// Cuts the buffer in place: the line feed becomes a terminator and the cursor moves behind it. A
// last line without a line feed sets the cursor to null, which ends the next call. A carriage
// return stays in the line.
static char *NextLine(char **cursor) {
  char *p = *cursor;
  if (!p || !*p) return nullptr;  // nothing after the last line feed
  char *nl = strchr(p, '\n');
  if (nl) {
    *nl = 0;
    *cursor = nl + 1;
  } else {
    *cursor = nullptr;
  }
  return p;
}

static char *DupString(const char *s) {
  size_t n = strlen(s);
  char *r = (char *)malloc(n + 1);
  if (r) memcpy(r, s, n + 1);
  return r;
}

// Paths in presets are relative to the file they stand in unless absolute
// (leading slash or backslash, a drive letter, or any ':' as in a URL).
static char *ResolvePath(const char *current_file, const char *path) {
  // The checks run left to right, so path[1] is read only when path[0] is not the terminator.
  if (path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':') || strchr(path, ':') ||
      !current_file)
    return DupString(path);
  const char *slash = strrchr(current_file, '/');
  const char *bslash = strrchr(current_file, '\\');
  // Takes whichever separator comes last, so paths that mix both kinds still split at the file
  // name.
  if (!slash || (bslash && bslash > slash)) slash = bslash;
  // Length of the directory part with its separator. For "shaders/crt/a.glslp" the last slash is
  // at 11, dir is 12, and "b.glsl" becomes "shaders/crt/b.glsl". Without a separator dir is 0 and
  // the path is used as written.
  size_t dir = slash ? (size_t)(slash - current_file + 1) : 0;
  size_t n = strlen(path);
  char *r = (char *)malloc(dir + n + 1);
  if (!r) return nullptr;
  memcpy(r, current_file, dir);
  memcpy(r + dir, path, n + 1);
  return r;
}

// Accepts a number only if nothing but blanks follows it: "1.5 " is read, "1.5x" is not. On
// failure *out is untouched, so callers keep the earlier setting.
static bool ReadFloat(const char *s, float *out) {
  char *end;
  double d = strtod(s, &end);
  if (end == s) return false;
  while (*end == ' ' || *end == '\t') end++;
  if (*end) return false;
  *out = (float)d;
  return true;
}

// ---------------------------------------------------------------------------
// Preset parsing

static void ResetPass(GlslPass *p) {
  // Must come before the assignment, which overwrites the only pointer to the name.
  free(p->filename);
  *p = GlslPass();
}

static GlslParam *FindParam(GlslShader *sh, const char *name) {
  auto it = sh->params_by_name.find(name);
  return it == sh->params_by_name.end() ? nullptr : it->second;
}

// Null (and the preset refused) past kGlslMaxParams.
static GlslParam *AddParam(GlslShader *sh, const char *name) {
  if (sh->param_count >= kGlslMaxParams) {
    Refuse(sh, "it declares more parameters than", kGlslMaxParams);
    return nullptr;
  }
  sh->param_count++;
  GlslParam *p = new GlslParam();
  p->id = DupString(name);
  for (GLint &u : p->uniform) u = -1;
  // Appends at the tail, so the list keeps the order in which parameters were first met.
  GlslParam **link = &sh->first_param;
  while (*link) link = &(*link)->next;
  *link = p;
  // The map only points at nodes; the list owns them and GlslShader_Free deletes them through the
  // list.
  sh->params_by_name[p->id] = p;
  return p;
}

// The pass named by `key` = `prefix` followed by decimal digits only, with
// an index below the pass count; null otherwise.
static GlslPass *ParseConfigKeyPass(GlslShader *sh, const char *key, const char *prefix) {
  size_t n = strlen(prefix);
  if (strncmp(key, prefix, n) != 0) return nullptr;
  const char *d = key + n;
  // A bare prefix is no pass key. Together with the digits-only loop this keeps similar keys
  // apart: "scale_type0" tested against "scale" leaves "_type0", which fails at the underscore,
  // and "shaders" tested against "shader" leaves "s".
  if (!*d) return nullptr;
  unsigned long idx = 0;
  for (const char *q = d; *q; q++) {
    if (*q < '0' || *q > '9') return nullptr;
    idx = idx * 10 + (unsigned long)(*q - '0');
    // Stops long digit strings before idx can overflow and wrap round to a valid pass.
    if (idx > 1000) return nullptr;
  }
  if (idx >= (unsigned long)sh->n_pass) return nullptr;
  // Shifts the preset's numbering by one, so "shader0" fills element 1.
  return &sh->pass[idx + 1];
}

// An unknown word gives the same result as a missing key, so the axis falls back to the default
// sizing.
static uint8_t ParseScaleType(const char *v) {
  if (StringEqualsNoCase(v, "source")) return kScaleSource;
  if (StringEqualsNoCase(v, "viewport")) return kScaleViewport;
  if (StringEqualsNoCase(v, "absolute")) return kScaleAbsolute;
  return kScaleNone;
}

static GLenum ParseWrapMode(const char *v) {
  if (StringEqualsNoCase(v, "repeat")) return GL_REPEAT;
  if (StringEqualsNoCase(v, "clamp_to_edge")) return GL_CLAMP_TO_EDGE;
  if (StringEqualsNoCase(v, "clamp")) return GL_CLAMP;
  return GL_CLAMP_TO_BORDER;
}

// Pass keys; returns true when the key was one.
static bool HandlePassKey(GlslShader *sh, const char *key, const char *value) {
  GlslPass *p;
  bool b;
  float f;
  // The order of these tests does not matter, because ParseConfigKeyPass accepts a key for one
  // prefix only. A key whose value cannot be read still counts as handled and leaves the old
  // setting in place.
  if ((p = ParseConfigKeyPass(sh, key, "filter_linear"))) {
    if (ParseBool(value, &b)) p->filter = b ? GL_LINEAR : GL_NEAREST;
  } else if ((p = ParseConfigKeyPass(sh, key, "scale_type"))) {
    // Sets both axes, so a later scale_type_x or scale_type_y line can still change one of them.
    // Lines take effect in file order.
    p->scale_type_x = p->scale_type_y = ParseScaleType(value);
  } else if ((p = ParseConfigKeyPass(sh, key, "scale_type_x"))) {
    p->scale_type_x = ParseScaleType(value);
  } else if ((p = ParseConfigKeyPass(sh, key, "scale_type_y"))) {
    p->scale_type_y = ParseScaleType(value);
  } else if ((p = ParseConfigKeyPass(sh, key, "scale"))) {
    if (ReadFloat(value, &f)) p->scale_x = p->scale_y = f;
  } else if ((p = ParseConfigKeyPass(sh, key, "scale_x"))) {
    if (ReadFloat(value, &f)) p->scale_x = f;
  } else if ((p = ParseConfigKeyPass(sh, key, "scale_y"))) {
    if (ReadFloat(value, &f)) p->scale_y = f;
  } else if ((p = ParseConfigKeyPass(sh, key, "shader"))) {
    // A repeated key, or one that overrides a referenced preset, replaces the earlier path, so the
    // old string is released first.
    free(p->filename);
    p->filename = ResolvePath(sh->current_file, value);
  } else if ((p = ParseConfigKeyPass(sh, key, "wrap_mode"))) {
    p->wrap_mode = ParseWrapMode(value);
  } else if ((p = ParseConfigKeyPass(sh, key, "mipmap_input"))) {
    if (ParseBool(value, &b)) p->mipmap_input = b;
  } else if ((p = ParseConfigKeyPass(sh, key, "frame_count_mod"))) {
    p->frame_count_mod = (uint32_t)strtoul(value, nullptr, 10);
  } else if ((p = ParseConfigKeyPass(sh, key, "float_framebuffer"))) {
    if (ParseBool(value, &b)) p->float_framebuffer = b;
  } else if ((p = ParseConfigKeyPass(sh, key, "srgb_framebuffer"))) {
    if (ParseBool(value, &b)) p->srgb_framebuffer = b;
  } else if ((p = ParseConfigKeyPass(sh, key, "alias"))) {
    // accepted and ignored
  } else {
    return false;
  }
  return true;
}

// Matches a key made of a texture's id and an optional suffix. Ids have to be declared by a
// "textures" line before their keys, otherwise the key finds no entry here.
static bool HandleTextureKey(GlslShader *sh, const char *key, const char *value) {
  for (GlslTexture *t = sh->first_texture; t; t = t->next) {
    size_t n = strlen(t->id);
    if (strncmp(key, t->id, n) != 0) continue;
    const char *rest = key + n;
    bool b;
    if (!*rest) {
      free(t->filename);
      t->filename = ResolvePath(sh->current_file, value);
    } else if (!strcmp(rest, "_wrap_mode")) {
      t->wrap_mode = ParseWrapMode(value);
    } else if (!strcmp(rest, "_mipmap")) {
      if (ParseBool(value, &b)) t->mipmap = b;
    } else if (!strcmp(rest, "_linear")) {
      if (ParseBool(value, &b)) t->filter = b ? GL_LINEAR : GL_NEAREST;
    } else {
      // One id may be the beginning of another. With ids "mask" and "mask2", the key "mask2"
      // leaves "2" after the first id and the search goes on to the second.
      continue;
    }
    return true;
  }
  return false;
}

static int TextureCount(const GlslShader *sh) {
  int n = 0;
  for (GlslTexture *t = sh->first_texture; t; t = t->next) n++;
  return n;
}

// Declared early because reading a preset and following its references call each other.
static bool GlslShader_ReadPresetFileAt(GlslShader *sh, const char *filename, int depth);

// "#reference" lines pull in another preset before this file's own keys.
static bool GlslShader_ReadReferences(GlslShader *sh, const char *filename, const char *text,
                                      int depth) {
  // Scans the text without changing it, since the caller later cuts the same buffer into lines.
  const char *p = text;
  while (p && *p) {
    const char *eol = strchr(p, '\n');
    size_t len = eol ? (size_t)(eol - p) : strlen(p);
    const char *q = p;
    while (q < p + len && (*q == ' ' || *q == '\t')) q++;
    size_t rest = len - (size_t)(q - p);
    // Asks for at least one character after the word, so a bare "#reference" at the end of the
    // line is skipped.
    if (rest > 10 && !strncmp(q, "#reference", 10)) {
      if (depth >= kGlslMaxReferenceDepth) {
        fprintf(stderr, "%s: #reference nested too deep\n", filename);
        return false;
      }
      const char *s = q + 10;
      const char *end = p + len;
      while (s < end && (*s == ' ' || *s == '\t' || *s == '"')) s++;
      char name[1024];
      size_t n = 0;
      while (s < end && *s != '\r' && *s != '"' && n < sizeof(name) - 1) name[n++] = *s++;
      while (n && (name[n - 1] == ' ' || name[n - 1] == '\t')) n--;
      name[n] = 0;
      // Resolves against the file that holds the line. sh->current_file cannot serve here, because
      // the caller sets it only after the references are done.
      char *path = ResolvePath(filename, name);
      bool ok = path && GlslShader_ReadPresetFileAt(sh, path, depth + 1);
      free(path);
      // One unreadable reference fails the whole chain, so a preset is not loaded with part of its
      // base settings missing.
      if (!ok) return false;
    }
    p = eol ? eol + 1 : nullptr;
  }
  return true;
}

static bool GlslShader_ReadPresetFileAt(GlslShader *sh, const char *filename, int depth) {
  char *text = ReadFileText(sh, filename, nullptr);
  if (!text) return false;
  // References go first, so that this file's own keys override what they set.
  if (!GlslShader_ReadReferences(sh, filename, text, depth)) {
    free(text);
    return false;
  }
  // Saved and restored around the key loop, because the name of a referenced file is freed as soon
  // as its read returns.
  const char *saved_current = sh->current_file;
  sh->current_file = filename;
  char *cursor = text;
  int lineno = 0;
  char *line;
  while ((line = NextLineStripComments(&cursor)) != nullptr) {
    lineno++;
    if (!*line) continue;
    char *value = SplitKeyValue(line);
    if (!value) {
      fprintf(stderr, "%s:%d: Expecting key=value\n", filename, lineno);
      continue;
    }
    // Drops the quotes and anything behind the closing one; a missing closing quote takes the rest
    // of the value.
    if (*value == '"') {
      value++;
      char *q = strchr(value, '"');
      if (q) *q = 0;
    }
    const char *key = line;
    if (!strcmp(key, "shaders")) {
      unsigned long n = strtoul(value, nullptr, 10);
      if (n < 1 || n > kGlslMaxPasses) break;
      // Repeating the count of a referenced preset keeps the pass settings it loaded. A different
      // count clears all passes, so settings made for another chain do not leak in.
      if ((int)n != sh->n_pass) {
        for (int i = 1; i <= kGlslMaxPasses; i++) ResetPass(&sh->pass[i]);
        sh->n_pass = (int)n;
      }
      continue;
    }
    // Pass keys are checked against the pass count, so nothing can be placed before "shaders" has
    // been read here or in a reference.
    if (sh->n_pass == 0) {
      fprintf(stderr, "%s:%d: Expecting 'shaders'\n", filename, lineno);
      break;
    }
    if (HandlePassKey(sh, key, value)) continue;
    if (!strcmp(key, "textures")) {
      // The first list wins. If a referenced preset has declared textures, a later "textures" line
      // is ignored and only their keys can be changed.
      if (sh->first_texture) continue;
      GlslTexture **link = &sh->first_texture;
      char *c = value;
      int count = 0;
      char *tok;
      while (count < kGlslMaxTextures && (tok = NextDelim(&c, ';')) != nullptr) {
        // Trims blanks at the end of a name; names left empty, as between two semicolons, are
        // skipped and do not count.
        size_t tl = strlen(tok);
        while (tl && (tok[tl - 1] == ' ' || tok[tl - 1] == '\t')) tok[--tl] = 0;
        if (!*tok) continue;
        GlslTexture *t = new GlslTexture();
        t->id = DupString(tok);
        *link = t;
        link = &t->next;
        count++;
      }
      continue;
    }
    if (!strcmp(key, "parameters")) {
      char *c = value;
      char *tok;
      while ((tok = NextDelim(&c, ';')) != nullptr) {
        size_t tl = strlen(tok);
        while (tl && (tok[tl - 1] == ' ' || tok[tl - 1] == '\t')) tok[--tl] = 0;
        if (*tok && !FindParam(sh, tok) && !AddParam(sh, tok)) break;
      }
      continue;
    }
    if (HandleTextureKey(sh, key, value)) continue;
    float f;
    // Reached only by keys that are neither pass nor texture keys. A known parameter takes the new
    // number; an unknown key with a numeric value declares a parameter, which lets a preset set
    // one its shaders announce later.
    GlslParam *param = FindParam(sh, key);
    if (param) {
      if (ReadFloat(value, &f)) {
        param->value = f;
        param->has_value = true;
      }
    } else if (ReadFloat(value, &f)) {
      param = AddParam(sh, key);
      if (!param) break;
      param->value = f;
      param->has_value = true;
    } else {
      fprintf(stderr, "%s:%d: Unknown key '%s'\n", filename, lineno, key);
    }
  }
  sh->current_file = saved_current;
  free(text);
  // A file that stopped early still counts as read if a pass count is known, here or from a
  // reference, unless the preset was refused.
  return sh->n_pass > 0 && !sh->refused;
}

// ---------------------------------------------------------------------------
// Shader files: "#include" and "#pragma parameter"

struct TextBuf {
  char *data = nullptr;
  size_t len = 0, cap = 0;
};

static bool TextAppend(TextBuf *b, const char *s, size_t n) {
  // The limit covers the text of a pass with all its includes, because they share one buffer. The
  // terminator is not counted.
  if (b->len + n > kGlslMaxSourceBytes) return false;
  if (b->len + n + 1 > b->cap) {
    // Doubles the capacity, starting at 1024. A first piece of 3000 bytes needs 3001 with the
    // terminator, so cap goes from 1024 to 2048 to 4096.
    size_t cap = b->cap ? b->cap : 1024;
    while (cap < b->len + n + 1) cap *= 2;
    // Kept in a separate pointer, since a failed realloc leaves the old block valid and still
    // owned by the buffer.
    char *d = (char *)realloc(b->data, cap);
    if (!d) return false;
    b->data = d;
    b->cap = cap;
  }
  memcpy(b->data + b->len, s, n);
  b->len += n;
  b->data[b->len] = 0;
  return true;
}

static void ParsePragmaParameter(GlslShader *sh, const char *line) {
  // #pragma parameter NAME "Description" initial minimum maximum [step]
  const char *p = line + 17;
  while (*p == ' ' || *p == '\t') p++;
  char name[128];
  size_t n = 0;
  while (*p && *p != ' ' && *p != '\t' && n < sizeof(name) - 1) name[n++] = *p++;
  name[n] = 0;
  if (!n) return;
  while (*p == ' ' || *p == '\t') p++;
  // Skips the quoted description, which may contain blanks and digits. Without a closing quote
  // nothing is left to parse and the line is dropped.
  if (*p == '"') {
    const char *q = strchr(p + 1, '"');
    p = q ? q + 1 : p + strlen(p);
  }
  char *end;
  // Initial value, minimum and maximum must all be present before a parameter is looked up or
  // created, so an incomplete line leaves no trace. A step value is not read.
  double init = strtod(p, &end);
  if (end == p) return;
  p = end;
  double mn = strtod(p, &end);
  if (end == p) return;
  p = end;
  double mx = strtod(p, &end);
  if (end == p) return;
  GlslParam *param = FindParam(sh, name);
  if (!param) param = AddParam(sh, name);
  if (!param) return;
  if (!param->has_value) param->value = (float)init;
  param->min = (float)mn;
  param->max = (float)mx;
}

// Appends a file to out and puts each included file's text where its "#include" line stood. All
// levels share out and the read counter in sh.
static bool ReadShaderFileRec(GlslShader *sh, const char *filename, TextBuf *out, int depth) {
  char *text = ReadFileText(sh, filename, nullptr);
  if (!text) return !sh->refused;  // a missing file leaves the text as it is
  bool ok = true;
  char *cursor = text;
  char *line;
  while (ok && (line = NextLine(&cursor)) != nullptr) {
    size_t len = strlen(line);
    // Seen only at the very start of a line; an indented "#include" is copied through as ordinary
    // text.
    if (len > 7 && !strncmp(line, "#include", 8)) {
      if (depth >= kGlslMaxIncludeDepth) {
        fprintf(stderr, "%s: #include nested more than %d deep\n", filename, kGlslMaxIncludeDepth);
        ok = false;
        break;
      }
      char *s = line + 8;
      while (*s == ' ' || *s == '\t') s++;
      char *e;
      if (*s == '"') {
        s++;
        e = strchr(s, '"');
        if (!e) e = s + strlen(s);
      } else {
        e = s + strlen(s);
        while (e > s && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) e--;
      }
      *e = 0;
      // Relative to the including file and not to the top shader, so shared files can include
      // their own neighbours.
      char *path = ResolvePath(filename, s);
      if (!path) {
        ok = false;
        break;
      }
      ok = ReadShaderFileRec(sh, path, out, depth + 1);
      free(path);
      continue;
    }
    if (len > 16 && !strncmp(line, "#pragma parameter", 17)) {
      ParsePragmaParameter(sh, line);
      if (sh->refused) ok = false;
      continue;
    }
    // Every copied line gets a line feed, also the last one of a file, so text that follows an
    // include starts on a new line.
    if (!TextAppend(out, line, len) || !TextAppend(out, "\n", 1)) {
      Refuse(sh, "a pass's source with its includes is larger in bytes than", kGlslMaxSourceBytes);
      ok = false;
    }
  }
  free(text);
  return ok;
}

// Returns false when an include chain went too deep (the text is dropped).
static bool GlslShader_ReadShaderFile(GlslShader *sh, const char *filename, TextBuf *out) {
  return ReadShaderFileRec(sh, filename, out, 0);
}

// Returns a malloc'd string that the caller frees. An unreadable or empty file appends nothing, so
// data is still null and the caller sees the same result as for a failure.
char *GlslShader_ReadShaderText(GlslShader *sh, const char *path) {
  TextBuf b;
  if (!GlslShader_ReadShaderFile(sh, path, &b)) {
    free(b.data);
    return nullptr;
  }
  return b.data;
}

// ---------------------------------------------------------------------------
// GL objects

static bool GlslPass_Compile(GlslPass *p, GLenum stage, const char *text) {
  // Six is the most the code below adds: version line, line feed, extension block, stage defines,
  // text before the version line and text after it.
  const char *pieces[6];
  GLint lengths[6];
  int n = 0;
  auto add = [&](const char *s, size_t len) {
    pieces[n] = s;
    lengths[n] = (GLint)len;
    n++;
  };
  // The first line that begins with "#version".
  const char *ver = nullptr;
  // Looks only at line starts, so "#version" further along in a line is not taken for the
  // directive.
  for (const char *s = text; *s;) {
    if (strlen(s) >= 8 && !strncmp(s, "#version", 8)) {
      ver = s;
      break;
    }
    const char *nl = strchr(s, '\n');
    if (!nl) break;
    s = nl + 1;
  }
  const char *ver_end = nullptr;
  if (ver) {
    const char *nl = strchr(ver, '\n');
    ver_end = nl ? nl + 1 : ver + strlen(ver);
  }
  static const char kEsHeader[] = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
  // The #ifdef keeps drivers without the extension from complaining about an unknown one.
  static const char kExt[] =
      "#ifdef GL_ARB_shading_language_420pack\n#extension GL_ARB_shading_language_420pack : "
      "enable\n#endif\n";
  if (s_gles) {
    add(kEsHeader, sizeof(kEsHeader) - 1);
  } else {
    // GLSL allows nothing but blanks and comments before "#version", so the shader's own line is
    // moved ahead of the inserted text; a shader without one gets 330. On ES the fixed header
    // takes its place.
    if (ver) {
      add(ver, (size_t)(ver_end - ver));
      if (ver_end[-1] != '\n') add("\n", 1);
    } else {
      add("#version 330\n", 13);
    }
    add(kExt, sizeof(kExt) - 1);
  }
  if (stage == GL_VERTEX_SHADER)
    add("#define VERTEX\n#define PARAMETER_UNIFORM\n", 41);
  else
    add("#define FRAGMENT\n#define PARAMETER_UNIFORM\n", 43);
  // Passes the source in two pieces round the version line, as a second "#version" in the middle
  // would not compile.
  if (ver) {
    add(text, (size_t)(ver - text));
    add(ver_end, strlen(ver_end));
  } else {
    add(text, strlen(text));
  }
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, n, pieces, lengths);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  char log[256];
  GLsizei loglen = 0;
  glGetShaderInfoLog(shader, sizeof(log), &loglen, log);
  // Terminates the log at its reported length, at most 255, and at 0 when GL wrote nothing, so log
  // can be printed in either case.
  log[loglen > 0 ? (loglen < 255 ? loglen : 255) : 0] = 0;
  const char *stage_name = stage == GL_VERTEX_SHADER ? "vertex" : "fragment";
  if (!ok) {
    fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", "Error", stage_name, p->filename, log);
    glDeleteShader(shader);
    return false;
  }
  if (loglen > 0 && log[0])
    fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", "While", stage_name, p->filename, log);
  glAttachShader(p->program, shader);
  // The program keeps the attached shader alive, and deleting the program later frees it as well.
  glDeleteShader(shader);
  return true;
}

// On ES neither clamp-to-border (3.2 only) nor the old clamp mode exist;
// core desktop profiles dropped the old clamp mode too.
static GLenum EffectiveWrap(GLenum wrap) {
  if (wrap == GL_CLAMP) return GL_CLAMP_TO_EDGE;
  if (s_gles && wrap == GL_CLAMP_TO_BORDER) return GL_CLAMP_TO_EDGE;
  return wrap;
}

// Mipmapped modes are valid for the minifying filter only, so the magnifying filter is set from
// the plain value.
static GLenum MinFilter(GLenum filter, bool mipmap) {
  if (!mipmap) return filter;
  return filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// Creates the texture object even if no file was named or the image fails to load. That only
// prints a message: the preset still loads, and the sampler then reads a texture without an image.
static void LoadLookupTexture(GlslTexture *t) {
  glGenTextures(1, &t->gl_texture);
  glBindTexture(GL_TEXTURE_2D, t->gl_texture);
  GLenum wrap = EffectiveWrap(t->wrap_mode);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)t->filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)MinFilter(t->filter, t->mipmap));
  if (t->filename) {
    // Lookup textures are PNG files: anything else (by its signature) is
    // not handed to the decoder.
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    int w = 0, h = 0, comp = 0;
    unsigned char *data = nullptr;
    size_t len = 0;
    char why[96] = "";
    uint8_t *file = ReadRegularFile(t->filename, kGlslMaxTextureFileBytes, &len, why, sizeof(why));
    // Sets the reason when the signature does not match and leaves data null, so the common
    // message below can print it.
    if (file && (len < 8 || memcmp(file, kPngSignature, 8) != 0)) snprintf(why, sizeof(why), "not a PNG file");
    else if (file && len <= 0x7FFFFFFF) data = stbi_load_from_memory(file, (int)len, &w, &h, &comp, 4);
    free(file);
    if (data) {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
      stbi_image_free(data);
    } else {
      fprintf(stderr, "Unable to read PNG '%s'%s%s%s\n", t->filename, why[0] ? " (" : "", why, why[0] ? ")" : "");
    }
  }
  // Comes after the upload, because the smaller levels are computed from level 0.
  if (t->mipmap) glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Builds the names by putting the prefix in front: "Prev1" gives "Prev1Texture", "Prev1InputSize",
// "Prev1TextureSize" and "Prev1TexCoord". An empty prefix gives the names of the direct input.
static void LookupGroup(GLuint prog, const char *prefix, GlslTextureUniform *u) {
  char name[80];
  snprintf(name, sizeof(name), "%sTexture", prefix);
  u->texture = glGetUniformLocation(prog, name);
  snprintf(name, sizeof(name), "%sInputSize", prefix);
  u->input_size = glGetUniformLocation(prog, name);
  snprintf(name, sizeof(name), "%sTextureSize", prefix);
  u->texture_size = glGetUniformLocation(prog, name);
  snprintf(name, sizeof(name), "%sTexCoord", prefix);
  u->tex_coord = glGetAttribLocation(prog, name);
}

// Every scale must be able to give a texture size of 1..max: factors must be
// positive and finite and not larger than the limit, absolute sizes whole
// numbers in range.  Anything else would wrap or ask for absurd textures.
static bool ValidateScales(GlslShader *sh) {
  for (int i = 1; i <= sh->n_pass; i++) {
    GlslPass *p = &sh->pass[i];
    const uint8_t types[2] = {p->scale_type_x, p->scale_type_y};
    const float scales[2] = {p->scale_x, p->scale_y};
    // Checks the x axis, then the y axis. An absolute scale is a size in texels, so 256 passes
    // while 256.5 and 0.5 are refused; a factor of 0.5 is fine for the other types.
    for (int a = 0; a < 2; a++) {
      double s = scales[a];
      bool ok = std::isfinite(s) && s > 0 && s <= (double)sh->max_texture_size;
      if (ok && types[a] == kScaleAbsolute) ok = s >= 1 && floor(s) == s;
      if (!ok) {
        fprintf(stderr, "[gl] shader preset: pass %d scale_%c %g is outside 1..%d; preset refused\n",
                i - 1, a ? 'y' : 'x', s, (int)sh->max_texture_size);
        return false;
      }
    }
  }
  return true;
}

// Two sets of four x, y pairs for a triangle strip over the unit square. The first eight floats
// serve as positions and as texture coordinates; the second eight have the same x with y turned
// upside down.
static const float kCoords[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};

static GlslShader *NewShader() {
  GlslShader *sh = new GlslShader();
  for (int i = 0; i <= kGlslMaxPasses; i++)
    for (GLint &l : sh->pass[i].lut_loc) l = -1;
  return sh;
}

// A path ending in ".glsl", in any case, is one shader; anything else is a
// preset file.
static bool IsSingleShaderPath(const char *path) {
  size_t n = strlen(path);
  return n > 4 && !strcasecmp(path + n - 5, ".glsl");
}

GlslShader *GlslShader_ParseOnly(const char *path) {
  GlslShader *sh = NewShader();
  if (IsSingleShaderPath(path)) {
    sh->n_pass = 1;
    sh->pass[1].filename = DupString(path);
    return sh;
  }
  if (!GlslShader_ReadPresetFileAt(sh, path, 0)) {
    GlslShader_Free(sh, false);
    return nullptr;
  }
  return sh;
}

// Needs a current context with its entry points loaded. A failure returns null after freeing what
// was built so far; names still 0 are skipped by GlslShader_Free, so one cleanup call fits every
// stage.
GlslShader *GlslShader_CreateFromFile(const char *path) {
  GlslShader *sh = NewShader();
  if (IsSingleShaderPath(path)) {
    sh->n_pass = 1;
    sh->pass[1].filename = DupString(path);
  } else if (!GlslShader_ReadPresetFileAt(sh, path, 0)) {
    if (!sh->refused) fprintf(stderr, "Unable to read file '%s'\n", path);  // a refusal said why
    GlslShader_Free(sh, true);
    return nullptr;
  }
  // Asked before the scales are checked, because the driver's limit is their upper bound.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &sh->max_texture_size);
  if (sh->max_texture_size < 1) sh->max_texture_size = 2048;
  if (!ValidateScales(sh)) {
    GlslShader_Free(sh, true);
    return nullptr;
  }
  for (int i = 1; i <= sh->n_pass; i++) {
    GlslPass *p = &sh->pass[i];
    if (!p->filename) {
      fprintf(stderr, "shader%d attribute missing\n", i - 1);
      GlslShader_Free(sh, true);
      return nullptr;
    }
    char *text = GlslShader_ReadShaderText(sh, p->filename);
    if (!text) {
      if (!sh->refused) fprintf(stderr, "Couldn't read shader in file '%s'\n", p->filename);
      GlslShader_Free(sh, true);
      return nullptr;
    }
    // Stored in the pass before compiling, so that a failed compile still gets the program
    // deleted.
    p->program = glCreateProgram();
    bool ok = GlslPass_Compile(p, GL_VERTEX_SHADER, text) && GlslPass_Compile(p, GL_FRAGMENT_SHADER, text);
    free(text);
    if (!ok) {
      GlslShader_Free(sh, true);
      return nullptr;
    }
    glLinkProgram(p->program);
    GLint linked = 0;
    glGetProgramiv(p->program, GL_LINK_STATUS, &linked);
    char log[256];
    GLsizei loglen = 0;
    glGetProgramInfoLog(p->program, sizeof(log), &loglen, log);
    log[loglen > 0 ? (loglen < 255 ? loglen : 255) : 0] = 0;
    if (!linked) {
      fprintf(stderr, "%s linking shader in file '%s':\n%s\n", "Error", p->filename, log);
      GlslShader_Free(sh, true);
      return nullptr;
    }
    if (loglen > 0 && log[0]) fprintf(stderr, "%s linking shader in file '%s':\n%s\n", "While", p->filename, log);
    glGenFramebuffers(1, &p->fbo);
    glGenTextures(1, &p->gl_texture);
  }
  for (GlslTexture *t = sh->first_texture; t; t = t->next) LoadLookupTexture(t);
  for (GlslParam *q = sh->first_param; q; q = q->next)
    if (q->min < q->max) q->value = q->value < q->min ? q->min : q->value > q->max ? q->max : q->value;

  // Column by column, this maps the unit square to clip space: x becomes 2x - 1 and y becomes 2y -
  // 1, so 0 lands on -1 and 1 on 1.
  static const float kMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
  sh->max_prev_frame = 0;
  for (int i = 1; i <= sh->n_pass; i++) {
    GlslPass *p = &sh->pass[i];
    glUseProgram(p->program);
    GLint mvp = glGetUniformLocation(p->program, "MVPMatrix");
    if (mvp >= 0) glUniformMatrix4fv(mvp, 1, GL_FALSE, kMvp);
    LookupGroup(p->program, "", &p->unif);
    LookupGroup(p->program, "Orig", &p->orig);
    LookupGroup(p->program, "Prev", &p->prev[0]);
    char name[64];
    for (int k = 1; k < 7; k++) {
      snprintf(name, sizeof(name), "Prev%u", k);
      LookupGroup(p->program, name, &p->prev[k]);
    }
    // The furthest frame whose texture is sampled sets the ring's depth: use of "Prev2" is k = 2
    // and gives 3. Gaps are filled, as the ring holds consecutive frames.
    for (int k = 0; k < 7; k++)
      if (p->prev[k].texture >= 0 && k + 1 > sh->max_prev_frame) sh->max_prev_frame = k + 1;
    for (int k = 0; k < sh->n_pass; k++) {
      snprintf(name, sizeof(name), "Pass%u", k);
      LookupGroup(p->program, name, &p->pass[k]);
      snprintf(name, sizeof(name), "PassPrev%u", k);
      LookupGroup(p->program, name, &p->pass_prev[k]);
    }
    p->output_size = glGetUniformLocation(p->program, "OutputSize");
    p->frame_count = glGetUniformLocation(p->program, "FrameCount");
    p->frame_direction = glGetUniformLocation(p->program, "FrameDirection");
    p->lut_tex_coord = glGetAttribLocation(p->program, "LUTTexCoord");
    p->vertex_coord = glGetAttribLocation(p->program, "VertexCoord");
    int j = 0;
    for (GlslTexture *t = sh->first_texture; t; t = t->next, j++)
      p->lut_loc[j] = glGetUniformLocation(p->program, t->id);
    for (GlslParam *q = sh->first_param; q; q = q->next) q->uniform[i] = glGetUniformLocation(p->program, q->id);
  }
  glUseProgram(0);
  // Prepares one spare texture for each frame of depth, in the slots the first renders will take
  // from. With a depth of 3 these are 7, 6 and 5, and render 0 takes (0 - 3) & 7 = 5.
  for (int k = 0; k < sh->max_prev_frame; k++) {
    HistoryEntry *e = &sh->prev_frame[7 - k];
    glGenTextures(1, &e->gl_texture);
    e->width = e->height = 0;
  }
  glGenBuffers(1, &sh->gl_vbo);
  glBindBuffer(GL_ARRAY_BUFFER, sh->gl_vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kCoords), kCoords, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return sh;
}

// Pass gl as false when no GL object was made or no context is current; then only memory is
// released. Null is accepted.
void GlslShader_Free(GlslShader *sh, bool gl) {
  if (!sh) return;
  for (int i = 0; i <= kGlslMaxPasses; i++) {
    GlslPass *p = &sh->pass[i];
    // Element 0 is left alone because its texture belongs to the caller's frame.
    if (gl && i > 0) {
      if (p->program) glDeleteProgram(p->program);
      if (p->gl_texture) glDeleteTextures(1, &p->gl_texture);
      if (p->fbo) glDeleteFramebuffers(1, &p->fbo);
    }
    free(p->filename);
    p->filename = nullptr;
  }
  // The next pointer is read before the node is deleted.
  for (GlslTexture *t = sh->first_texture; t;) {
    GlslTexture *next = t->next;
    if (gl && t->gl_texture) glDeleteTextures(1, &t->gl_texture);
    free(t->id);
    free(t->filename);
    delete t;
    t = next;
  }
  for (GlslParam *q = sh->first_param; q;) {
    GlslParam *next = q->next;
    free(q->id);
    delete q;
    q = next;
  }
  if (gl) {
    for (HistoryEntry &e : sh->prev_frame)
      if (e.gl_texture) glDeleteTextures(1, &e.gl_texture);
    if (sh->gl_vbo) glDeleteBuffers(1, &sh->gl_vbo);
  }
  delete sh;
}

void GlslShader_Destroy(GlslShader *sh) { GlslShader_Free(sh, true); }

// ---------------------------------------------------------------------------
// Rendering

struct RenderCtx {
  // Attributes enabled for the current pass, kept so that they can be disabled after the draw, and
  // the next free texture unit.
  GLuint attribs[32];
  int n_attribs;
  int unit;
};

static void BindAttrib(GlslShader *sh, RenderCtx *rc, GLint loc, int half) {
  if (loc < 0) return;
  glBindBuffer(GL_ARRAY_BUFFER, sh->gl_vbo);
  glEnableVertexAttribArray((GLuint)loc);
  // half selects the coordinate set by byte offset: 0 starts at 0, 1 starts at 8 * 4 = 32.
  glVertexAttribPointer((GLuint)loc, 2, GL_FLOAT, GL_FALSE, 0, (const void *)(uintptr_t)(half * 8 * sizeof(float)));
  if (rc->n_attribs < 32) rc->attribs[rc->n_attribs++] = (GLuint)loc;
}

static void FeedGroup(GlslShader *sh, RenderCtx *rc, const GlslTextureUniform *u, GLuint tex, uint32_t w,
                      uint32_t h, int half) {
  // A unit is taken only if the program samples this image, so unused inputs do not eat into the
  // limited number of units.
  if (u->texture >= 0) {
    glActiveTexture(GL_TEXTURE0 + rc->unit);
    glBindTexture(GL_TEXTURE_2D, tex);
    glUniform1i(u->texture, rc->unit);
    rc->unit++;
  }
  // Input size and texture size get the same values, as the image fills its whole texture.
  if (u->input_size >= 0) glUniform2f(u->input_size, (float)w, (float)h);
  if (u->texture_size >= 0) glUniform2f(u->texture_size, (float)w, (float)h);
  BindAttrib(sh, rc, u->tex_coord, half);
}

// Cuts fractions off and keeps the result in 1..max_size: 0.4 gives 1 and 341.3 gives 341. Working
// in double avoids wrapping before the limit is applied.
static uint32_t ClampSize(double v, GLint max_size) {
  if (!(v >= 1)) return 1;  // also NaN
  if (v > (double)max_size) return (uint32_t)max_size;
  return (uint32_t)v;
}

// Size of one axis. With prev at 256, a source scale of 3 gives 768; with viewport at 1080, a
// viewport scale of 0.5 gives 540; an absolute scale is the size itself.
static uint32_t OutputAxis(uint8_t type, float scale, uint32_t viewport, uint32_t prev, bool last, GLint max) {
  switch (type) {
    case kScaleViewport: return ClampSize((double)viewport * scale, max);
    case kScaleAbsolute: return ClampSize((double)scale, max);
    case kScaleSource: return ClampSize((double)prev * scale, max);
    default: return last ? ClampSize((double)viewport, max) : ClampSize((double)prev * scale, max);
  }
}

// Bytes per texel of a pass's output texture.
static uint64_t PassTexelBytes(const GlslPass *p) { return p->float_framebuffer ? (s_gles ? 8 : 16) : 4; }

// Ends a render that cannot go on: the caller's framebuffer and a clean GL
// state are restored, and the preset is refused for good.
static bool RenderRefused(GlslShader *sh, GLint prev_fbo, const char *reason, long value) {
  // Reads off pending error flags so that the caller's later checks do not see them.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)prev_fbo);
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  Refuse(sh, reason, value);
  return false;
}

// The output size of every pass for a frame of in_w x in_h drawn into a
// viewport of w x h; returns the bytes of the pass textures together.
static uint64_t LayoutPasses(GlslShader *sh, uint32_t in_w, uint32_t in_h, int w, int h) {
  // The frame's size goes into element 0, where the first pass finds it as its predecessor. The
  // loop must run in order, because each size may depend on the one before.
  sh->pass[0].width = in_w;
  sh->pass[0].height = in_h;
  const uint32_t vw = w > 0 ? (uint32_t)w : 1, vh = h > 0 ? (uint32_t)h : 1;
  uint64_t total = 0;
  for (int i = 1; i <= sh->n_pass; i++) {
    GlslPass *p = &sh->pass[i];
    const GlslPass *prev = &sh->pass[i - 1];
    bool last = i == sh->n_pass;
    p->width = OutputAxis(p->scale_type_x, p->scale_x, vw, prev->width, last, sh->max_texture_size);
    p->height = OutputAxis(p->scale_type_y, p->scale_y, vh, prev->height, last, sh->max_texture_size);
    // The last pass draws into the caller's framebuffer and needs no texture of its own. A plain
    // 512 x 448 pass adds 512 * 448 * 4 = 917504 bytes; the product is formed in 64 bits.
    if (!last) total += (uint64_t)p->width * p->height * PassTexelBytes(p);
  }
  return total;
}

// Gives a preset from GlslShader_ParseOnly a size limit and checks its scales against it. Call it
// before GlslShader_Layout, which otherwise has a limit of 0 to clamp to.
int GlslShader_CheckScales(GlslShader *sh, int max_texture_size) {
  sh->max_texture_size = max_texture_size < 1 ? 2048 : max_texture_size;
  return ValidateScales(sh) ? 1 : 0;
}

uint64_t GlslShader_Layout(GlslShader *sh, uint32_t in_w, uint32_t in_h, int w, int h) {
  return LayoutPasses(sh, in_w, in_h, w, h);
}

// Draws the frame through all passes into the framebuffer bound on entry. On success with history
// in use, *frame comes back holding a different texture, so the caller must not keep the old name.
// A false return leaves *frame unchanged.
bool GlslShader_Render(GlslShader *sh, GlTextureRecord *frame, int x, int y, int w, int h) {
  GlslPass *p0 = &sh->pass[0];
  p0->gl_texture = frame->gl_texture;
  p0->width = frame->width;
  p0->height = frame->height;
  GLint prev_fbo = 0;
  // Read before any pass binds its own framebuffer, as the last pass and the error path go back to
  // it.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prev_fbo);
  if (sh->refused) return false;
  // Every pass's size first: their textures together stay within
  // kGlslMaxPassTextureBytes.
  uint64_t total = LayoutPasses(sh, frame->width, frame->height, w, h);
  // Checked before anything is allocated, so a preset that is too large fails without creating
  // textures first.
  if (total > kGlslMaxPassTextureBytes)
    return RenderRefused(sh, prev_fbo, "its pass textures need more MiB than", (long)(kGlslMaxPassTextureBytes >> 20));
  // Clears older errors, so that the check after glTexImage2D reports that call and not something
  // from before.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindBuffer(GL_ARRAY_BUFFER, sh->gl_vbo);
  for (int i = 1; i <= sh->n_pass; i++) {
    GlslPass *p = &sh->pass[i];
    GlslPass *prev = &sh->pass[i - 1];
    bool last = i == sh->n_pass;
    if (last) {
      glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)prev_fbo);
      glViewport(x, y, w, h);
    } else {
      glBindTexture(GL_TEXTURE_2D, p->gl_texture);
      // Storage is redefined only when the size changes, for example after the window was resized
      // with viewport scaling.
      if (p->defined_w != p->width || p->defined_h != p->height) {
        if (p->srgb_framebuffer)
          glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, p->width, p->height, 0, GL_RGBA,
                       s_gles ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT_8_8_8_8, nullptr);
        else if (p->float_framebuffer)
          glTexImage2D(GL_TEXTURE_2D, 0, s_gles ? GL_RGBA16F : GL_RGBA32F, p->width, p->height, 0, GL_RGBA,
                       s_gles ? GL_HALF_FLOAT : GL_FLOAT, nullptr);
        else
          glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p->width, p->height, 0, GL_RGBA,
                       s_gles ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT_8_8_8_8, nullptr);
        if (glGetError() != GL_NO_ERROR) {
          // Forgets the recorded size, so it does not claim storage the texture may not have.
          p->defined_w = p->defined_h = 0;
          return RenderRefused(sh, prev_fbo, "a pass texture could not be made; pass", i - 1);
        }
        // Recorded only after the upload is known to have worked.
        p->defined_w = p->width;
        p->defined_h = p->height;
      }
      glBindFramebuffer(GL_FRAMEBUFFER, p->fbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p->gl_texture, 0);
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return RenderRefused(sh, prev_fbo, "a pass cannot be drawn into (incomplete framebuffer); pass", i - 1);
      glViewport(0, 0, (GLsizei)p->width, (GLsizei)p->height);
      // Desktop GL converts to sRGB on writing only while this is enabled; ES 3.0 does it for sRGB
      // targets without a switch. It is turned off again after the draw, so later passes are not
      // affected.
      if (p->srgb_framebuffer && !s_gles) glEnable(GL_FRAMEBUFFER_SRGB);
    }
    // Input texture: the previous element (the frame for the first pass).
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, prev->gl_texture);
    // The preset's choice comes first. Without one, the user's linear setting applies to the last
    // pass only and the others sample nearest.
    GLenum filter = p->filter ? p->filter : (last && s_linear_filtering) ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)MinFilter(filter, p->mipmap_input));
    // Done for each render, since the input has new contents and its smaller levels would be out
    // of date.
    if (p->mipmap_input) glGenerateMipmap(GL_TEXTURE_2D);
    // Filter and wrap mode live in the texture object, so they are set again before each pass for
    // the texture it reads. A later pass that samples the same texture sees the settings made
    // last.
    GLenum wrap = EffectiveWrap(p->wrap_mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)wrap);

    glUseProgram(p->program);
    RenderCtx rc;
    rc.n_attribs = 0;
    rc.unit = 0;
    // Intermediate passes use the first coordinate set and the last pass the second, so the
    // picture is flipped vertically once, on its way to the caller's viewport.
    const int half = last ? 1 : 0;
    FeedGroup(sh, &rc, &p->unif, prev->gl_texture, prev->width, prev->height, half);
    if (p->output_size >= 0) glUniform2f(p->output_size, (float)p->width, (float)p->height);
    if (p->frame_count >= 0) {
      uint32_t fc = p->frame_count_mod ? sh->frame_count % p->frame_count_mod : sh->frame_count;
      glUniform1i(p->frame_count, (GLint)fc);
    }
    if (p->frame_direction >= 0) glUniform1i(p->frame_direction, 1);
    BindAttrib(sh, &rc, p->lut_tex_coord, half);
    // Positions come from the first set in every pass; only texture coordinates are flipped.
    BindAttrib(sh, &rc, p->vertex_coord, 0);
    FeedGroup(sh, &rc, &p->orig, p0->gl_texture, p0->width, p0->height, half);
    for (int k = 0; k < sh->max_prev_frame; k++) {
      // k = 0 is the frame of the previous render. At frame_count 10 it is slot 9 & 7 = 1, where
      // render 9 stored its frame.
      const HistoryEntry *e = &sh->prev_frame[(sh->frame_count - 1 - (uint32_t)k) & 7];
      // Skips slots that hold no frame yet, as in the first renders after loading; the uniforms of
      // that group are then not set.
      if (e->width) FeedGroup(sh, &rc, &p->prev[k], e->gl_texture, e->width, e->height, half);
    }
    int j = 0;
    for (GlslTexture *t = sh->first_texture; t; t = t->next, j++) {
      if (p->lut_loc[j] < 0) continue;
      glActiveTexture(GL_TEXTURE0 + rc.unit);
      glBindTexture(GL_TEXTURE_2D, t->gl_texture);
      glUniform1i(p->lut_loc[j], rc.unit);
      rc.unit++;
    }
    // Offers only passes already drawn in this render. For i = 3, k runs over 1 and 2, and
    // pass_prev gets elements 2 and 1.
    for (int k = 1; k < i; k++) {
      const GlslPass *src = &sh->pass[k];
      FeedGroup(sh, &rc, &p->pass[k], src->gl_texture, src->width, src->height, half);
      const GlslPass *pp = &sh->pass[i - k];
      FeedGroup(sh, &rc, &p->pass_prev[k], pp->gl_texture, pp->width, pp->height, half);
    }
    for (GlslParam *q = sh->first_param; q; q = q->next)
      if (q->uniform[i] >= 0) glUniform1f(q->uniform[i], q->value);
    // Feeding the inputs leaves a higher unit active; unit 0 has to be active again for the
    // texture calls of the next pass and for the caller.
    glActiveTexture(GL_TEXTURE0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Attribute numbers differ between programs, so one left enabled could feed the next draw by
    // mistake.
    for (int a = 0; a < rc.n_attribs; a++) glDisableVertexAttribArray(rc.attribs[a]);
    if (!last && p->srgb_framebuffer && !s_gles) glDisable(GL_FRAMEBUFFER_SRGB);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)prev_fbo);
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (sh->max_prev_frame) {
    // Keeps the frame just drawn by taking over its texture name, without copying pixels.
    HistoryEntry *store = &sh->prev_frame[sh->frame_count & 7];
    store->gl_texture = frame->gl_texture;
    store->width = frame->width;
    store->height = frame->height;
    // The slot the next render no longer reads. With a depth of 2 at frame_count 5, the frame goes
    // into slot 5 and slot 3 is handed out, while render 6 reads slots 5 and 4.
    HistoryEntry *take = &sh->prev_frame[(sh->frame_count - (uint32_t)sh->max_prev_frame) & 7];
    // The caller now owns this texture. Until the ring has filled, its sizes are 0 and it has no
    // storage, so the caller has to define it before drawing the next frame.
    frame->gl_texture = take->gl_texture;
    frame->width = take->width;
    frame->height = take->height;
    *take = HistoryEntry{0, 0, 0};
  }
  // Advanced after the exchange, which uses the old number, and only for renders that completed.
  sh->frame_count++;
  return true;
}

// ---------------------------------------------------------------------------
// Inspection

int GlslShader_PassCount(const GlslShader *sh) { return sh ? sh->n_pass : 0; }

// Takes the preset's own numbering from 0. Returns 0 and leaves *out alone when the index is out
// of range. shader_path points into the shader and ends with it.
int GlslShader_GetPass(const GlslShader *sh, int index, GlslPassInfo *out) {
  if (!sh || index < 0 || index >= sh->n_pass) return 0;
  const GlslPass *p = &sh->pass[index + 1];
  out->shader_path = p->filename;
  out->scale_type_x = p->scale_type_x;
  out->scale_type_y = p->scale_type_y;
  out->scale_x = p->scale_x;
  out->scale_y = p->scale_y;
  out->wrap_mode = p->wrap_mode;
  out->filter = p->filter;
  out->frame_count_mod = p->frame_count_mod;
  out->float_framebuffer = p->float_framebuffer;
  out->srgb_framebuffer = p->srgb_framebuffer;
  out->mipmap_input = p->mipmap_input;
  // The sizes come from the latest layout or render and are 0 before the first one.
  out->out_width = p->width;
  out->out_height = p->height;
  return 1;
}

int GlslShader_HistoryCount(const GlslShader *sh) { return sh ? sh->max_prev_frame : 0; }
int GlslShader_TextureCount(const GlslShader *sh) { return sh ? TextureCount(sh) : 0; }

// Finds a texture by its position in the list. Outputs passed as null are skipped, and the
// returned strings stay owned by the shader.
int GlslShader_GetTexture(const GlslShader *sh, int index, const char **name, const char **path, uint32_t *wrap,
                          uint32_t *filter, bool *mipmap) {
  if (!sh) return 0;
  int i = 0;
  for (GlslTexture *t = sh->first_texture; t; t = t->next, i++) {
    // A negative or too large index matches no position, so the loop runs out and 0 is returned.
    if (i != index) continue;
    if (name) *name = t->id;
    if (path) *path = t->filename;
    if (wrap) *wrap = t->wrap_mode;
    if (filter) *filter = t->filter;
    if (mipmap) *mipmap = t->mipmap;
    return 1;
  }
  return 0;
}

// Gives 0 for an unknown index and also for a preset that was only parsed, since no GL name was
// made for it.
uint32_t GlslShader_TextureGlName(const GlslShader *sh, int index) {
  if (!sh) return 0;
  int i = 0;
  for (GlslTexture *t = sh->first_texture; t; t = t->next, i++)
    if (i == index) return t->gl_texture;
  return 0;
}

// The name must match in full and in case. A null output is skipped; if the name is unknown, 0 is
// returned and no output is written.
int GlslShader_GetParam(const GlslShader *sh, const char *name, float *value, float *min, float *max,
                        bool *set_by_preset) {
  if (!sh) return 0;
  for (GlslParam *q = sh->first_param; q; q = q->next) {
    if (strcmp(q->id, name)) continue;
    if (value) *value = q->value;
    if (min) *min = q->min;
    if (max) *max = q->max;
    if (set_by_preset) *set_by_preset = q->has_value;
    return 1;
  }
  return 0;
}
