// OpenGL presenter (see opengl.h).
//
// Targets a 3.3 core context, or OpenGL ES 3.0 when asked or when the
// desktop context cannot be created.  The host's 0xAARRGGBB words are
// uploaded as BGRA on desktop; ES has no BGRA upload, so the bytes go up as
// RGBA and the texture swizzle swaps red and blue back (and forces alpha to
// one on both).
//
// Screenshots: a BMP of the window on request (the Screenshot hotkey), and a
// PPM on an environment trigger for scripted runs.  The trigger file names
// the output path, so it is honoured only when it is a regular file owned by
// the user running the program, and outputs are never written through a
// symbolic link.
#include "host/opengl.h"
#include "host/util.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <SDL3/SDL.h>

#include "host/gl_loader.h"
#include "host/glsl_shader.h"
#include "host/host_main.h"
#include "host/pzt_config.h"

// ---------------------------------------------------------------------------
// State

static OpenGLSettings s_override;
// While set, s_override replaces the configuration as a whole, not field by field.
static bool s_has_override;
static OpenGLHostLinks s_links = {nullptr, nullptr, nullptr};

static SDL_Window *s_window;
static SDL_GLContext s_context;
static bool g_gles;
// True from the creation of a desktop presenter until the one permitted retry with ES.
static bool s_desktop_attempt;
// -1 follows the configuration; 0 or 1 overrides it at the next Init.
static int g_vsync_override = -1;
static GlTextureRecord g_texture;
static uint32_t *g_screen_buffer;
// Counted in pixels, not bytes. The buffer grows when needed and is not shrunk.
static uint64_t s_screen_capacity;
static int g_draw_width, g_draw_height;
static GLuint g_VAO, s_vbo;
static GLuint g_program, g_flash_program, g_sharp_program, g_smooth_program;
static GLint s_flash_color_loc = -1;
static GLint s_sharp_tex_loc = -1, s_sharp_src_loc = -1, s_smooth_tex_loc = -1, s_smooth_src_loc = -1;
static GLint s_plain_tex_loc = -1;
static GlslShader *g_glsl_shader;
static bool g_want_screenshot;
static double g_screenshot_flash_start_time = -1;
static bool s_env_screenshot_done;
static bool s_trigger_warned;
// What the last frame was drawn with: -1 nothing yet, 0 plain, 1 sharp, 2 smooth, 3 a shader
// preset.
static int s_last_program = -1;
static int s_last_viewport[4];
static bool s_swap = true;
static char s_screenshot_dir[512] = "screenshots";
static char s_last_screenshot[640];

// The struct is copied but its shader text is not, so the caller must keep that string alive while
// the override is in use. NULL goes back to the configuration.
void OpenGLRenderer_SetSettings(const OpenGLSettings *settings) {
  if (settings) s_override = *settings;
  s_has_override = settings != nullptr;
}
void OpenGLRenderer_SetHostLinks(const OpenGLHostLinks *links) { s_links = *links; }

// The configuration, or the values a test or tool handed in.
static OpenGLSettings Settings() {
  if (s_has_override) return s_override;
  OpenGLSettings s;
  s.gles = g_config.opengl_es != 0;
  s.disable_frame_delay = g_config.disable_frame_delay != 0;
  s.linear_filtering = g_config.linear_filtering != 0;
  s.ignore_aspect_ratio = g_config.ignore_aspect_ratio != 0;
  s.display_aspect = g_config.display_aspect;
  s.shader = g_config.shader;
  return s;
}

// Owned by the frame driver and frame composition; weak so the presenter
// also links into tools and tests that carry neither.
extern int32_t snes_frame_counter __attribute__((weak));
extern int g_present_square_pixels __attribute__((weak));
int PresentFilter_Get(void) __attribute__((weak));

static int PresentFilter() {
  if (s_links.present_filter) return s_links.present_filter();
  // A weak symbol that nothing defines has a null address, so the address is tested before the
  // call. The two functions below do the same before they read their variable.
  return &PresentFilter_Get ? PresentFilter_Get() : 0;
}
static int SquarePixels() {
  // The link is a pointer to the variable, so a change shows at the next frame without setting the
  // links again.
  if (s_links.square_pixels) return *s_links.square_pixels;
  return &g_present_square_pixels ? g_present_square_pixels : 0;
}
static int FrameCounter() {
  if (s_links.frame_counter) return *s_links.frame_counter;
  return &snes_frame_counter ? snes_frame_counter : 0;
}

