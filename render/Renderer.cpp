/*
 * Draws a frame with OpenGL into an off-screen framebuffer, which can then be read back or copied
 * to a window. BeginFrame sets width_ and height_ and binds screen_; while they are 0 the later
 * frame calls do nothing. RenderCamera draws meshes into screen_, or into offscreen_ for a camera
 * with a target texture, whose pixels are loaded before and read back after. DrawScreenList does
 * not bind a framebuffer itself, so the calls that bind another one bind screen_ again before they
 * return.
 */
#include "render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Log.h"
#include "engine/graphics/RenderTexture.h"
#include "render/GlProgram.h"
#include "render/Shaders.h"

namespace orvane::render {
namespace {

constexpr GLbitfield kDepthBits = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

// Hands the recorded pass to the driver: a software rasteriser's threads draw it while this
// thread prepares the next pass (skinning vertices, uploading the next image).
void SubmitPass() { glFlush(); }

// The GL image a camera renders into for a target of `format`: deep enough for its values
// (above 1 and fractions finer than 1/255 in the float formats, 16 bits for R16).
GLint TargetImageFormat(TextureFormat format) {
  switch (format) {
    case TextureFormat::RGBAHalf: return GL_RGBA16F;
    case TextureFormat::RGBAFloat: return GL_RGBA32F;
    case TextureFormat::R16: return GL_RGBA16;
    default: return GL_RGBA8;
  }
}

// Formats whose bytes GL moves as they are stored; ARGB32 goes through RGBA32.
bool TransfersDirectly(TextureFormat format) { return format != TextureFormat::ARGB32; }

}  // namespace

// A framebuffer with a colour texture (RGBA8 unless a target needs more) and a depth-stencil
// attachment, resized on demand.
// Depth is always cleared together with stencil: clearing depth alone in a packed depth-stencil
// buffer makes the software rasteriser keep the stencil bits pixel by pixel, several times the
// cost of a plain fill.
struct Renderer::Target {
  // A framebuffer of 0 means that no GL names exist yet; Ensure creates all three together.
  GLuint framebuffer = 0, color = 0, depth = 0;
  int width = 0, height = 0;
  GLint colorFormat = 0;

  // GL ignores the name 0 on deletion, so a target that was never sized can be destroyed, such as
  // offscreen_ when no camera had a target texture.
  ~Target() {
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &color);
    glDeleteRenderbuffers(1, &depth);
  }
  // Reallocates only when size or format changes, and the new contents are undefined. The
  // framebuffer is bound only on the path that reallocates, so callers follow with BindTarget.
  void Ensure(int w, int h, GLint internalFormat = GL_RGBA8) {
    if (framebuffer && w == width && h == height && internalFormat == colorFormat) return;
    if (!framebuffer) {
      glGenFramebuffers(1, &framebuffer);
      glGenTextures(1, &color);
      glGenRenderbuffers(1, &depth);
    }
    glBindTexture(GL_TEXTURE_2D, color);
    // GL_RGBA and GL_UNSIGNED_BYTE describe client data, of which there is none here;
    // internalFormat alone decides the storage, so the float formats work with the same call.
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      throw GlError("framebuffer of " + std::to_string(w) + " x " + std::to_string(h) + " is incomplete");
    width = w;
    height = h;
    colorFormat = internalFormat;
  }
};

// The two shader programs and their uniform locations, looked up once. Building it needs a current
// context, so the Renderer constructor creates it after its version check.
struct Renderer::Programs {
  GlProgram mesh{shaders::kMeshVertex, shaders::kMeshFragment};
  GlProgram canvas{shaders::kScreenQuadVertex, shaders::kScreenQuadFragment};
  struct {
    GLint model, viewProjection, skinned, skin, color, mainTex, cutoff, lit, towardLight, lightColor, ambient,
        cameraPosition;
  } m{};
  GLint screen = -1, texture = -1, mode = -1;

