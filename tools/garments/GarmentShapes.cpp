/*
 * Models each garment as a set of elliptical tubes and skins them to the standard skeleton.
 * MakeGarment picks a garment function, which creates one PartBuilder per part with the bones that
 * part may follow, adds tubes to it and then calls Finish. Tube appends vertices and triangles;
 * Finish derives normals, bind poses and weights from what has been added, so it comes last and
 * once per builder. The position of a bone in the influence list is its index everywhere else: in
 * the part's bones, bind poses and weights.
 */
#include "tools/garments/GarmentShapes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/rig/StandardSkeleton.h"

namespace orvane::garments {
namespace {

constexpr float kPi = 3.14159265358979f;

// A cross-section: an ellipse of half-widths (a, b) around `center`, in the plane across `axis`.
struct Ring {
  // Also the reference point from which Triangle decides which side is outside.
  Vector3 center;
  // For an upright tube a is the half width along x and b the half depth along z; for a sleeve a
  // runs along y and b along z.
  float a, b;
};

// T-pose world position of every humanoid bone and of the point its segment ends at.
struct Segment {
  Vector3 from, to;
};

// Sums local positions down the hierarchy, which works because parents are listed before their
// children. The bone must occur in the skeleton, as its index is used unchecked.
Segment BoneSegment(HumanBone bone) {
  const auto nodes = StandardSkeletonNodes();
  std::vector<Vector3> world(nodes.size());
  int index = -1;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    world[i] = nodes[i].localPosition + (nodes[i].parent >= 0 ? world[nodes[i].parent] : Vector3::zero);
    if (nodes[i].bone == bone) index = static_cast<int>(i);
  }
  // The segment runs to the bone's first child (the middle finger for a hand).
  Vector3 end = world[index] + Vector3{0, 0.05f, 0};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].parent != index) continue;
    end = world[i];
    // For a hand the search goes on past other children until a name starts with "middle"; if none
    // does, the last child found is the end. Other bones stop at their first child.
    if (bone == HumanBone::LeftHand || bone == HumanBone::RightHand) {
      if (nodes[i].name.starts_with("middle")) break;
      continue;
    }
    break;
  }
  return {world[index], end};
}

// Projects p onto the line and clamps to the segment's ends. For a segment from x = 0 to x = 1, a
// point at x = 1.5 gives t = 1 and distance 0.5. A segment of zero length is treated as its start
// point.
float DistanceToSegment(const Vector3& p, const Segment& s) {
  const Vector3 d = s.to - s.from;
  const float len2 = d.SqrMagnitude();
  const float t = len2 > 0 ? std::clamp(Vector3::Dot(p - s.from, d) / len2, 0.0f, 1.0f) : 0.0f;
  return Vector3::Distance(p, s.from + d * t);
}

// Bones a part may follow; `reach` < 1 makes a bone count as further away.
struct Influence {
  HumanBone bone;
  float reach = 1.0f;
};

// Collects the geometry of one part. influences_, segments_ and part_.bones run in parallel, and
// centers_ runs in parallel with the mesh's vertices; code that adds to one must add to its
// partners.
class PartBuilder {
 public:
  PartBuilder(std::string name, Color color, std::vector<Influence> influences)
      : influences_(std::move(influences)) {
    part_.name = std::move(name);
    part_.color = color;
    for (const Influence& in : influences_) {
      part_.bones.push_back(in.bone);
      segments_.push_back(BoneSegment(in.bone));
    }
  }

