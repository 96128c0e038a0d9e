/*
 * Compiles a vertex and a fragment source, links them into one program and owns its name, turning
 * a failed step into a GlError with the driver's log.
 */
#include "render/GlProgram.h"

#include <utility>

#include "render/GlContext.h"

namespace orvane::render {
namespace {

GLuint Compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    throw GlError(std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log);
  }
  return shader;
}

}  // namespace

GlProgram::GlProgram(const char* vertexSource, const char* fragmentSource) {
  GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource);
  GLuint fs = 0;
  try {
    fs = Compile(GL_FRAGMENT_SHADER, fragmentSource);
  } catch (...) {
    glDeleteShader(vs);
    throw;
  }
  id_ = glCreateProgram();
  glAttachShader(id_, vs);
  glAttachShader(id_, fs);
  glLinkProgram(id_);
  // Deletion of an attached shader waits until the program goes, so the linked program is
  // unaffected.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(id_, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    glGetProgramInfoLog(id_, sizeof log, nullptr, log);
    // The destructor does not run when a constructor throws, so the program is freed here.
    glDeleteProgram(id_);
    id_ = 0;
    throw GlError(std::string("program link: ") + log);
  }
}

GlProgram::~GlProgram() {
  if (id_) glDeleteProgram(id_);
}

GlProgram& GlProgram::operator=(GlProgram&& other) noexcept {
  // The old program moves to `other`, whose destructor deletes it.
  std::swap(id_, other.id_);
  return *this;
}

}  // namespace orvane::render