  Programs() {
    const GLuint id = mesh.Id();
    // Filled by position: these lookups must stay in the order in which the fields of m are
    // declared, or values go to the wrong uniforms without any error.
    m = {glGetUniformLocation(id, "uModel"),      glGetUniformLocation(id, "uViewProjection"),
         glGetUniformLocation(id, "uSkinned"),    glGetUniformLocation(id, "uSkin"),
         glGetUniformLocation(id, "uColor"),      glGetUniformLocation(id, "uMainTex"),
         glGetUniformLocation(id, "uCutoff"),     glGetUniformLocation(id, "uLit"),
         glGetUniformLocation(id, "uTowardLight"), glGetUniformLocation(id, "uLightColor"),
         glGetUniformLocation(id, "uAmbient"),    glGetUniformLocation(id, "uCameraPosition")};
    screen = canvas.Uniform("uScreen");
    texture = canvas.Uniform("uTexture");
    mode = canvas.Uniform("uMode");
  }
};

// textures_ is declared before text_ in the class, so it is already built when it is passed on
// here.
Renderer::Renderer(GlContext& context) : context_(context), text_(std::make_unique<TextRenderer>(textures_)) {
  context_.MakeCurrent();
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Version 3.3 becomes 33 and passes, 3.2 becomes 32 and throws. The test comes before any shader
  // is compiled.
  if (major * 10 + minor < 33) {
    throw GlError("OpenGL 3.3 core needed, the context has " + std::to_string(major) + "." + std::to_string(minor));
  }
  programs_ = std::make_unique<Programs>();
  screen_ = std::make_unique<Target>();
  offscreen_ = std::make_unique<Target>();

  glGenBuffers(1, &skinBuffer_);
  glGenTextures(1, &skinTexture_);
  glGenVertexArrays(1, &quadVao_);
  glGenBuffers(1, &quadBuffer_);
  glBindVertexArray(quadVao_);
  glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
  // One vertex is 8 floats: position (2), uv (2), colour (4), at byte offsets 0, 8 and 16 of 32.
  // DrawScreenList writes its data in this order. The vertex array remembers quadBuffer_, so later
  // only the buffer's contents are replaced.
  constexpr GLsizei stride = 8 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(2 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(4 * sizeof(float)));
  glBindVertexArray(0);

  // Bound where a material has no texture, so sampling gives 1.
  const unsigned char white[4] = {255, 255, 255, 255};
  glGenTextures(1, &white_);
  glBindTexture(GL_TEXTURE_2D, white_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // The default minifying filter expects mipmaps; with a single level the texture would count as
  // incomplete and not sample as white.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// The members are destroyed after this body, so making the context current here also serves the GL
// objects that the programs and targets delete.
Renderer::~Renderer() {
  context_.MakeCurrent();
  glDeleteBuffers(1, &skinBuffer_);
  glDeleteTextures(1, &skinTexture_);
  glDeleteBuffers(1, &quadBuffer_);
  glDeleteVertexArrays(1, &quadVao_);
  glDeleteTextures(1, &white_);
}

void Renderer::BindTarget(const Target& target, int width, int height) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, width, height);
}

void Renderer::BeginFrame(int width, int height) {
  // Thrown before anything changes, so a refused size leaves the previous frame's state in place.
  if (width < 1 || height < 1 || width > Texture::MaxSize || height > Texture::MaxSize)
    throw std::invalid_argument("frame size " + std::to_string(width) + " x " + std::to_string(height));
  width_ = width;
  height_ = height;
  textures_.EndFrame();
  screen_->Ensure(width, height);
  BindTarget(*screen_, width, height);
  // glClear respects the scissor rectangle; with the test left on, only part of the frame would be
  // cleared.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | kDepthBits);
}