static double SdlSeconds() { return (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency(); }
// The screenshot flash is timed by this clock; tests replace it.
static double (*s_now_seconds)(void) = SdlSeconds;
static double NowSeconds() { return s_now_seconds(); }

// ---------------------------------------------------------------------------
// Table and context set-up

static void SetContextAttributes() {
  // SDL applies these attributes to what is created later, so they must be set before the window
  // and its context are made.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, g_gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, g_gles ? 0 : 3);
}

// Comes before Init: it picks desktop or ES, sets the context attributes to match and fills the
// table.
void OpenGLRenderer_Create(RendererFuncs *funcs) {
  g_gles = Settings().gles;
  SetContextAttributes();
  s_desktop_attempt = !g_gles;
  funcs->Init = OpenGLRenderer_Init;
  funcs->Destroy = OpenGLRenderer_Destroy;
  funcs->GetOutputSize = OpenGLRenderer_GetOutputSize;
  funcs->BeginDraw = OpenGLRenderer_BeginDraw;
  funcs->EndDraw = OpenGLRenderer_EndDraw;
}

void zorvane_opengl_set_vsync(int on) { g_vsync_override = on ? 1 : 0; }

// Works once, and only after a desktop attempt. On true the caller can run Init again with the ES
// attributes now in place; the second call returns false, so a retry loop ends.
bool OpenGLRenderer_FallbackToGles(void) {
  if (!s_desktop_attempt) return false;
  s_desktop_attempt = false;
  g_gles = true;
  SetContextAttributes();
  fprintf(stderr, "[gl] desktop OpenGL unavailable; retrying with OpenGL ES 3.0\n");
  return true;
}

// Just leaves a note. The pixels are read in EndDraw, where a finished frame is available.
void OpenGLRenderer_RequestScreenshot(void) { g_want_screenshot = true; }

// ---------------------------------------------------------------------------
// Programs

static const char kVertexBody[] =
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec2 aTexCoord;\n"
    "out vec2 TexCoord;\n"
    "void main() {\n"
    "  gl_Position = vec4(aPos, 1.0);\n"
    "  TexCoord = aTexCoord;\n"
    "}\n";

// The shader bodies have no #version line. CompileStage puts Header() in front of them, which also
// defines the SWZ used here.
static const char kPlainBody[] =
    "in vec2 TexCoord;\n"
    "out vec4 FragColor;\n"
    "uniform sampler2D texture1;\n"
    "void main() {\n"
    "  FragColor = texture(texture1, TexCoord).SWZ;\n"
    "}\n";

// Uses no texture: it fills the quad with one colour, whose alpha EndDraw lowers as the flash
// fades.
static const char kFlashBody[] =
    "out vec4 FragColor;\n"
    "uniform vec4 color;\n"
    "void main() {\n"
    "  FragColor = color;\n"
    "}\n";

// Sharp pixels: inside a source pixel the coordinate snaps to its centre;
// only within one output pixel of a border does it slide across, so the
// linear filter blends just that one pixel.
static const char kSharpBody[] =
    "precision highp float;\n"
    "in vec2 TexCoord;\n"
    "out vec4 FragColor;\n"
    "uniform sampler2D texture1;\n"
    "uniform vec2 uSrc;\n"
    "void main() {\n"
    "  vec2 p = TexCoord * uSrc;\n"
    "  vec2 seam = floor(p + 0.5);\n"
    "  vec2 d = max(fwidth(p), vec2(1e-5));\n"
    "  p = seam + clamp((p - seam) / d, -0.5, 0.5);\n"
    "  FragColor = texture(texture1, p / uSrc).SWZ;\n"
    "}\n";

// Smooth: an edge-directed 2x-style interpolation evaluated per output
// pixel.  The quadrant of the source pixel holding the sample is mirrored
// so it is always treated as the lower-right one.
static const char kSmoothBody[] =
    "precision highp float;\n"
    "precision highp int;\n"
    "in vec2 TexCoord;\n"
    "out vec4 FragColor;\n"
    "uniform sampler2D texture1;\n"
    "uniform vec2 uSrc;\n"
    "ivec2 gC; ivec2 gS; ivec2 gMax;\n"
    "vec3 P(int x, int y) {\n"
    "  ivec2 q = clamp(gC + ivec2(x, y) * gS, ivec2(0), gMax);\n"
    "  return texelFetch(texture1, q, 0).SWZ.rgb;\n"
    "}\n"
    "float df(vec3 a, vec3 b) { return abs(dot(a - b, vec3(14.352, 28.176, 5.472))); }\n"
    "bool eq(vec3 a, vec3 b) { return df(a, b) < 15.0; }\n"
    "bool ne(vec3 a, vec3 b) { return any(greaterThan(abs(a - b), vec3(1.0 / 512.0))); }\n"
    "void main() {\n"
    "  vec2 p = TexCoord * uSrc;\n"
    "  vec2 fp = fract(p);\n"
    "  gC = ivec2(floor(p));\n"
    "  gS = ivec2(fp.x < 0.5 ? -1 : 1, fp.y < 0.5 ? -1 : 1);\n"
    "  gMax = ivec2(uSrc) - ivec2(1);\n"
    "  vec2 f = vec2(gS.x > 0 ? fp.x : 1.0 - fp.x, gS.y > 0 ? fp.y : 1.0 - fp.y);\n"
    "  vec3 E = P(0, 0), B = P(0, -1), D = P(-1, 0), F = P(1, 0), H = P(0, 1);\n"
    "  vec3 C1 = P(1, -1), G = P(-1, 1), I = P(1, 1);\n"
    "  vec3 F4 = P(2, 0), I4 = P(2, 1), H5 = P(0, 2), I5 = P(1, 2);\n"
    "  float e = df(E, C1) + df(E, G) + df(I, H5) + df(I, F4) + 4.0 * df(H, F);\n"
    "  float i = df(H, D) + df(H, I5) + df(F, I4) + df(F, B) + 4.0 * df(E, I);\n"
    "  bool rule = ne(E, F) && ne(E, H) &&\n"
    "      ((!eq(F, B) && !eq(H, D)) || (eq(E, I) && !eq(F, I4) && !eq(H, I5)) || eq(E, G) || eq(E, C1));\n"
    "  bool edge = e < i && rule;\n"
    "  bool shallow = edge && 2.0 * df(F, G) <= df(H, C1) && ne(E, G) && ne(D, G);\n"
    "  bool steep = edge && df(F, G) >= 2.0 * df(H, C1) && ne(E, C1) && ne(B, C1);\n"
    "  vec3 nc = df(E, F) <= df(E, H) ? F : H;\n"
    "  float aa = max(max(fwidth(p.x), fwidth(p.y)), 1e-4);\n"
    "  float w = 0.0;\n"
    "  if (edge) w = smoothstep(1.5 - aa, 1.5 + aa, f.x + f.y);\n"
    "  if (shallow) w = max(w, smoothstep(1.0 - aa, 1.0 + aa, f.y + 0.5 * f.x));\n"
    "  if (steep) w = max(w, smoothstep(1.0 - aa, 1.0 + aa, f.x + 0.5 * f.y));\n"
    "  FragColor = vec4(mix(E, nc, w), 1.0);\n"
    "}\n";

static const char *Header() {
  return g_gles ? "#version 300 es\nprecision mediump float;\n#define SWZ rgba\n"
                : "#version 330 core\n#define SWZ rgba\n";
}

// Compiles one stage; prints the log to `out` with `fmt` on failure.
static GLuint CompileStage(GLenum type, const char *body, FILE *out, const char *fmt, int log_max) {
  GLuint s = glCreateShader(type);
  // GL joins the two strings into one source; with no length array given, each must end in a zero
  // byte.
  const char *src[2] = {Header(), body};
  glShaderSource(s, 2, src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024];
    GLsizei n = 0;
    glGetShaderInfoLog(s, log_max, &n, log);
    // n is the length the driver reports. If it is zero or does not fit, the log becomes an empty
    // string instead of leftover stack bytes.
    log[n > 0 && n < (GLsizei)sizeof(log) ? n : 0] = 0;
    fprintf(out, fmt, log);
    glDeleteShader(s);
    // 0 is not a valid shader or program name, so callers can use it as "not available".
    return 0;
  }
  return s;
}