  // A tube through the rings (interpolated `steps` times between two rings), open at both
  // ends, `sides` points round; `axis` is the direction the rings follow each other along.
  void Tube(const std::vector<Ring>& rings, Vector3 axis, int sides, int steps) {
    Vector3 u, w;  // the ring plane
    // The axis serves only to choose the plane, and its sign has no effect: Triangle settles the
    // facing, so a skirt listed from the top down works like a torso listed from the bottom up.
    if (std::fabs(axis.y) > 0.5f) {
      u = {1, 0, 0};
      w = {0, 0, 1};
    } else {
      u = {0, 1, 0};
      w = {0, 0, 1};
    }
    std::vector<Ring> dense;
    // Each pair of rings yields its first ring and the steps between, leaving the second to the
    // next pair; the final ring is added after the loop. Nine rings at 5 steps give 8 * 5 + 1 =
    // 41.
    for (std::size_t i = 0; i + 1 < rings.size(); ++i) {
      for (int s = 0; s < steps; ++s) {
        const float t = static_cast<float>(s) / steps;
        // The mean of a smoothstep and a straight line: t = 0.2 gives 0.052 + 0.1 = 0.152. Centre
        // and both half widths use the same value, so they change together.
        const float e = t * t * (3 - 2 * t) * 0.5f + t * 0.5f;  // eased so the seams stay soft
        dense.push_back({Vector3::LerpUnclamped(rings[i].center, rings[i + 1].center, e),
                         rings[i].a + (rings[i + 1].a - rings[i].a) * e, rings[i].b + (rings[i + 1].b - rings[i].b) * e});
      }
    }
    dense.push_back(rings.back());
    Mesh& m = part_.mesh;
    // A part may hold several tubes, so new indices start after the vertices already present.
    const auto base = static_cast<std::uint32_t>(m.vertices.size());
    // The last column repeats the positions of the first but has u = 1 instead of 0. Without it
    // the last strip would squeeze the whole texture backwards into one side.
    const int cols = sides + 1;  // a seam column for the texture
    for (std::size_t r = 0; r < dense.size(); ++r) {
      for (int j = 0; j < cols; ++j) {
        const float th = 2 * kPi * static_cast<float>(j) / sides;
        const Ring& ring = dense[r];
        m.vertices.push_back(ring.center + u * (ring.a * std::cos(th)) + w * (ring.b * std::sin(th)));
        // v runs from 0 at the first ring to 1 at the last, so a tube needs at least two rings to
        // avoid dividing by zero.
        m.uv.push_back({static_cast<float>(j) / sides, static_cast<float>(r) / (dense.size() - 1)});
        centers_.push_back(ring.center);
      }
    }
    for (std::size_t r = 0; r + 1 < dense.size(); ++r) {
      for (int j = 0; j < sides; ++j) {
        // a and b are neighbours on one ring, d and c the points beside them on the next. With 41
        // columns and base 0, r = 1 and j = 2 give a = 43, b = 44, d = 84, c = 85.
        const std::uint32_t a = base + static_cast<std::uint32_t>(r * cols + j);
        const std::uint32_t b = a + 1, d = a + cols, c = d + 1;
        Triangle(a, d, b);
        Triangle(b, d, c);
      }
    }
  }

  // Moves the part out, so the builder must not be used afterwards.
  GarmentPart Finish() {
    Mesh& m = part_.mesh;
    m.name = part_.name;
    // Smooth normals from the faces around each vertex (the texture seam shares positions).
    m.normals.assign(m.vertices.size(), Vector3::zero);
    for (std::size_t i = 0; i < m.indices.size(); i += 3) {
      const Vector3& a = m.vertices[m.indices[i]];
      // The cross product is left unnormalised: its length grows with the face's area, so large
      // faces count for more in the shared normal.
      const Vector3 n = Vector3::Cross(m.vertices[m.indices[i + 1]] - a, m.vertices[m.indices[i + 2]] - a);
      for (int k = 0; k < 3; ++k) m.normals[m.indices[i + k]] += n;
    }
    for (Vector3& n : m.normals) n = n.Normalized();
    m.subMeshes = {{0, static_cast<std::uint32_t>(m.indices.size())}};
    // Moving by the negated start point is the inverse of the bone's T-pose placement, as the rest
    // pose has no rotation.
    for (const Segment& s : segments_) m.bindPoses.push_back(Matrix4x4::Translate(-s.from));
    for (const Vector3& v : m.vertices) {
      std::vector<std::pair<int, float>> inf;
      for (std::size_t b = 0; b < segments_.size(); ++b) {
        // Weight falls with the fourth power of distance, and the added 2 cm keeps a vertex lying
        // on a segment from dividing by zero. At 0.08 m, reach 1 gives d = 0.10 and a raw weight
        // of 10000; reach 0.5 gives d = 0.18 and about 953.
        const float d = DistanceToSegment(v, segments_[b]) / influences_[b].reach + 0.02f;
        inf.push_back({static_cast<int>(b), 1.0f / (d * d * d * d)});
      }
      m.boneWeights.push_back(BoneWeight::FromInfluences(inf));
    }
    return std::move(part_);
  }