void Renderer::RenderCamera(const CameraView& view, std::span<const MeshDraw> draws) {
  if (width_ == 0) return;
  // Copied because a camera without a target gets the frame's size written into it before its
  // rectangle and projection are computed.
  CameraView camera = view;
  RenderTexture* target = camera.targetTexture;
  if (target && (target->Width() == 0 || target->Height() == 0)) return;
  if (target) {
    // All target cameras share offscreen_, so it is reallocated whenever one target differs from
    // the one before in size or image format.
    offscreen_->Ensure(target->Width(), target->Height(), TargetImageFormat(target->Format()));
    BindTarget(*offscreen_, target->Width(), target->Height());
    LoadTargetPixels(*target);
  } else {
    camera.screenWidth = width_;
    camera.screenHeight = height_;
  }

  // The edges are rounded, not the width, so neighbouring cameras meet without gap or overlap:
  // spans 0 to 50.5 and 50.5 to 101 become 0 to 51 and 51 to 101.
  const Rect r = camera.PixelRect();
  const int x0 = static_cast<int>(std::lround(r.x)), y0 = static_cast<int>(std::lround(r.y));
  const int x1 = static_cast<int>(std::lround(r.XMax())), y1 = static_cast<int>(std::lround(r.YMax()));
  // A rectangle that rounds to nothing skips clearing and drawing, but a target is still read back
  // below.
  if (x1 > x0 && y1 > y0) {
    glViewport(x0, y0, x1 - x0, y1 - y0);
    glScissor(x0, y0, x1 - x0, y1 - y0);
    // glClear ignores the viewport, so without the scissor this camera's clear would wipe what
    // others drew outside its rectangle.
    glEnable(GL_SCISSOR_TEST);
    if (view.clearMode != ClearMode::Nothing) {
      // Every mode but Nothing clears depth and stencil; only SolidColor adds the colour, so
      // otherwise the image below stays visible behind the meshes.
      GLbitfield bits = kDepthBits;
      if (view.clearMode == ClearMode::SolidColor) {
        glClearColor(view.backgroundColor.r, view.backgroundColor.g, view.backgroundColor.b, view.backgroundColor.a);
        bits |= GL_COLOR_BUFFER_BIT;
      }
      // glClear obeys the write masks, so they are opened first.
      glDepthMask(GL_TRUE);
      glStencilMask(0xFF);
      glClear(bits);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);  // garments are seen from inside too

    const Matrix4x4 viewProjection = camera.ProjectionMatrix() * camera.WorldToCameraMatrix();
    programs_->mesh.Use();
    for (const MeshDraw& d : draws) DrawMesh(d, viewProjection, camera.position);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
  }

  if (target) {
    // ReadPixels takes the bound framebuffer, so it must run before screen_ is bound again. The
    // whole target is read, not just the camera's rectangle, because its old pixels were loaded
    // too.
    ReadPixels(target->Width(), target->Height(), *target);
    BindTarget(*screen_, width_, height_);
  } else {
    glViewport(0, 0, width_, height_);
    SubmitPass();
  }
}

