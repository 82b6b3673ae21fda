// OpenGL entry points for the presenter and the shader presets.
//
// The program links against GLVND but never calls GL directly from the
// presenter: every function is looked up by name through
// SDL_GL_GetProcAddress once a context exists, so the same code serves a
// desktop 3.3 core context and an OpenGL ES 3.0 context.  Each entry point is
// a pointer named zgl_<Name>; the macros below let the code keep the usual
// glName spelling.
#pragma once

#include <SDL3/SDL_opengl.h>

// X(return type, name without the gl prefix, parameter list)
#define ZGL_FUNCTIONS(X)                                                                   \
  X(void, ActiveTexture, (GLenum texture))                                                 \
  X(void, AttachShader, (GLuint program, GLuint shader))                                   \
  X(void, BindBuffer, (GLenum target, GLuint buffer))                                      \
  X(void, BindFramebuffer, (GLenum target, GLuint framebuffer))                            \
  X(void, BindTexture, (GLenum target, GLuint texture))                                    \
  X(void, BindVertexArray, (GLuint array))                                                 \
  X(void, BlendFunc, (GLenum sfactor, GLenum dfactor))                                     \
  X(void, BufferData, (GLenum target, GLsizeiptr size, const void *data, GLenum usage))    \
  X(GLenum, CheckFramebufferStatus, (GLenum target))                                       \
  X(void, Clear, (GLbitfield mask))                                                        \
  X(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                        \
  X(void, CompileShader, (GLuint shader))                                                  \
  X(GLuint, CreateProgram, (void))                                                         \
  X(GLuint, CreateShader, (GLenum type))                                                   \
  X(void, DeleteBuffers, (GLsizei n, const GLuint *buffers))                               \
  X(void, DeleteFramebuffers, (GLsizei n, const GLuint *framebuffers))                     \
  X(void, DeleteProgram, (GLuint program))                                                 \
  X(void, DeleteShader, (GLuint shader))                                                   \
  X(void, DeleteTextures, (GLsizei n, const GLuint *textures))                             \
  X(void, DeleteVertexArrays, (GLsizei n, const GLuint *arrays))                           \
  X(void, Disable, (GLenum cap))                                                           \
  X(void, DisableVertexAttribArray, (GLuint index))                                        \
  X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))                           \
  X(void, Enable, (GLenum cap))                                                            \
  X(void, EnableVertexAttribArray, (GLuint index))                                         \
  X(void, Finish, (void))                                                                  \
  X(void, FramebufferTexture2D,                                                            \
    (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level))     \
  X(void, GenBuffers, (GLsizei n, GLuint *buffers))                                        \
  X(void, GenFramebuffers, (GLsizei n, GLuint *framebuffers))                              \
  X(void, GenTextures, (GLsizei n, GLuint *textures))                                      \
  X(void, GenVertexArrays, (GLsizei n, GLuint *arrays))                                    \
  X(void, GenerateMipmap, (GLenum target))                                                 \
  X(GLint, GetAttribLocation, (GLuint program, const GLchar *name))                        \
  X(GLenum, GetError, (void))                                                              \
  X(void, GetIntegerv, (GLenum pname, GLint *data))                                        \
  X(void, GetProgramInfoLog, (GLuint program, GLsizei max, GLsizei *len, GLchar *log))     \
  X(void, GetProgramiv, (GLuint program, GLenum pname, GLint *params))                     \
  X(void, GetShaderInfoLog, (GLuint shader, GLsizei max, GLsizei *len, GLchar *log))       \
  X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint *params))                       \
  X(const GLubyte *, GetString, (GLenum name))                                             \
  X(void, GetTexParameteriv, (GLenum target, GLenum pname, GLint *params))                 \
  X(GLint, GetUniformLocation, (GLuint program, const GLchar *name))                       \
  X(void, LinkProgram, (GLuint program))                                                   \
  X(void, PixelStorei, (GLenum pname, GLint param))                                        \
  X(void, ReadPixels,                                                                      \
    (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void *pixels))    \
  X(void, ShaderSource,                                                                    \
    (GLuint shader, GLsizei count, const GLchar *const *string, const GLint *length))      \
  X(void, TexImage2D,                                                                      \
    (GLenum target, GLint level, GLint internalformat, GLsizei w, GLsizei h, GLint border, \
     GLenum format, GLenum type, const void *pixels))                                      \
  X(void, TexParameteri, (GLenum target, GLenum pname, GLint param))                       \
  X(void, TexSubImage2D,                                                                   \
    (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,    \
     GLenum type, const void *pixels))                                                     \
  X(void, Uniform1f, (GLint location, GLfloat v0))                                         \
  X(void, Uniform1i, (GLint location, GLint v0))                                           \
  X(void, Uniform2f, (GLint location, GLfloat v0, GLfloat v1))                             \
  X(void, Uniform2fv, (GLint location, GLsizei count, const GLfloat *value))               \
  X(void, Uniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3))     \
  X(void, UniformMatrix4fv,                                                                \
    (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value))            \
  X(void, UseProgram, (GLuint program))                                                    \
  X(void, VertexAttribPointer,                                                             \
    (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,          \
     const void *pointer))                                                                 \
  X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h))

