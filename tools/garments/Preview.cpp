/*
 * Draws a skinned model into a square image with a small software rasteriser, and draws a
 * stand-alone hanger picture. RenderPreview poses every mesh first, because the scale depends on
 * the bounds of them all, then projects the vertices without perspective and hands the triangles
 * to DrawTriangle. The depth buffer is shared by the whole model, so parts hide each other
 * whatever order they are drawn in.
 */
#include "tools/garments/Preview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/mesh/SkinnedMesh.h"

namespace orvane::garments {
namespace {

const Color kBackground(0.93f, 0.93f, 0.95f, 1);

struct Vertex {
  float x, y, z;  // pixels, pixels (y up), depth (larger is nearer)
  Vector3 normal;
  Vector2 uv;
};

// A null material draws plain grey. Image and depth buffer must have the same size, as both are
// addressed by the same x and y.
void DrawTriangle(Texture2D& image, std::vector<float>& depth, const Vertex& a, const Vertex& b, const Vertex& c,
                  const MeshMaterial* material) {
  const int w = image.Width(), h = image.Height();
  // Twice the signed area. Dividing by it makes the three weights positive inside the triangle for
  // either winding, so back faces are drawn too; a triangle seen edge-on is dropped before the
  // division.
  const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  if (std::fabs(area) < 1e-9f) return;
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
  const int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
  const int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
  const Vector3 light = Vector3{-0.3f, 0.45f, 1}.Normalized();
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      // Samples at the pixel's centre.
      const float px = x + 0.5f, py = y + 0.5f;
      const float wa = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
      const float wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
      const float wc = 1 - wa - wb;
      if (wa < 0 || wb < 0 || wc < 0) continue;
      // Plain linear interpolation is exact here because the projection has no perspective.
      const float z = wa * a.z + wb * b.z + wc * c.z;
      float& d = depth[static_cast<std::size_t>(y) * w + x];
      if (z <= d) continue;
      const Vector2 uv{wa * a.uv.x + wb * b.uv.x + wc * c.uv.x, wa * a.uv.y + wb * b.uv.y + wc * c.uv.y};
      const Color base = material ? material->Shade(uv) : Color::gray;
      // Tested before the depth is stored, so a cut-out pixel does not hide what lies behind it.
      if (material && !material->Covers(base.a)) continue;
      d = z;
      const Vector3 n = (a.normal * wa + b.normal * wb + c.normal * wc).Normalized();
      // The absolute value lights both sides alike. Brightness runs from 0.3 for a surface edge-on
      // to the light up to 1 for one facing it.
      const float lit = 0.3f + 0.7f * std::fabs(Vector3::Dot(n, light));
      image.SetPixel(x, y, Color(base.r * lit, base.g * lit, base.b * lit, 1));
    }
  }
}

}  // namespace

Texture2D RenderPreview(const SceneObject& model, int size) {
  Texture2D image(size, size);
  image.Fill(kBackground);
  // Minus infinity lets the first finite depth at a pixel win.
  std::vector<float> depth(static_cast<std::size_t>(size) * size, -std::numeric_limits<float>::infinity());
  const auto meshes = model.GetComponentsInChildren<SkinnedMesh>(true);
  struct Posed {
    const SkinnedMesh* mesh;
    std::vector<Vector3> p, n;
  };
  std::vector<Posed> posed;
  Bounds all;
  bool first = true;
  for (const SkinnedMesh* m : meshes) {
    Posed pm{m, {}, {}};
    m->SkinToWorld(pm.p, &pm.n);
    for (const Vector3& v : pm.p) {
      // The box starts from the first vertex, so the default box's contents do not count towards
      // the fit.
      if (first) all = {v, v};
      first = false;
      all.Encapsulate(v);
    }
    posed.push_back(std::move(pm));
  }
  // No vertices were found, so there are no bounds to fit and the image stays plain background.
  if (first) return image;
  // Seen from +z: the model's right (+x) is on the image's left.
  const Vector3 c = all.Center();
  // Leaves a margin: the larger side fills 1 / 1.12 of the image, about 229 of 256 pixels.
  const float extent = std::max(all.Size().x, all.Size().y) * 1.12f;
  const float scale = size / std::max(extent, 1e-6f);
  for (const Posed& pm : posed) {
    const Mesh& mesh = *pm.mesh->mesh;
    auto vertex = [&](std::uint32_t i) {
      const Vector3& p = pm.p[i];
      // With a scale of 100 and size 256, a point 0.5 to the model's right lands at x = 128 - 50 =
      // 78.
      return Vertex{(c.x - p.x) * scale + size * 0.5f, (p.y - c.y) * scale + size * 0.5f, p.z,
                    pm.n.empty() ? Vector3::forward : pm.n[i], mesh.uv.empty() ? Vector2::zero : mesh.uv[i]};
    };
    for (std::size_t s = 0; s < mesh.subMeshes.size(); ++s) {
      const SubMesh& sm = mesh.subMeshes[s];
      // One or two indices left over at the end of a submesh are ignored.
      for (std::uint32_t k = sm.indexStart; k + 2 < sm.indexStart + sm.indexCount; k += 3) {
        DrawTriangle(image, depth, vertex(mesh.indices[k]), vertex(mesh.indices[k + 1]), vertex(mesh.indices[k + 2]),
                     pm.mesh->MaterialOf(s));
      }
    }
  }
  return image;
}

Texture2D RenderNoPreview(int size) {
  Texture2D image(size, size);
  image.Fill(kBackground);
  const Color ink(0.6f, 0.6f, 0.64f, 1);
  const float cx = size * 0.5f, thick = size * 0.022f;
  // Paints the pixels within `thick` of the line, so `thick` is half the stroke's width, and
  // clamping t rounds the ends. The two end points must differ, as len2 is a divisor.
  auto segment = [&](float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0f, 1.0f);
        const float ex = x - (ax + t * dx), ey = y - (ay + t * dy);
        if (ex * ex + ey * ey <= thick * thick) image.SetPixel(x, y, ink);
      }
    }
  };
  // Hook, then the hanger's triangle (y up).
  const float top = size * 0.78f, shoulder = size * 0.6f, bottom = size * 0.34f, half = size * 0.34f;
  // Twelve short chords approximate an arc from -0.6 to 2.8 radians.
  for (int i = 0; i < 12; ++i) {
    const float a0 = 3.4f * i / 12 - 0.6f, a1 = 3.4f * (i + 1) / 12 - 0.6f;
    const float r = size * 0.06f;
    segment(cx + r * std::cos(a0), top + r * std::sin(a0), cx + r * std::cos(a1), top + r * std::sin(a1));
  }
  // The two minus signs cancel, so this starts at the arc's first point, at angle -0.6, and joins
  // the hook to the top of the triangle.
  segment(cx - size * 0.06f * std::cos(-0.6f) * -1, top + size * 0.06f * std::sin(-0.6f), cx, shoulder);
  segment(cx, shoulder, cx - half, bottom);
  segment(cx, shoulder, cx + half, bottom);
  segment(cx - half, bottom, cx + half, bottom);
  return image;
}

}  // namespace orvane::garments
