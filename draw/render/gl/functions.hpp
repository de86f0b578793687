#pragma once

// The OpenGL entry points the back end calls, resolved once per process: the first back end
// that starts fills `FUNCTIONS`, later ones (after a back-end switch) find it filled. Every call
// of the back end goes through the table.

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <atomic>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace draw::render::gl {

// name, return type, parameters; in the order they are resolved.
#define QUILLMERE_GL_FUNCTIONS(X)                                                              \
    X(glEnable, void, (GLenum))                                                                \
    X(glDisable, void, (GLenum))                                                               \
    X(glGetIntegerv, void, (GLenum, GLint*))                                                   \
    X(glViewport, void, (GLint, GLint, GLsizei, GLsizei))                                      \
    X(glScissor, void, (GLint, GLint, GLsizei, GLsizei))                                       \
    X(glClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                \
    X(glClear, void, (GLbitfield))                                                             \
    X(glBlendFuncSeparate, void, (GLenum, GLenum, GLenum, GLenum))                             \
    X(glReadPixels, void, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))             \
    X(glGenTextures, void, (GLsizei, GLuint*))                                                 \
    X(glDeleteTextures, void, (GLsizei, const GLuint*))                                        \
    X(glBindTexture, void, (GLenum, GLuint))                                                   \
    X(glActiveTexture, void, (GLenum))                                                         \
    X(glTexParameteri, void, (GLenum, GLenum, GLint))                                          \
    X(glTexImage2D, void,                                                                      \
      (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))            \
    X(glTexSubImage2D, void,                                                                   \
      (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))            \
    X(glGenBuffers, void, (GLsizei, GLuint*))                                                  \
    X(glBindBuffer, void, (GLenum, GLuint))                                                    \
    X(glBufferData, void, (GLenum, GLsizeiptr, const void*, GLenum))                           \
    X(glBufferSubData, void, (GLenum, GLintptr, GLsizeiptr, const void*))                      \
    X(glEnableVertexAttribArray, void, (GLuint))                                               \
    X(glDisableVertexAttribArray, void, (GLuint))                                              \
    X(glVertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))   \
    X(glDrawArrays, void, (GLenum, GLint, GLsizei))                                            \
    X(glDrawElements, void, (GLenum, GLsizei, GLenum, const void*))                            \
    X(glCreateShader, GLuint, (GLenum))                                                        \
    X(glShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*))             \
    X(glCompileShader, void, (GLuint))                                                         \
    X(glGetShaderiv, void, (GLuint, GLenum, GLint*))                                           \
    X(glGetShaderInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                          \
    X(glCreateProgram, GLuint, ())                                                             \
    X(glAttachShader, void, (GLuint, GLuint))                                                  \
    X(glBindAttribLocation, void, (GLuint, GLuint, const GLchar*))                             \
    X(glLinkProgram, void, (GLuint))                                                           \
    X(glGetProgramiv, void, (GLuint, GLenum, GLint*))                                          \
    X(glGetProgramInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                         \
    X(glUseProgram, void, (GLuint))                                                            \
    X(glGetUniformLocation, GLint, (GLuint, const GLchar*))                                    \
    X(glUniform1i, void, (GLint, GLint))                                                       \
    X(glUniform2f, void, (GLint, GLfloat, GLfloat))                                            \
    X(glGenFramebuffersEXT, void, (GLsizei, GLuint*))                                          \
    X(glDeleteFramebuffersEXT, void, (GLsizei, const GLuint*))                                 \
    X(glBindFramebufferEXT, void, (GLenum, GLuint))                                            \
    X(glFramebufferTexture2DEXT, void, (GLenum, GLenum, GLenum, GLuint, GLint))                \
    X(glCheckFramebufferStatusEXT, GLenum, (GLenum))                                           \
    X(glBlitFramebufferEXT, void,                                                              \
      (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))            \
    X(glGetError, GLenum, ())

struct Functions {
#define QUILLMERE_GL_MEMBER(name, result, parameters) result(*name) parameters = nullptr;
    QUILLMERE_GL_FUNCTIONS(QUILLMERE_GL_MEMBER)
#undef QUILLMERE_GL_MEMBER

    // Finds every entry through `lookup` (which applies the "EXT" fallback); the first that is
    // missing stops it with "OpenGL has no " and its name.
    [[nodiscard]] static std::expected<Functions, std::string> resolve(
        const std::function<void*(const char*)>& lookup);
};

// The process-wide table, filled once.
class FunctionCell {
  public:
    bool filled() const { return table_.load(std::memory_order_acquire) != nullptr; }
    // Fills the cell when it is empty (the first fill wins); false when resolving failed, with
    // the failure's text.
    [[nodiscard]] std::expected<void, std::string> fill(
        const std::function<void*(const char*)>& lookup);
    // The table; a call before it is filled is a program error ("OpenGL is loaded").
    const Functions& get() const;
    // How many times a fill resolved the entry points.
    int resolutions() const { return resolutions_.load(); }

  private:
    std::mutex fill_;
    std::optional<Functions> storage_;
    std::atomic<const Functions*> table_{nullptr};
    std::atomic<int> resolutions_{0};
};

extern FunctionCell FUNCTIONS;

// The table, as every OpenGL call of the back end reaches it.
inline const Functions& gl() {
    return FUNCTIONS.get();
}

// `name` through `find`, then without a trailing "EXT" (the core function of the extension);
// nullptr when neither is found.
void* address(const std::function<void*(const char*)>& find, const char* name);

}  // namespace draw::render::gl