 private:
  // Keeps the triangle facing away from its rings' axis: front faces wind clockwise seen from
  // outside (their cross product points out).
  void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const Mesh& m = part_.mesh;
    const Vector3 n = Vector3::Cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
    const Vector3 out = (m.vertices[a] + m.vertices[b] + m.vertices[c]) * (1.0f / 3) -
                        (centers_[a] + centers_[b] + centers_[c]) * (1.0f / 3);
    // Compares the face normal with the direction from the mean ring centre to the mean corner,
    // and swaps two corners if they disagree. A triangle without area gives 0 and keeps its order.
    if (Vector3::Dot(n, out) >= 0) {
      part_.mesh.indices.insert(part_.mesh.indices.end(), {a, b, c});
    } else {
      part_.mesh.indices.insert(part_.mesh.indices.end(), {a, c, b});
    }
  }

  GarmentPart part_;
  std::vector<Influence> influences_;
  std::vector<Segment> segments_;
  // One entry per vertex, needed while triangles are added; it does not go into the finished part.
  std::vector<Vector3> centers_;
};

// At least 3, because fewer sides cannot enclose a tube: 40 * 0.05 = 2 becomes 3. Counts passed as
// plain numbers elsewhere do not follow the detail setting.
int Count(float base, float detail) { return std::max(3, static_cast<int>(std::lround(base * detail))); }

// The low reach of the upper arms makes them count as more than twice as far away, so a raised arm
// drags the side of the body less.
std::vector<Influence> TorsoBones() {
  using B = HumanBone;
  return {{B::Hips}, {B::Spine}, {B::Chest}, {B::Neck, 0.6f}, {B::LeftShoulder, 0.7f}, {B::RightShoulder, 0.7f},
          {B::LeftUpperArm, 0.45f}, {B::RightUpperArm, 0.45f}};
}

// The chest is included at half reach so that the inner end of a sleeve can still move with the
// body.
std::vector<Influence> ArmBones(bool left) {
  using B = HumanBone;
  return left ? std::vector<Influence>{{B::Chest, 0.5f}, {B::LeftShoulder}, {B::LeftUpperArm}, {B::LeftLowerArm}, {B::LeftHand}}
              : std::vector<Influence>{{B::Chest, 0.5f}, {B::RightShoulder}, {B::RightUpperArm}, {B::RightLowerArm}, {B::RightHand}};
}

// Both legs are listed, so cloth between them blends the two rather than following one side.
std::vector<Influence> SkirtBones() {
  using B = HumanBone;
  return {{B::Hips}, {B::Spine, 0.6f}, {B::LeftUpperLeg}, {B::RightUpperLeg}, {B::LeftLowerLeg, 0.8f}, {B::RightLowerLeg, 0.8f}};
}

// Rings of a torso: (height, half width, half depth).
std::vector<Ring> TorsoRings(std::initializer_list<std::array<float, 3>> rows) {
  std::vector<Ring> r;
  // Centres sit 5 mm forward of the skeleton's middle plane, towards +z.
  for (const auto& row : rows) r.push_back({{0, row[0], 0.005f}, row[1], row[2]});
  return r;
}

