#pragma once
// A linked GLSL program with its uniform locations looked up by name.
#include <epoxy/gl.h>

#include <string>

namespace orvane::render {

class GlProgram {
 public:
  GlProgram() = default;
  // Compiles and links; throws GlError with the compiler's log.
  GlProgram(const char* vertexSource, const char* fragmentSource);
  ~GlProgram();
  GlProgram(GlProgram&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  GlProgram& operator=(GlProgram&& other) noexcept;
  GlProgram(const GlProgram&) = delete;
  GlProgram& operator=(const GlProgram&) = delete;

  GLuint Id() const { return id_; }
  GLint Uniform(const char* name) const { return glGetUniformLocation(id_, name); }
  void Use() const { glUseProgram(id_); }

 private:
  GLuint id_ = 0;
};

}  // namespace orvane::render