static GLuint LinkProgram(GLuint vs, GLuint fs, FILE *out, const char *fmt, int log_max) {
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024];
    GLsizei n = 0;
    glGetProgramInfoLog(p, log_max, &n, log);
    log[n > 0 && n < (GLsizei)sizeof(log) ? n : 0] = 0;
    fprintf(out, fmt, log);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

static GLuint BuildBasic(GLuint vs, const char *body) {
  GLuint fs = CompileStage(GL_FRAGMENT_SHADER, body, stdout, "%s\n", 511);
  if (!fs) return 0;
  GLuint p = LinkProgram(vs, fs, stdout, "%s\n", 511);
  // The linked program no longer needs the fragment shader. The vertex shader is shared by four
  // programs and stays with the caller.
  glDeleteShader(fs);
  return p;
}

// Like BuildBasic, but the log names the scaling filter and goes to stderr. A filter that fails
// stays 0, and EndDraw then picks a simpler program.
static GLuint BuildFilter(GLuint vs, const char *body) {
  GLuint fs = CompileStage(GL_FRAGMENT_SHADER, body, stderr, "[gl] scaling filter shader: %s\n", 1023);
  if (!fs) return 0;
  GLuint p = LinkProgram(vs, fs, stderr, "[gl] scaling filter program: %s\n", 1023);
  glDeleteShader(fs);
  return p;
}

// ---------------------------------------------------------------------------
// Table operations

// The Shader setting as the presenter last took it: a change (the settings
// menu, say) loads the new preset at the next frame.
static char s_loaded_shader[1024];

