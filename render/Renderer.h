#pragma once
// The OpenGL renderer. A frame goes into an off-screen image of the screen's size:
//   BeginFrame(w, h); RenderCamera(...) per camera in order; DrawScreenList(...); then
//   ReadScreen (screenshots, headless output) and/or Present (a window).
// Cameras with a target texture render into an image of that texture's size and are read back
// into it. The context must be current on the calling thread for every call.
#include <epoxy/gl.h>

#include <memory>
#include <span>
#include <vector>

#include "engine/CameraView.h"
#include "engine/graphics/Texture2D.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "render/ScreenDrawList.h"
#include "render/GlContext.h"
#include "render/GpuMesh.h"
#include "render/TextRenderer.h"
#include "render/TextureCache.h"

namespace orvane::render {

struct SurfaceMaterial {
  Color color = Color::white;
  const Texture* mainTexture = nullptr;  // multiplied with the colour
  bool cutout = false;                   // discards where alpha < cutoff
  float cutoff = 0.5f;
  bool lit = true;  // false: the colour as it is (images, backgrounds)
};

struct MeshDraw {
  const GpuMesh* mesh = nullptr;
  Matrix4x4 localToWorld = Matrix4x4::identity;
  // One per submesh, the last serving those beyond; none draws white.
  std::span<const SurfaceMaterial> materials;
  // World-space skin matrix per bone (bone local-to-world x bind pose). With them a mesh with
  // bone weights is skinned on the GPU; a vertex whose first weight is 0 follows localToWorld.
  std::span<const Matrix4x4> skinMatrices;
};

struct LightSettings {
  Vector3 towardLight{0.3f, 0.6f, -1.0f};  // world direction to the light (normalised when used)
  Color lightColor{0.75f, 0.75f, 0.75f, 1.0f};
  Color ambient{0.35f, 0.35f, 0.35f, 1.0f};
};

class Renderer {
 public:
  // Compiles the programs; throws GlError when the context is not OpenGL 3.3 core capable.
  explicit Renderer(GlContext& context);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  LightSettings light;

  // Starts a frame of width x height pixels (both at least 1). The image starts cleared to black.
  void BeginFrame(int width, int height);
  int FrameWidth() const { return width_; }
  int FrameHeight() const { return height_; }

  // Draws `draws` through one camera: its clear, its pixel rectangle, perspective, depth test. A
  // camera without a target covers the frame (its screen size is the frame's). A draw whose
  // skin matrices do not cover its bones is skipped with an error in the log.
  void RenderCamera(const CameraView& view, std::span<const MeshDraw> draws);
  // The screen-space list over everything drawn so far, blended by alpha.
  void DrawScreenList(const ScreenDrawList& canvas);

  // The frame as RGBA32, rows from the bottom (false outside a frame).
  bool ReadScreen(Texture2D& out);
  // Shows the frame on the context's default framebuffer (a window) and swaps.
  void Present();

  TextureCache& Textures() { return textures_; }
  // Lays text labels onto a canvas drawn by this renderer.
  TextRenderer& Text() { return *text_; }

 private:
  struct Target;
  struct Programs;
  void BindTarget(const Target& target, int width, int height);
  void DrawMesh(const MeshDraw& draw, const Matrix4x4& viewProjection, const Vector3& cameraPosition);
  void LoadTargetPixels(const Texture& target);
  static void ReadPixels(int width, int height, Texture& into);

  GlContext& context_;
  std::unique_ptr<Programs> programs_;
  std::unique_ptr<Target> screen_;
  std::unique_ptr<Target> offscreen_;  // camera target textures
  TextureCache textures_;
  std::unique_ptr<TextRenderer> text_;
  GLuint skinBuffer_ = 0, skinTexture_ = 0;
  GLuint quadVao_ = 0, quadBuffer_ = 0;
  GLuint white_ = 0;
  int width_ = 0, height_ = 0;
  std::vector<float> skinData_;
  std::vector<float> quadData_;
};

}  // namespace orvane::render