void Renderer::DrawMesh(const MeshDraw& d, const Matrix4x4& viewProjection, const Vector3& cameraPosition) {
  if (!d.mesh) return;
  const auto& u = programs_->m;
  const bool skinned = d.mesh->HasBones() && !d.skinMatrices.empty();
  // Bone indices count from 0: a highest bone of 20 needs 21 matrices. With fewer, the shader
  // would fetch past the end of the uploaded ones.
  if (skinned && d.mesh->MaxBone() >= static_cast<int>(d.skinMatrices.size())) {
    Log::Error("Skinned mesh skipped: it uses bone " + std::to_string(d.mesh->MaxBone()) + " but has " +
               std::to_string(d.skinMatrices.size()) + " skin matrices.");
    return;
  }
  glUniformMatrix4fv(u.model, 1, GL_FALSE, d.localToWorld.m);
  glUniformMatrix4fv(u.viewProjection, 1, GL_FALSE, viewProjection.m);
  glUniform1i(u.skinned, skinned ? 1 : 0);
  // Set for unskinned meshes too: samplers of different types may not refer to the same texture
  // unit in a draw, and both would start out at unit 0.
  glUniform1i(u.skin, 1);
  glUniform1i(u.mainTex, 0);
  Vector3 l = light.towardLight;
  const float length = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
  // A zero direction stays zero instead of being divided by zero.
  if (length > 0) l = {l.x / length, l.y / length, l.z / length};
  glUniform3f(u.towardLight, l.x, l.y, l.z);
  glUniform3f(u.lightColor, light.lightColor.r, light.lightColor.g, light.lightColor.b);
  glUniform3f(u.ambient, light.ambient.r, light.ambient.g, light.ambient.b);
  glUniform3f(u.cameraPosition, cameraPosition.x, cameraPosition.y, cameraPosition.z);

  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_BUFFER, skinTexture_);
  if (skinned) {
    // Each matrix takes 16 floats, which is four RGBA32F texels, so bone 3 starts at float 48,
    // texel 12.
    skinData_.resize(d.skinMatrices.size() * 16);
    for (std::size_t i = 0; i < d.skinMatrices.size(); ++i)
      std::copy(d.skinMatrices[i].m, d.skinMatrices[i].m + 16, skinData_.begin() + static_cast<std::ptrdiff_t>(i * 16));
    glBindBuffer(GL_TEXTURE_BUFFER, skinBuffer_);
    // New storage for each draw lets the driver keep the old data for draws still pending, rather
    // than wait for them.
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(skinData_.size() * sizeof(float)), skinData_.data(),
                 GL_STREAM_DRAW);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, skinBuffer_);
  }
  glActiveTexture(GL_TEXTURE0);
  // Attributes a mesh lacks read these constants.
  if (!d.mesh->HasNormals()) glVertexAttrib3f(1, 0.0f, 0.0f, 0.0f);
  // Needs no check: a mesh with an array enabled for attribute 2 ignores this constant.
  glVertexAttrib2f(2, 0.0f, 0.0f);

  static const SurfaceMaterial kDefault;
  const auto& ranges = d.mesh->SubMeshes();
  for (std::size_t s = 0; s < ranges.size(); ++s) {
    // With two materials, submeshes 0 to 3 use materials 0, 1, 1 and 1. The empty case is tested
    // first because size() - 1 would wrap around.
    const SurfaceMaterial& m =
        d.materials.empty() ? kDefault : d.materials[std::min(s, d.materials.size() - 1)];
    GLuint tex = m.mainTexture ? textures_.Get(*m.mainTexture) : 0;
    glBindTexture(GL_TEXTURE_2D, tex ? tex : white_);
    glUniform4f(u.color, m.color.r, m.color.g, m.color.b, m.color.a);
    // No alpha lies below -1, so a material without cutout discards nothing.
    glUniform1f(u.cutoff, m.cutout ? m.cutoff : -1.0f);
    glUniform1i(u.lit, m.lit ? 1 : 0);
    d.mesh->DrawRange(ranges[s]);
  }
  glBindVertexArray(0);
}

// Paints the list in order into the bound framebuffer. Only neighbouring quads are merged, since
// reordering them would change which one lies on top where they overlap.
void Renderer::DrawScreenList(const ScreenDrawList& canvas) {
  if (width_ == 0 || canvas.Quads().empty()) return;
  glViewport(0, 0, width_, height_);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that a full frame stays full: 0.25 over 1 gives 0.25 + 0.75 = 1,
  // where the colour factors would give 0.0625 + 0.75 = 0.8125.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  programs_->canvas.Use();
  glUniform2f(programs_->screen, static_cast<float>(width_), static_cast<float>(height_));
  glUniform1i(programs_->texture, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(quadVao_);
  glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);

  // Consecutive quads of one texture, mode and opacity go in one draw call; opaque ones (a full
  // alpha over an opaque texture or none) replace what lies below without blending.
  const auto opaque = [](const ScreenQuad& q) {
    return q.color.a >= 1.0f && (q.mode == QuadMode::Color || (q.mode == QuadMode::Texture && q.texture &&
                                                                q.texture->IsOpaque()));
  };
  const auto& quads = canvas.Quads();
  std::size_t i = 0;
  // Mirrors the GL_BLEND state set above; the two must agree, or the first opaque batch would not
  // switch it off.
  bool blending = true;
  while (i < quads.size()) {
    const ScreenQuad& first = quads[i];
    const bool firstOpaque = opaque(first);
    std::size_t end = i;
    quadData_.clear();
    // The first quad matches itself, so each batch holds at least one quad and the outer loop
    // advances.
    for (; end < quads.size() && quads[end].texture == first.texture && quads[end].mode == first.mode &&
           opaque(quads[end]) == firstOpaque;
         ++end) {
      const ScreenQuad& q = quads[end];
      // Two triangles that share the diagonal from corner 0 to corner 2: 6 vertices, 48 floats per
      // quad.
      for (int k : {0, 1, 2, 0, 2, 3}) {
        quadData_.insert(quadData_.end(), {q.corner[k].x, q.corner[k].y, q.uv[k].x, q.uv[k].y, q.color.r, q.color.g,
                                           q.color.b, q.color.a});
      }
    }
    i = end;
    GLuint tex = first.texture && first.mode != QuadMode::Color ? textures_.Get(*first.texture) : 0;
    // When the cache gives no GL image for the texture, the batch falls back to its plain colour.
    const QuadMode mode = tex || first.mode == QuadMode::Color ? first.mode : QuadMode::Color;
    glBindTexture(GL_TEXTURE_2D, tex ? tex : white_);
    // True only when the current state is wrong for this batch, so GL state changes just where
    // opaque and blended batches meet.
    if (blending == firstOpaque) {
      blending = !firstOpaque;
      // Unblended, the frame's alpha is kept as it is (full), whatever the texture's alpha says.
      blending ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, blending ? GL_TRUE : GL_FALSE);
    }
    glUniform1i(programs_->mode, static_cast<int>(mode));
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quadData_.size() * sizeof(float)), quadData_.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(quadData_.size() / 8));
  }
  glBindVertexArray(0);
  glDisable(GL_BLEND);
  // An opaque last batch leaves alpha writes off, and the next clear would then skip alpha.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  SubmitPass();
}

