#pragma once
// The mask stage of background removal: one of three filter components on the manager's object
// decides which pixels are user pixels and writes them (255) into the mask.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/graphics/ComputeShader.h"
#include "math/Matrix4x4.h"
#include "math/Vector2Int.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace orvane {

class ComputeBuffer;
class DepthSensorBase;
class KinectManager;
class RenderTexture;
class Texture;
namespace KinectInterop {
struct SensorData;
}

// What a filter sees of the manager for one frame.
struct ForegroundFilterContext {
  KinectInterop::SensorData* sensorData = nullptr;
  DepthSensorBase* sensor = nullptr;
  const KinectManager* manager = nullptr;
  int sensorIndex = 0;
  int playerIndex = -1;  // -1: all users
  bool colorResolution = true;
  Vector2Int textureRes;
  const Texture* vertexTexture = nullptr;
};

class ForegroundFilter : public Component {
 public:
  // False when the filter cannot run (no program, no colour size); it logs why.
  virtual bool InitFilter(const ForegroundFilterContext& ctx) = 0;
  // Writes the raw mask; false when there was nothing to write it from.
  virtual bool ApplyFilter(const ForegroundFilterContext& ctx, RenderTexture& alpha) = 0;
  virtual void ReleaseFilter(const ForegroundFilterContext& ctx) = 0;
  // Whether the filter reads point-cloud vertices (the manager then provides them).
  virtual bool NeedsVertices() const { return true; }
  // The users kept: all users for playerIndex -1, else the one in that slot (none when empty).
  static std::vector<uint64_t> KeptUsers(const KinectManager& manager, int playerIndex);

 protected:
  ForegroundFilter() = default;
  ForegroundFilter(const ForegroundFilter&) : Component() {}
  std::unique_ptr<ComputeShader> shader_;
  int kernel_ = -1;
};

// User pixels: points inside the users' bounding boxes, widened by the offsets (metres).
class BackgroundRemovalByBodyBounds : public Cloneable<BackgroundRemovalByBodyBounds, ForegroundFilter> {
 public:
  static constexpr int MAX_BODY_COUNT = 10;
  float offsetToFloor = 0.05f;
  float headOffset = 0.2f, leftOffset = 0.2f, rightOffset = 0.2f, frontOffset = 0.2f, backOffset = 0.2f;

  std::vector<Vector4> bodyPosMin, bodyPosMaxX, bodyPosMaxY, bodyPosMaxZ, bodyPosDot;

  bool InitFilter(const ForegroundFilterContext& ctx) override;
  bool ApplyFilter(const ForegroundFilterContext& ctx, RenderTexture& alpha) override;
  void ReleaseFilter(const ForegroundFilterContext& ctx) override;
};

// User pixels: points inside a fixed world box (metres).
class BackgroundRemovalByDist : public Cloneable<BackgroundRemovalByDist, ForegroundFilter> {
 public:
  float xMin = -1.0f, xMax = 1.0f, yMin = 0.0f, yMax = 2.0f, zMin = 1.0f, zMax = 3.0f;

  bool InitFilter(const ForegroundFilterContext& ctx) override;
  bool ApplyFilter(const ForegroundFilterContext& ctx, RenderTexture& alpha) override;
  void ReleaseFilter(const ForegroundFilterContext& ctx) override;
};

// User pixels: the body-index map's pixels of the kept users (at colour resolution the record's
// colour-camera map, at depth resolution the depth camera's own).
class BackgroundRemovalByBodyIndex : public Cloneable<BackgroundRemovalByBodyIndex, ForegroundFilter> {
 public:
  int userBodyIndex[5] = {-1, -1, -1, -1, -1};
  bool bColorBiBufferCreated = false;

  bool InitFilter(const ForegroundFilterContext& ctx) override;
  bool ApplyFilter(const ForegroundFilterContext& ctx, RenderTexture& alpha) override;
  void ReleaseFilter(const ForegroundFilterContext& ctx) override;
  bool NeedsVertices() const override { return false; }

 private:
  std::shared_ptr<ComputeBuffer> depthBodyIndexBuffer_;  // depth resolution: the depth camera's map
};

// A sensor-space box from its world min corner and the three corners along x, y and z.
struct SensorSpaceBox {
  Vector4 min, edgeX, edgeY, edgeZ, dot;
};
SensorSpaceBox ToSensorSpace(const Matrix4x4& worldToSensor, const Vector3& p0, const Vector3& pX,
                             const Vector3& pY, const Vector3& pZ);

}  // namespace orvane
