#pragma once
// Small geometry for the renderer tests.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/CameraView.h"
#include "render/GpuMesh.h"

namespace orvane::render::test {

struct QuadArrays {
  std::vector<Vector3> positions, normals;
  std::vector<Vector2> uv;
  std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3};
  MeshArrays View() const { return {positions, normals, uv, indices, {}, {}, {}}; }
};

// An axis-aligned quad in the plane z = `z`, x0..x1 by y0..y1, facing -z (towards a camera at
// the origin looking along +z), uv (0, 0) at (x0, y0).
inline QuadArrays Quad(float x0, float y0, float x1, float y1, float z) {
  QuadArrays q;
  q.positions = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
  q.normals.assign(4, {0, 0, -1});
  q.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  return q;
}

inline std::unique_ptr<GpuMesh> QuadMesh(float x0, float y0, float x1, float y1, float z) {
  return std::make_unique<GpuMesh>(Quad(x0, y0, x1, y1, z).View());
}

// A camera at the origin looking along +z over a screen of w x h pixels.
inline CameraView FrontCamera(int w, int h) {
  CameraView c;
  c.screenWidth = w;
  c.screenHeight = h;
  return c;
}

// The view with this clear.
inline CameraView Cleared(CameraView view, ClearMode mode, Color background) {
  view.clearMode = mode;
  view.backgroundColor = background;
  return view;
}

}  // namespace orvane::render::test