static void LoadShaderSetting(const OpenGLSettings &cfg) {
  const char *want = cfg.shader && cfg.shader[0] ? cfg.shader : "";
  if (!strcmp(want, s_loaded_shader)) return;
  // Noted before loading, so a preset that fails is tried once and not again at each frame until
  // the setting changes.
  snprintf(s_loaded_shader, sizeof(s_loaded_shader), "%s", want);
  if (!want[0]) {
    if (g_glsl_shader) GlslShader_Destroy(g_glsl_shader);
    g_glsl_shader = nullptr;
    return;
  }
  // The new preset replaces the running one only once it has loaded: a
  // refused preset leaves the picture as it was.
  GlslShader_SetGles(g_gles);
  // Both settings are handed over before the preset is created, so that they are in place while it
  // loads.
  GlslShader_SetLinearFiltering(cfg.linear_filtering);
  GlslShader *next = GlslShader_CreateFromFile(want);
  if (!next) {
    fprintf(stderr, "[gl] shader preset '%s' failed to load; %s\n", want,
            g_glsl_shader ? "the preset loaded before stays" : "plain presentation");
    return;
  }
  if (g_glsl_shader) GlslShader_Destroy(g_glsl_shader);
  g_glsl_shader = next;
}

// Returns false when the context or its entry points are missing, which leaves the caller free to
// try OpenGLRenderer_FallbackToGles and call again. A desktop context below 3.3 ends the program
// instead.
bool OpenGLRenderer_Init(SDL_Window *window) {
  s_window = window;
  s_context = SDL_GL_CreateContext(window);
  if (!s_context) {
    fprintf(stderr, "[gl] cannot create an OpenGL%s context: %s\n", g_gles ? " ES 3.0" : " 3.3", SDL_GetError());
    return false;
  }
  SDL_GL_MakeCurrent(window, s_context);
  int interval = g_vsync_override;
  const OpenGLSettings cfg = Settings();
  // An explicit vsync choice wins; otherwise vsync is on unless the frame delay is disabled.
  if (interval < 0) interval = cfg.disable_frame_delay ? 0 : 1;
  SDL_GL_SetSwapInterval(interval);
  // Runs after the context is current, and before the first call through the loaded entry points.
  if (!zgl_load()) {
    fprintf(stderr, "[gl] OpenGL entry points missing\n");
    SDL_GL_DestroyContext(s_context);
    s_context = nullptr;
    return false;
  }
  const char *version = (const char *)glGetString(GL_VERSION);
  const char *renderer = (const char *)glGetString(GL_RENDERER);
  fprintf(stderr, "[gl] context: %s (%s)\n", version ? version : "?", renderer ? renderer : "?");
  if (!g_gles) {
    int major = 0, minor = 0;
    // Reads the two leading numbers: "4.6.0" passes as 4 and 6, "3.2" does not. ES is left out
    // because its version string begins with words, not digits.
    if (!version || sscanf(version, "%d.%d", &major, &minor) != 2 || major < 3 || (major == 3 && minor < 3))
      Die("You need OpenGL 3.3");
  }

  glGenTextures(1, &g_texture.gl_texture);
  // Size zero makes the first EndDraw allocate the texture, because no real frame size can equal
  // it.
  g_texture.width = g_texture.height = 0;
  g_screenshot_flash_start_time = -1;  // a new context starts without a flash

  // Four corners of five floats each, x y z and then u v, hence the stride of 20 bytes and the
  // offset of 12 for u v. The order top left, bottom left, top right, bottom right suits a
  // triangle strip. v is 0 at the top because the host's first row is the top one.
  static const float kQuad[20] = {-1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
  glGenVertexArrays(1, &g_VAO);
  glGenBuffers(1, &s_vbo);
  glBindVertexArray(g_VAO);
  glBindBuffer(GL_ARRAY_BUFFER, s_vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, (const void *)0);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, (const void *)12);
  glEnableVertexAttribArray(1);
  // The vertex array has already recorded the buffer for both attributes, so unbinding it here
  // does not disturb drawing.
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  GLuint vs = CompileStage(GL_VERTEX_SHADER, kVertexBody, stdout, "%s\n", 511);
  // Without a vertex shader all four programs stay as they were, and their locations are not
  // looked up for a program that is 0.
  if (vs) {
    g_program = BuildBasic(vs, kPlainBody);
    g_flash_program = BuildBasic(vs, kFlashBody);
    g_sharp_program = BuildFilter(vs, kSharpBody);
    g_smooth_program = BuildFilter(vs, kSmoothBody);
    glDeleteShader(vs);
  }
  if (g_program) s_plain_tex_loc = glGetUniformLocation(g_program, "texture1");
  if (g_flash_program) s_flash_color_loc = glGetUniformLocation(g_flash_program, "color");
  if (g_sharp_program) {
    s_sharp_tex_loc = glGetUniformLocation(g_sharp_program, "texture1");
    s_sharp_src_loc = glGetUniformLocation(g_sharp_program, "uSrc");
  }
  if (g_smooth_program) {
    s_smooth_tex_loc = glGetUniformLocation(g_smooth_program, "texture1");
    s_smooth_src_loc = glGetUniformLocation(g_smooth_program, "uSrc");
  }

  if (g_glsl_shader) {  // a second Init after the ES retry
    GlslShader_Free(g_glsl_shader, false);
    g_glsl_shader = nullptr;
  }
  // Forget the last name; otherwise LoadShaderSetting would take the same preset as already loaded
  // and the new context would run without it.
  s_loaded_shader[0] = 0;
  LoadShaderSetting(cfg);
  return true;
}