// A sleeve along the arm from |x| = x0 to x1, radius r0 to r1, on both sides.
void Sleeves(PartBuilder& left, PartBuilder& right, float x0, float x1, float r0, float r1, int sides, int steps) {
  const float armY = 1.42f;
  for (int side = 0; side < 2; ++side) {
    // Left is -x in engine space. The sign has to match the builder's ArmBones, or the sleeve
    // would be weighted to the opposite arm.
    const float s = side == 0 ? -1.0f : 1.0f;
    // The centre line rises from 1.40 at the shoulder to 1.42 at the outer end. For the T-shirt
    // the middle ring lies at |x| = (0.13 + 0.37) / 2 = 0.25 with a half height of 0.0765.
    const std::vector<Ring> rings = {{{s * x0, armY - 0.02f, 0}, r0, r0 * 0.95f},
                                     {{s * (x0 + x1) * 0.5f, armY - 0.005f, 0}, (r0 + r1) * 0.5f, (r0 + r1) * 0.47f},
                                     {{s * x1, armY, 0}, r1, r1}};
    (side == 0 ? left : right).Tube(rings, {s, 0, 0}, sides, steps);
  }
}

Garment TShirt(float detail) {
  const int sides = Count(40, detail), steps = Count(5, detail);
  PartBuilder torso("shirt_body", Color::white, TorsoBones());
  torso.Tube(TorsoRings({{0.86f, 0.185f, 0.125f},
                         {0.95f, 0.18f, 0.12f},
                         {1.05f, 0.172f, 0.116f},
                         {1.15f, 0.18f, 0.125f},
                         {1.26f, 0.192f, 0.132f},
                         {1.36f, 0.196f, 0.126f},
                         {1.42f, 0.185f, 0.108f},
                         {1.46f, 0.125f, 0.085f},
                         {1.485f, 0.075f, 0.068f}}),
             {0, 1, 0}, sides, steps);
  PartBuilder left("shirt_sleeve_L", Color::white, ArmBones(true));
  PartBuilder right("shirt_sleeve_R", Color::white, ArmBones(false));
  // Sleeves are not joined to the body: they start at |x| = 0.13, inside its half width of 0.185
  // at height 1.42, and the overlap covers the join.
  Sleeves(left, right, 0.13f, 0.37f, 0.085f, 0.068f, Count(20, detail), steps);
  Garment g{"T-shirt", {}};
  for (PartBuilder* p : {&torso, &left, &right}) {
    g.parts.push_back(p->Finish());
    g.parts.back().striped = true;
  }
  return g;
}

Garment Jacket(float detail) {
  const int sides = Count(40, detail), steps = Count(5, detail);
  const Color navy(0.16f, 0.22f, 0.38f, 1), trim(0.1f, 0.1f, 0.12f, 1);
  PartBuilder torso("jacket_body", navy, TorsoBones());
  torso.Tube(TorsoRings({{0.76f, 0.2f, 0.14f},
                         {0.86f, 0.196f, 0.135f},
                         {0.98f, 0.188f, 0.128f},
                         {1.1f, 0.192f, 0.135f},
                         {1.24f, 0.205f, 0.142f},
                         {1.36f, 0.21f, 0.138f},
                         {1.425f, 0.2f, 0.118f},
                         {1.465f, 0.13f, 0.092f},
                         {1.485f, 0.088f, 0.078f}}),
             {0, 1, 0}, sides, steps);
  PartBuilder left("jacket_sleeve_L", navy, ArmBones(true));
  PartBuilder right("jacket_sleeve_R", navy, ArmBones(false));
  Sleeves(left, right, 0.13f, 0.66f, 0.095f, 0.062f, Count(20, detail), Count(9, detail));
  // Collar, hem and two cuffs form one part with one material, so the bone list has to serve all
  // four places; distance decides which bones each tube follows.
  PartBuilder collar("jacket_trim", trim, {{HumanBone::Chest}, {HumanBone::Neck}, {HumanBone::LeftLowerArm},
                                           {HumanBone::RightLowerArm}, {HumanBone::LeftHand, 0.6f}, {HumanBone::RightHand, 0.6f},
                                           {HumanBone::Hips}});
  collar.Tube(TorsoRings({{1.47f, 0.1f, 0.088f}, {1.51f, 0.088f, 0.082f}, {1.56f, 0.1f, 0.095f}}), {0, 1, 0}, sides,
              steps);
  // Slightly wider than the body (0.205 against 0.2 near the bottom) so that the band lies outside
  // it. The cuffs do the same with radius 0.066 over a sleeve ending at 0.062.
  collar.Tube(TorsoRings({{0.75f, 0.205f, 0.145f}, {0.8f, 0.203f, 0.143f}}), {0, 1, 0}, sides, 2);
  for (float s : {-1.0f, 1.0f}) {
    collar.Tube({{{s * 0.64f, 1.42f, 0}, 0.066f, 0.066f}, {{s * 0.7f, 1.42f, 0}, 0.066f, 0.066f}}, {s, 0, 0},
                Count(20, detail), 2);
  }
  Garment g{"Jacket", {}};
  for (PartBuilder* p : {&torso, &left, &right, &collar}) g.parts.push_back(p->Finish());
  return g;
}