// A render texture keeps what a camera does not draw over: its pixels go into the GL image first
// (a target without pixels starts as zero).
void Renderer::LoadTargetPixels(const Texture& target) {
  // This clear relies on the caller having bound offscreen_, and on running before the camera's
  // scissor is set.
  if (target.RawData().empty()) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, offscreen_->color);
  if (TransfersDirectly(target.Format())) {
    UpdateTexturePixels(target);
    return;
  }
  // ARGB32 pixels are converted in a temporary RGBA32 texture; ReadPixels makes the same detour on
  // the way back.
  Texture2D rgba(target.Width(), target.Height(), TextureFormat::RGBA32);
  rgba.CopyFrom(target);
  UpdateTexturePixels(rgba);
}

// Reads the bound framebuffer into `into` in its own format, so float targets keep values above
// 1 and their fractions.
void Renderer::ReadPixels(int width, int height, Texture& into) {
  // The default alignment of 4 pads rows: an R16 row of 3 pixels is 6 bytes but would be written
  // as 8, running past the tightly packed data.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (TransfersDirectly(into.Format()) && into.Width() == width && into.Height() == height &&
      !into.RawData().empty()) {
    const GlFormat f = GlFormatOf(into.Format());
    glReadPixels(0, 0, width, height, f.format, f.type, into.RawData().data());
    return;
  }
  // Taken for ARGB32, for a different size, or for a texture without pixels yet: reads into a
  // temporary and lets CopyFrom convert.
  Texture2D read(width, height, TransfersDirectly(into.Format()) ? into.Format() : TextureFormat::RGBA32);
  const GlFormat f = GlFormatOf(read.Format());
  glReadPixels(0, 0, width, height, f.format, f.type, read.RawData().data());
  into.CopyFrom(read);
}

bool Renderer::ReadScreen(Texture2D& out) {
  if (width_ == 0) return false;
  // A texture that already fits is reused, so repeated reads allocate nothing, and either way
  // ReadPixels can write straight into it.
  if (out.Width() != width_ || out.Height() != height_ || out.Format() != TextureFormat::RGBA32 ||
      out.RawData().empty()) {
    out = Texture2D(width_, height_, TextureFormat::RGBA32);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, screen_->framebuffer);
  ReadPixels(width_, height_, out);
  return true;
}

void Renderer::Present() {
  if (width_ == 0) return;
  const int w = context_.DrawableWidth(), h = context_.DrawableHeight();
  if (w > 0 && h > 0) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screen_->framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Stretches the frame over the whole window, each axis on its own, so a different aspect ratio
    // distorts the image.
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // Binds both the read and the draw side again, so later drawing goes to the frame and not to
    // the window.
    glBindFramebuffer(GL_FRAMEBUFFER, screen_->framebuffer);
  }
  context_.SwapBuffers();
}

}  // namespace orvane::render