void OpenGLRenderer_Destroy(void) {}

void OpenGLRenderer_GetOutputSize(int *width, int *height) {
  // 0 x 0 stands for an unknown size. PresentComputeRect turns it into a 1 x 1 rectangle, and the
  // screenshot writers return without a file.
  if (!s_window || !SDL_GetWindowSizeInPixels(s_window, width, height)) *width = *height = 0;
}

// Lends the caller a pixel buffer of four bytes per pixel. The pointer is good until a later call
// needs more room, and old pixels are not carried over to a grown buffer.
void OpenGLRenderer_BeginDraw(int width, int height, uint8_t **pixels, int *pitch) {
  // Multiplied in 64 bits, and a negative side counts as 0, so the product cannot overflow.
  uint64_t need = (uint64_t)(width > 0 ? width : 0) * (uint64_t)(height > 0 ? height : 0);
  if (need > s_screen_capacity || !g_screen_buffer) {
    free(g_screen_buffer);
    g_screen_buffer = (uint32_t *)malloc(need ? need * 4 : 4);
    // After a failed allocation the capacity is 0 and the caller receives a null pointer. EndDraw
    // then skips the upload, and the next BeginDraw tries again.
    s_screen_capacity = g_screen_buffer ? need : 0;
  }
  g_draw_width = width;
  g_draw_height = height;
  *pixels = (uint8_t *)g_screen_buffer;
  *pitch = width * 4;
}

// Fits a w x h picture into a D x C window, centred and in proportion. rect receives x, y, width
// and height.
void PresentComputeRect(int w, int h, int D, int C, bool ignore_aspect, int display_aspect, int square_pixels,
                        int rect[4]) {
  // These cases fill the whole window: the aspect ratio is ignored while square_pixels is 0,
  // square_pixels is 2, or a size is not positive. Width and height are kept at 1 or more.
  if ((ignore_aspect && square_pixels == 0) || square_pixels == 2 || w <= 0 || h <= 0 || D <= 0 || C <= 0) {
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = D > 1 ? D : 1;
    rect[3] = C > 1 ? C : 1;
    return;
  }
  // Selects the pixel shape as width to height: 0 is 7:6, 1 is 1:1, 2 is 7:8. A nonzero
  // square_pixels overrides the setting, and a setting out of range counts as 0.
  int entry = square_pixels ? 1 : (display_aspect >= 0 && display_aspect <= 2 ? display_aspect : 0);
  static const double kNum[3] = {7, 1, 7}, kDen[3] = {6, 1, 8};
  double J = (double)w * kNum[entry] / kDen[entry];
  // The smaller scale makes both sides fit. For 256 x 224 at 7:6 in 1920 x 1080, J is 298.67 and
  // the scales are 6.43 and 4.82; the second gives W = 1440 and leaves a gap of 480, so 240 on
  // each side.
  double s = fmin((double)D / J, (double)C / (double)h);
  int W = (int)(J * s + 0.5);
  int gap = D - W;
  // A gap no wider than one source pixel on screen is closed by stretching. If that window were
  // 1446 wide, the gap would be 6 and the limit ceil(1446 / 256) = 6, so the picture would take
  // the full width.
  if (gap > 0 && gap <= (int)ceil((double)D / (double)w)) {
    rect[0] = 0;
    rect[2] = D;
  } else {
    rect[0] = gap / 2;
    rect[2] = W;
  }
  int H = (int)((double)h * s + 0.5);
  // The same rule for the height: a thin bar is stretched away, a larger one is split between top
  // and bottom.
  int vgap = C - H;
  if (vgap > 0 && vgap <= (int)ceil((double)C / (double)h)) {
    rect[1] = 0;
    rect[3] = C;
  } else {
    rect[1] = vgap / 2;
    rect[3] = H;
  }
}

static void SaveBmpScreenshot(int W, int H);
static void EnvironmentScreenshot(int W, int H);

