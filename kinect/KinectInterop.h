#pragma once
// Static toolbox of the body-tracking core: joint tables and directions, quaternion
// averaging, byte copies, data-folder text files and the body-frame text line.
//
// KinectInterop is a namespace so that the sensor side can add its own records and
// forwarding functions (SensorData, InitSensorData, ...) in headers of its own.
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graphics/TextureFormat.h"
#include "kinect/BodyData.h"
#include "kinect/KinectTypes.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace orvane {
class ComputeBuffer;
class ComputeShader;
class Material;
class RenderTexture;
class Texture2D;
}  // namespace orvane

namespace orvane::KinectInterop {

// ---- Static settings ----

// Install folder of the body tracking runtime, whose runtime and model files the sensor side copies.
inline std::string BODY_TRACKING_TOOLS_FOLDER = "C:/Program Files/Azure Kinect Body Tracking SDK/tools";
// The sensor side caches its space tables in the data folder.
inline bool SAVE_SPACE_TABLES_TO_DISK = true;
inline const std::string MULTI_CAM_CONFIG_FILE_NAME = "multicam_config.json";
// Pause between two polls of a sensor's poll thread, milliseconds.
inline constexpr int THREAD_SLEEP_TIME_MS = 10;
// Graphics shader level of the device, set by the tracking manager when it is created.
inline int graphicsShaderLevel = 0;
// Persistent data folder captured together with the shader level; empty until set.
inline std::string persistentDataPath;

// Image textures and compute buffers are made only at shader level 50 and up.
inline bool IsDirectX11Available() { return graphicsShaderLevel >= 50; }

// ---- Joint tables ----

// Table lookups; a value outside the 32 joints is returned unchanged.
JointType GetParentJoint(JointType joint);
JointType GetNextJoint(JointType joint);
JointType GetMirrorJoint(JointType joint);

// Fills the direction (position minus the parent's position) of every joint of a tracked
// body whose state and parent's state are not NotTracked; Pelvis gets zero, others keep theirs.
void CalcBodyJointDirs(BodyData& body);

// The rotation whose Euler angles are (e.x, -e.y, -e.z) of `normalRotation`'s.
Quaternion MirrorRotation(const Quaternion& normalRotation);

// ---- Quaternion averaging ----

// True when the 4-component dot product is at least 0.
bool AreQuaternionsClose(const Quaternion& q1, const Quaternion& q2);
Quaternion InverseSignQuaternion(const Quaternion& q);
// Adds `newRotation` to the sum, negated when it is not close to `firstRotation`.
void SumUpQuaternions(Vector4& cumulative, const Quaternion& newRotation, const Quaternion& firstRotation);
// Sum divided by the number of summed rotations, normalised; identity when addAmount < 1.
Quaternion AverageQuaternions(const Vector4& cumulative, int addAmount);
// Divides the four components by the length; identity for a zero (or non-finite) length.
Quaternion NormalizeQuaternion(float x, float y, float z, float w);

// ---- Byte copies ----
// All four forms copy with memcpy and throw std::invalid_argument carrying the messages below
// (std::out_of_range for the size checks of forms 2 and 3).

// Native memory to native memory.
void CopyBytes(const void* srcPtr, void* dstPtr, int64_t byteCount);

// A whole array to native memory of `dstSize` bytes.
template <typename T>
void CopyBytes(const std::vector<T>* srcArray, void* dstPtr, int64_t dstSize) {
  if (srcArray == nullptr) throw std::invalid_argument("srcArray should not be null.");
  if (dstPtr == nullptr) throw std::invalid_argument("dstPtr should not be null.");
  const int64_t bytes = static_cast<int64_t>(srcArray->size() * sizeof(T));
  if (bytes > dstSize) {
    throw std::out_of_range("Copied " + std::to_string(bytes) +
                            " bytes will overflow the destination memory. MemBlock size: " + std::to_string(dstSize) +
                            " bytes");
  }
  if (bytes < 1) return;
  std::memcpy(dstPtr, srcArray->data(), static_cast<size_t>(bytes));
}

// Native memory of `srcSize` bytes into a whole array.
template <typename T>
void CopyBytes(const void* srcPtr, int64_t srcSize, std::vector<T>* dstArray) {
  if (srcPtr == nullptr) throw std::invalid_argument("srcPtr should not be null.");
  if (dstArray == nullptr) throw std::invalid_argument("dstArray should not be null.");
  const int64_t bytes = static_cast<int64_t>(dstArray->size() * sizeof(T));
  if (bytes > srcSize) {
    throw std::out_of_range("Copied " + std::to_string(bytes) +
                            " bytes are not available in the source memory. MemBlock size: " +
                            std::to_string(srcSize) + " bytes");
  }
  if (bytes < 1) return;
  std::memcpy(dstArray->data(), srcPtr, static_cast<size_t>(bytes));
}

// One array to another of the same byte length.
template <typename T, typename U>
void CopyBytes(const std::vector<T>* srcArray, std::vector<U>* dstArray) {
  if (srcArray == nullptr) throw std::invalid_argument("srcArray should not be null.");
  if (dstArray == nullptr) throw std::invalid_argument("dstArray should not be null.");
  const size_t bytes = srcArray->size() * sizeof(T);
  if (bytes != dstArray->size() * sizeof(U)) {
    throw std::invalid_argument("srcArray and dstArray should have the same byte length.");
  }
  if (bytes == 0) return;
  std::memcpy(dstArray->data(), srcArray->data(), bytes);
}

// ---- Data-folder text files ----

// `fileName` in the data folder: persistentDataPath (the engine's persistent data folder while
// that is empty), "/" unless the folder already ends with "/" or "\\", then the name. Empty when
// there is no data folder.
std::string GetDataFilePath(std::string_view fileName);
// The file's whole text; none for an empty name or a missing file.
std::optional<std::string> LoadTextFile(std::string_view fileName);
// Replaces the file's text, making the data folder when missing; false for an empty name or when
// the file cannot be written.
bool SaveTextFile(std::string_view fileName, std::string_view text);
// False for an empty name.
bool IsFileExists(std::string_view fileName);

// ---- Space-table cache files ----

// Data-folder path of a space table: "ST-{platform}-{sensorId}-{depth|color}-{width}-{height}.bin".
// Path separators, ':' and control characters of the sensor id become '_' (ids may come from peers).
std::string GetSpaceTablePath(DepthSensorPlatform platform, std::string_view sensorId, bool colorCamera, int width,
                              int height);
// The table in the file: width x height records of three little-endian floats (x, y, z), no
// header. Empty when the file is missing or does not hold exactly `pointCount` records.
std::vector<Vector3> LoadSpaceTable(const std::string& path, std::size_t pointCount);
// Writes the table; an empty table is not saved (false).
bool SaveSpaceTable(const std::string& path, const std::vector<Vector3>& table);

// ---- Graphics helpers of the sensor side ----

// Releases `currentTex` and makes a new render texture of that size and format: no depth buffer,
// clamped wrapping, point filtering, random-write access. False, with `currentTex` empty, for an
// invalid size or format.
bool CreateRenderTexture(std::unique_ptr<RenderTexture>& currentTex, int width, int height,
                         TextureFormat texFormat = TextureFormat::RGBA32);
// Releases `currentBuf` and makes a new buffer of `bufLen` elements of `bufStride` bytes. False,
// with `currentBuf` empty, for an invalid size.
bool CreateComputeBuffer(std::unique_ptr<ComputeBuffer>& currentBuf, int bufLen, int bufStride);
// Copies the render texture's pixels into a readable texture of the same size; false when either
// is missing or the sizes differ.
bool RenderTex2Tex2D(const RenderTexture* rt, Texture2D* tex);
// Copies the texW x texH block at (texX, texY) of the render texture into a readable texture of
// that size; false when either is missing, the sizes differ or the block leaves the render texture.
bool RenderTex2Tex2D(const RenderTexture* rt, int texX, int texY, int texW, int texH, Texture2D* tex);
// Copies `bytes` to the start of the buffer; false when the buffer is missing or too small.
bool SetComputeBufferData(ComputeBuffer* computeBuffer, std::span<const uint8_t> bytes);
template <typename T>
bool SetComputeBufferData(ComputeBuffer* computeBuffer, const std::vector<T>& data) {
  static_assert(std::is_trivially_copyable_v<T>);
  return SetComputeBufferData(computeBuffer, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()),
                                                                      data.size() * sizeof(T)));
}
// Two- and three-component parameters; a missing shader or material is ignored.
void SetComputeShaderInt2(ComputeShader* computeShader, std::string_view name, int x, int y);
void SetComputeShaderFloat2(ComputeShader* computeShader, std::string_view name, float x, float y);
void SetComputeShaderFloat3(ComputeShader* computeShader, std::string_view name, float x, float y, float z);
// Stored as the vector (x, y, 0, 0).
void SetMatShaderFloat2(Material* mat, std::string_view name, float x, float y);

// ---- Body-frame text line ----

// Writes the line of the first `bodyCount` bodies of the array (at most its length), with
// `delimiter` after every token but the last. `fCurrentTime` receives the engine time in seconds,
// taken between writing the header's time and its body count.
std::string GetBodyFrameAsCsv(const std::vector<BodyData>& bodyData, uint32_t bodyCount, uint64_t liRelTime,
                              const Vector3& spaceScale, float& fCurrentTime, char delimiter);

// Reads a line into `bodyData` (grown when needed), splitting at every character of `sDelim`,
// placing joints with `sensorToWorld`; `liRelTime` receives the line's time. Returns the number
// of bodies read, or 0 when the line is rejected (also for more than Constants::MaxBodyCount
// bodies).
int SetBodyFrameFromCsv(std::string_view sCsvLine, std::string_view sDelim, std::vector<BodyData>& bodyData,
                        const Matrix4x4& sensorToWorld, bool bIgnoreZCoords, uint64_t& liRelTime);

}  // namespace orvane::KinectInterop
