/*
 * Joins the driver's renderer and version strings into one line, putting "?" where glGetString
 * returns null.
 */
#include "render/GlContext.h"

#include <epoxy/gl.h>

namespace orvane::render {

std::string GlContext::Description() const {
  auto text = [](GLenum name) {
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return std::string(s ? s : "?");
  };
  return text(GL_RENDERER) + ", OpenGL " + text(GL_VERSION);
}

}  // namespace orvane::render