// Presents the buffer filled since BeginDraw: places and uploads it, draws it with the preset or a
// built-in program, takes due screenshots, adds the flash and swaps. The order matters, as both
// screenshots must read the picture before the flash covers it and before the swap gives the back
// buffer away.
void OpenGLRenderer_EndDraw(void) {
  int W = 0, H = 0;
  OpenGLRenderer_GetOutputSize(&W, &H);
  const OpenGLSettings cfg = Settings();
  int vp[4];
  PresentComputeRect(g_draw_width, g_draw_height, W, H, cfg.ignore_aspect_ratio, cfg.display_aspect, SquarePixels(),
                     vp);
  memcpy(s_last_viewport, vp, sizeof(vp));

  glBindTexture(GL_TEXTURE_2D, g_texture.gl_texture);
  // On ES the word 0xFF102030 lies in memory as 30 20 10 FF on a little-endian machine, so the
  // texture's red channel holds the blue value 0x30. Reading red from the blue channel returns
  // 0x10.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, g_gles ? GL_BLUE : GL_RED);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, g_gles ? GL_RED : GL_BLUE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  if (g_screen_buffer && g_draw_width > 0 && g_draw_height > 0) {
    GLenum fmt = g_gles ? GL_RGBA : GL_BGRA;
    // The packed type reads each pixel as a whole 32-bit word with alpha in the top byte, which is
    // the host's layout.
    GLenum type = g_gles ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT_8_8_8_8_REV;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // With an unchanged size the texture's storage is reused; a new size allocates it again and
    // records the size for the next comparison.
    if (g_texture.width == g_draw_width && g_texture.height == g_draw_height) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g_draw_width, g_draw_height, fmt, type, g_screen_buffer);
    } else {
      g_texture.width = (uint16_t)g_draw_width;
      g_texture.height = (uint16_t)g_draw_height;
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, g_draw_width, g_draw_height, 0, fmt, type, g_screen_buffer);
    }
  }
  glClearColor(0, 0, 0, 1);
  // Clearing is not bound by the viewport, so this also blackens the bars around the picture.
  glClear(GL_COLOR_BUFFER_BIT);

  LoadShaderSetting(cfg);
  // Passed on at each frame because the filtering setting can change while the preset's name stays
  // the same.
  GlslShader_SetLinearFiltering(cfg.linear_filtering);
  bool shaded = false;
  if (g_glsl_shader) {
    shaded = GlslShader_Render(g_glsl_shader, &g_texture, vp[0], vp[1], vp[2], vp[3]);
    if (shaded) {
      s_last_program = 3;
    } else {
      fprintf(stderr, "[gl] shader preset '%s' dropped; plain presentation\n", cfg.shader ? cfg.shader : "");
      // A preset that fails while drawing is given up, and the window is cleared of whatever it
      // had drawn. Its name stays in s_loaded_shader, so it is not loaded again until the setting
      // changes.
      GlslShader_Destroy(g_glsl_shader);
      g_glsl_shader = nullptr;
      glClear(GL_COLOR_BUFFER_BIT);
    }
  }
  if (!shaded) {
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    int filter = PresentFilter();
    GLuint prog = g_program;
    int which = 0;
    // Smooth is for frames up to 640 wide: with filter 2, a 256-wide frame gets it and a 1024-wide
    // one gets sharp. A program that was not built is passed over in the same way, down to plain.
    if (filter == 2 && g_draw_width <= 640 && g_smooth_program) {
      prog = g_smooth_program;
      which = 2;
    } else if ((filter == 1 || filter == 2) && g_sharp_program) {
      prog = g_sharp_program;
      which = 1;
    }
    // Sharp needs linear filtering for its blend. For 256 pixels shown on 1024, one output pixel
    // is 0.25 source pixels: position 10.2 snaps to the centre 10.5, while 10.05 becomes 10.2 and
    // mixes 70% of pixel 10 with 30% of pixel 9. Smooth fetches its texels directly, so the filter
    // does not affect it.
    GLint tex_filter = which == 1 ? GL_LINEAR : which == 2 ? GL_NEAREST : cfg.linear_filtering ? GL_LINEAR : GL_NEAREST;
    glBindTexture(GL_TEXTURE_2D, g_texture.gl_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, tex_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, tex_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glUseProgram(prog);
    glActiveTexture(GL_TEXTURE0);
    if (which == 1) {
      glUniform1i(s_sharp_tex_loc, 0);
      // The shader multiplies the 0..1 coordinate by this size to get positions in source pixels.
      glUniform2f(s_sharp_src_loc, (float)g_draw_width, (float)g_draw_height);
    } else if (which == 2) {
      glUniform1i(s_smooth_tex_loc, 0);
      glUniform2f(s_smooth_src_loc, (float)g_draw_width, (float)g_draw_height);
    } else if (s_plain_tex_loc >= 0) {
      glUniform1i(s_plain_tex_loc, 0);
    }
    glBindVertexArray(g_VAO);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    s_last_program = which;
  }

  EnvironmentScreenshot(W, H);
  if (g_want_screenshot) {
    // Cleared before saving, so a screenshot that fails is not tried again at the next frame.
    g_want_screenshot = false;
    SaveBmpScreenshot(W, H);
  }
  if (g_screenshot_flash_start_time >= 0) {
    // The flash covers the entire window, bars included, not just the picture.
    glViewport(0, 0, W, H);
    double t = NowSeconds() - g_screenshot_flash_start_time;
    if (t >= 0.15) {
      g_screenshot_flash_start_time = -1;
    } else if (g_flash_program) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glUseProgram(g_flash_program);
      // White that fades from half opaque to nothing in 0.15 s: after 0.075 s the alpha is 0.25.
      glUniform4f(s_flash_color_loc, 1, 1, 1, (float)((1.0 - t / 0.15) * 0.5));
      glBindVertexArray(g_VAO);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      // Blending is switched off again so the next frame's picture does not mix with the cleared
      // background.
      glDisable(GL_BLEND);
    }
  }
  glUseProgram(0);
  if (s_swap)
    SDL_GL_SwapWindow(s_window);
  else
    glFinish();
}