Garment Dress(float detail) {
  const int sides = Count(44, detail), steps = Count(5, detail);
  const Color red(0.78f, 0.1f, 0.16f, 1), sash(0.45f, 0.05f, 0.1f, 1);
  PartBuilder bodice("dress_bodice", red, TorsoBones());
  bodice.Tube(TorsoRings({{1.0f, 0.158f, 0.108f},
                          {1.1f, 0.162f, 0.112f},
                          {1.22f, 0.182f, 0.128f},
                          {1.33f, 0.186f, 0.126f},
                          {1.41f, 0.178f, 0.108f},
                          {1.455f, 0.13f, 0.088f}}),
              {0, 1, 0}, sides, steps);
  // Starts at height 1.02, above the bodice's lower edge at 1.0 and with the same half widths, so
  // the two overlap at the waist.
  PartBuilder skirt("dress_skirt", red, SkirtBones());
  skirt.Tube(TorsoRings({{1.02f, 0.158f, 0.108f},
                         {0.93f, 0.19f, 0.14f},
                         {0.8f, 0.245f, 0.195f},
                         {0.65f, 0.305f, 0.255f},
                         {0.5f, 0.355f, 0.3f},
                         {0.42f, 0.375f, 0.318f}}),
             {0, -1, 0}, sides, Count(6, detail));
  PartBuilder left("dress_sleeve_L", red, ArmBones(true));
  PartBuilder right("dress_sleeve_R", red, ArmBones(false));
  Sleeves(left, right, 0.13f, 0.27f, 0.082f, 0.074f, Count(16, detail), 3);
  // Covers the waist join from 0.97 to 1.05 and stays just outside both tubes, so changes to
  // either waist must keep within its half widths.
  PartBuilder band("dress_sash", sash, {{HumanBone::Hips}, {HumanBone::Spine}});
  band.Tube(TorsoRings({{0.97f, 0.178f, 0.128f}, {1.0f, 0.166f, 0.116f}, {1.05f, 0.164f, 0.114f}}), {0, 1, 0}, sides, 2);
  Garment g{"Dress", {}};
  for (PartBuilder* p : {&bodice, &skirt, &left, &right, &band}) g.parts.push_back(p->Finish());
  return g;
}

}  // namespace

// Counts the repeated seam columns too. The T-shirt at detail 1 has 41 * 41 = 1681 for the body
// and 11 * 21 = 231 per sleeve, 2143 together.
std::size_t Garment::VertexCount() const {
  std::size_t n = 0;
  for (const GarmentPart& p : parts) n += p.mesh.vertices.size();
  return n;
}

// A value outside the enumerators also ends up as the dress.
Garment MakeGarment(GarmentKind kind, float detail) {
  switch (kind) {
    case GarmentKind::TShirt: return TShirt(detail);
    case GarmentKind::Jacket: return Jacket(detail);
    case GarmentKind::Dress: break;
  }
  return Dress(detail);
}

}  // namespace orvane::garments