// Expands one table row into two declarations, a function pointer type and an extern pointer of
// that type. The ActiveTexture row gives zgl_pfn_ActiveTexture and zgl_ActiveTexture. APIENTRY
// puts the platform's GL calling convention into the type; on 32-bit Windows a call through a
// pointer with the wrong convention would corrupt the stack. The parameter list is pasted in as it
// stands, so each row must keep its own parentheses.
#define ZGL_DECLARE(ret, name, args)      \
  typedef ret(APIENTRY *zgl_pfn_##name) args; \
  extern zgl_pfn_##name zgl_##name;
// Storage for these pointers is in gl_loader.cpp, which expands the same table once to define them
// as null and once to fill them. A row added or removed therefore changes declaration, definition
// and lookup together. Until zgl_load has run with a current context, a call through one of these
// names jumps through a null pointer.
ZGL_FUNCTIONS(ZGL_DECLARE)
#undef ZGL_DECLARE

// Resolves every entry point with the current context. Returns 1 when all
// were found, 0 otherwise (the names that are missing are printed).
int zgl_load(void);

// From here on the usual GL spelling is replaced by the pointer's name. The block must stay below
// the include of SDL_opengl.h, because macros defined earlier would rename that header's own
// declarations. The table is not affected, since its names lack the gl prefix. A new function
// needs a row in the table and a macro here: without the macro, the plain name means whatever the
// GL header declares and goes past the loaded pointer.
#define glActiveTexture zgl_ActiveTexture
#define glAttachShader zgl_AttachShader
#define glBindBuffer zgl_BindBuffer
// Name 0 is the window system's framebuffer, but the presenter may have another one bound. The
// shader renderer therefore queries the binding first and returns to that value rather than to 0.
#define glBindFramebuffer zgl_BindFramebuffer
#define glBindTexture zgl_BindTexture
// A desktop core context accepts attribute setup and draws only while a vertex array object is
// bound. The shader renderer binds none itself, so its caller must have one bound.
#define glBindVertexArray zgl_BindVertexArray
#define glBlendFunc zgl_BlendFunc
#define glBufferData zgl_BufferData
#define glClear zgl_Clear
#define glClearColor zgl_ClearColor
#define glCompileShader zgl_CompileShader
#define glCreateProgram zgl_CreateProgram
#define glCreateShader zgl_CreateShader
#define glDeleteBuffers zgl_DeleteBuffers
#define glDeleteFramebuffers zgl_DeleteFramebuffers
#define glDeleteProgram zgl_DeleteProgram
// Deleting a shader that is attached to a program only marks it; GL frees it when the program goes
// away. The pass compiler relies on this to drop its handle right after attaching.
#define glDeleteShader zgl_DeleteShader
#define glDeleteTextures zgl_DeleteTextures
#define glDeleteVertexArrays zgl_DeleteVertexArrays
#define glDisable zgl_Disable
#define glDisableVertexAttribArray zgl_DisableVertexAttribArray
#define glDrawArrays zgl_DrawArrays
#define glEnable zgl_Enable
#define glEnableVertexAttribArray zgl_EnableVertexAttribArray
#define glFinish zgl_Finish
#define glFramebufferTexture2D zgl_FramebufferTexture2D
// Reports an incomplete framebuffer through its return value and not through glGetError, so it
// needs a check of its own after an attachment changes.
#define glCheckFramebufferStatus zgl_CheckFramebufferStatus
#define glGenBuffers zgl_GenBuffers
#define glGenFramebuffers zgl_GenFramebuffers
// Generates names only. A texture has no storage until glTexImage2D defines it, which is why the
// shader renderer records the size it last defined for each pass.
#define glGenTextures zgl_GenTextures
#define glGenVertexArrays zgl_GenVertexArrays
#define glGenerateMipmap zgl_GenerateMipmap
// Returns -1 when the linked program has no active attribute of that name, also when the GLSL
// compiler dropped an attribute that had no effect. The same holds for glGetUniformLocation.
#define glGetAttribLocation zgl_GetAttribLocation
// GL keeps error flags until they are read, so a check after one call can report an older error.
// Read until GL_NO_ERROR before the call that is to be tested.
#define glGetError zgl_GetError
#define glGetIntegerv zgl_GetIntegerv
#define glGetProgramInfoLog zgl_GetProgramInfoLog
#define glGetProgramiv zgl_GetProgramiv
#define glGetShaderInfoLog zgl_GetShaderInfoLog
#define glGetShaderiv zgl_GetShaderiv
#define glGetString zgl_GetString
#define glGetTexParameteriv zgl_GetTexParameteriv
#define glGetUniformLocation zgl_GetUniformLocation
#define glLinkProgram zgl_LinkProgram
// Pixel store settings belong to the context and not to a texture, so a value set for one upload
// stays in force for later ones.
#define glPixelStorei zgl_PixelStorei
#define glReadPixels zgl_ReadPixels
#define glShaderSource zgl_ShaderSource
#define glTexImage2D zgl_TexImage2D
// Acts on the texture bound to the active unit, and the setting stays with that texture object
// until it is changed again.
#define glTexParameteri zgl_TexParameteri
#define glTexSubImage2D zgl_TexSubImage2D
#define glUniform1f zgl_Uniform1f
// Also sets sampler uniforms, which take the number of a texture unit and not a texture name.
#define glUniform1i zgl_Uniform1i
#define glUniform2f zgl_Uniform2f
#define glUniform2fv zgl_Uniform2fv
#define glUniform4f zgl_Uniform4f
#define glUniformMatrix4fv zgl_UniformMatrix4fv
// The glUniform calls write into the program that is current, so this has to come before them.
#define glUseProgram zgl_UseProgram
// With a buffer bound to GL_ARRAY_BUFFER the last argument is a byte offset into that buffer, and
// the attribute remembers the buffer bound at the time of the call.
#define glVertexAttribPointer zgl_VertexAttribPointer
#define glViewport zgl_Viewport