// ---------------------------------------------------------------------------
// Screenshots

static void Put16(uint8_t *p, uint32_t v) {
  // Low byte first, as BMP stores its numbers; Put32 builds on it, so 54 becomes 36 00 00 00 in
  // hexadecimal.
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static void Put32(uint8_t *p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Saves the frame just drawn. glReadPixels delivers rows from the bottom up, which is also the
// order of a BMP with a positive height, so the pixels go to the file without being flipped.
static void SaveBmpScreenshot(int W, int H) {
  if (W <= 0 || H <= 0) return;
  size_t bytes = (size_t)W * (size_t)H * 4;
  uint8_t *pix = (uint8_t *)malloc(bytes);
  if (!pix) return;
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // ES guarantees RGBA for reading but not BGRA, so red and blue are exchanged by hand to match
  // the file's order.
  if (g_gles) {
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pix);
    for (size_t i = 0; i < bytes; i += 4) {
      uint8_t t = pix[i];
      pix[i] = pix[i + 2];
      pix[i + 2] = t;
    }
  } else {
    glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, pix);
  }
  // The result is not checked: the folder normally exists already, and if it cannot be made,
  // opening the file below fails and is reported.
  mkdir(s_screenshot_dir, 0755);
  time_t now = time(nullptr);
  struct tm tmv;
  int Y = 1900, Mo = 0, D = 0, h = 0, mi = 0, se = 0;
  if (localtime_r(&now, &tmv)) {
    Y = tmv.tm_year + 1900;
    Mo = tmv.tm_mon + 1;
    D = tmv.tm_mday;
    h = tmv.tm_hour;
    mi = tmv.tm_min;
    se = tmv.tm_sec;
  }
  // Several shots in one second get a counter so none replaces another.
  char path[640];
  FILE *f = nullptr;
  for (int n = 0; n < 1000 && !f; n++) {
    if (n == 0)
      snprintf(path, sizeof(path), "%s/screenshot_%04d%02d%02d_%02d%02d%02d.bmp", s_screenshot_dir, Y, Mo, D, h, mi, se);
    else
      snprintf(path, sizeof(path), "%s/screenshot_%04d%02d%02d_%02d%02d%02d_%d.bmp", s_screenshot_dir, Y, Mo, D, h,
               mi, se, n);
    f = OpenOutputFile(path, true);
    // Only a name already taken is worth another number. Other errors would hit the next name too,
    // so the loop ends and the message shows the path that failed.
    if (!f && errno != EEXIST) break;
  }
  if (!f) {
    fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
    free(pix);
    return;
  }
  // The 14-byte file header and the 40-byte info header make 54, which is also where the pixels
  // start. Fields not set stay zero, among them the compression field, meaning uncompressed. An
  // 800 x 600 shot has 1920000 pixel bytes and a file size of 1920054.
  uint8_t hdr[54] = {'B', 'M'};
  Put32(hdr + 2, (uint32_t)(54 + bytes));
  Put32(hdr + 10, 54);
  Put32(hdr + 14, 40);
  Put32(hdr + 18, (uint32_t)W);
  Put32(hdr + 22, (uint32_t)H);
  Put16(hdr + 26, 1);
  Put16(hdr + 28, 32);
  Put32(hdr + 34, (uint32_t)bytes);
  bool ok = fwrite(hdr, 1, 54, f) == 54 && fwrite(pix, 1, bytes, f) == bytes;
  // fclose runs even after a failed write, and its own result counts because buffered data may
  // reach the disk only then.
  ok = (fclose(f) == 0) && ok;
  free(pix);
  if (!ok) {
    fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
    return;
  }
  snprintf(s_last_screenshot, sizeof(s_last_screenshot), "%s", path);
  printf("Screenshot saved: %s\n", path);
  // The flash and the remembered path follow a complete file, so both tell the user or a test that
  // the shot was saved.
  g_screenshot_flash_start_time = NowSeconds();
}

// Writes the frame as a binary PPM, which has three bytes per pixel and no alpha.
static void WritePpm(const char *path, int W, int H) {
  if (W <= 0 || H <= 0) return;
  size_t bytes = (size_t)W * (size_t)H * 4;
  uint8_t *pix = (uint8_t *)malloc(bytes);
  if (!pix) return;
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pix);
  FILE *f = OpenOutputFile(path, false);
  if (!f) {
    free(pix);
    return;
  }
  fprintf(f, "P6\n%d %d\n255\n", W, H);
  uint8_t *row = (uint8_t *)malloc((size_t)W * 3);
  if (row) {
    // PPM starts with the top row while glReadPixels starts with the bottom one, so the rows are
    // written in reverse.
    for (int y = H - 1; y >= 0; y--) {
      const uint8_t *s = pix + (size_t)y * W * 4;
      for (int x = 0; x < W; x++) memcpy(row + x * 3, s + x * 4, 3);
      fwrite(row, 1, (size_t)W * 3, f);
    }
    free(row);
  }
  fclose(f);
  free(pix);
  fprintf(stderr, "[gl] screenshot %dx%d -> %s (frame %d)\n", W, H, path, FrameCounter());
}

// Reads the trigger file when it is a regular file of ours (not a link) and
// returns the path it names; false when there is nothing to act on.
static bool ReadTrigger(const char *trigger, char *out, size_t out_size) {
  struct stat st;
  // lstat describes a link itself rather than its target, so a link fails the regular-file test
  // below.
  if (lstat(trigger, &st) != 0) return false;
  // A hard link (a second name for some other file of ours) is refused too.
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink > 1) {
    if (!s_trigger_warned)
      fprintf(stderr, "[gl] ignoring screenshot trigger '%s': not a regular file of this user with one name\n",
              trigger);
    // The trigger is looked at in each frame, so the message is given once and not sixty times a
    // second.
    s_trigger_warned = true;
    return false;
  }
  int fd = open(trigger, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat fst;
  // The name may point to another file by the time it is opened. Comparing device and inode on the
  // open descriptor shows that it is still the file examined above.
  if (fstat(fd, &fst) != 0 || fst.st_ino != st.st_ino || fst.st_dev != st.st_dev || fst.st_uid != geteuid() ||
      fst.st_nlink > 1) {
    close(fd);
    return false;
  }
  // Leaves room for the terminator: a buffer of 1024 takes at most 1023 bytes.
  size_t cap = out_size - 1 < 1023 ? out_size - 1 : 1023;
  ssize_t n = read(fd, out, cap);
  close(fd);
  if (n < 0) n = 0;
  out[n] = 0;
  // Removing the file makes one trigger produce one picture. This happens even if it was empty,
  // which is why the caller tests the path again.
  unlink(trigger);
  while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == ' ')) out[--n] = 0;
  return true;
}

static void EnvironmentScreenshot(int W, int H) {
  const char *trigger = HostGetenv("GL_SCREENSHOT_TRIGGER");
  // While a trigger name is set, the single-shot variables below are not looked at.
  if (trigger && *trigger) {
    char path[1024];
    if (ReadTrigger(trigger, path, sizeof(path)) && path[0]) WritePpm(path, W, H);
    return;
  }
  if (s_env_screenshot_done) return;
  const char *path = HostGetenv("GL_SCREENSHOT");
  if (!path || !*path) {
    // With no path set there is nothing to wait for, so later frames return early without asking
    // the environment.
    s_env_screenshot_done = true;
    return;
  }
  const char *frame = HostGetenv("GL_SCREENSHOT_FRAME");
  // Waits until the counter has reached the given number; without the variable the first frame is
  // taken.
  if (frame && FrameCounter() < atoi(frame)) return;
  // Set before writing, so a file that cannot be written is not tried again at each frame.
  s_env_screenshot_done = true;
  WritePpm(path, W, H);
}

// ---------------------------------------------------------------------------
// Inspection

bool OpenGLRenderer_IsGles(void) { return g_gles; }
int OpenGLRenderer_LastProgram(void) { return s_last_program; }
void OpenGLRenderer_LastViewport(int rect[4]) { memcpy(rect, s_last_viewport, sizeof(s_last_viewport)); }
// With swapping off, EndDraw calls glFinish instead, which waits until the drawing is done.
void OpenGLRenderer_SetSwapForBench(bool swap) { s_swap = swap; }
void OpenGLRenderer_SetScreenshotDir(const char *dir) { snprintf(s_screenshot_dir, sizeof(s_screenshot_dir), "%s", dir); }
const char *OpenGLRenderer_LastScreenshotPath(void) { return s_last_screenshot; }
// Arms the single shot again, so the next EndDraw reads its variables anew.
void OpenGLRenderer_ResetEnvScreenshot(void) { s_env_screenshot_done = false; }
// Stays true until an EndDraw finds the 0.15 s over, as the clock is not consulted here.
bool OpenGLRenderer_FlashActive(void) { return g_screenshot_flash_start_time >= 0; }

// NULL brings back SDL's performance counter.
void OpenGLRenderer_SetClock(double (*now_seconds)(void)) {
  s_now_seconds = now_seconds ? now_seconds : SdlSeconds;
}
