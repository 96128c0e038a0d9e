#pragma once
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "math/Color.h"
#include "math/Vector4.h"

namespace orvane {

class ComputeBuffer;
class Texture;

// A program name plus named properties for it. Ints and floats share one number per name, as do
// vectors and colours (r, g, b, a = x, y, z, w). Buffers and textures are not owned: they must
// outlive every blit that uses the material. Getters return the given default for a missing name.
class Material {
 public:
  Material() = default;
  explicit Material(std::string programName) : programName_(std::move(programName)) {}

  const std::string& ProgramName() const { return programName_; }

  void SetInt(std::string_view name, int value) { numbers_[std::string(name)] = value; }
  void SetFloat(std::string_view name, float value) { numbers_[std::string(name)] = value; }
  void SetVector(std::string_view name, const Vector4& value) { vectors_[std::string(name)] = value; }
  void SetColor(std::string_view name, const Color& c) { SetVector(name, {c.r, c.g, c.b, c.a}); }
  void SetColorArray(std::string_view name, std::span<const Color> colors) {
    colorArrays_[std::string(name)].assign(colors.begin(), colors.end());
  }
  void SetBuffer(std::string_view name, const ComputeBuffer* buffer) { buffers_[std::string(name)] = buffer; }
  void SetTexture(std::string_view name, const Texture* texture) { textures_[std::string(name)] = texture; }

  int GetInt(std::string_view name, int fallback = 0) const;
  float GetFloat(std::string_view name, float fallback = 0.0f) const;
  Vector4 GetVector(std::string_view name, const Vector4& fallback = Vector4::zero) const;
  Color GetColor(std::string_view name, const Color& fallback = Color::clear) const;
  std::span<const Color> GetColorArray(std::string_view name) const;  // empty when missing
  const ComputeBuffer* GetBuffer(std::string_view name) const;        // null when missing
  const Texture* GetTexture(std::string_view name) const;             // null when missing

  bool HasProperty(std::string_view name) const;

 private:
  template <class T>
  using Map = std::map<std::string, T, std::less<>>;

  std::string programName_;
  Map<double> numbers_;
  Map<Vector4> vectors_;
  Map<std::vector<Color>> colorArrays_;
  Map<const ComputeBuffer*> buffers_;
  Map<const Texture*> textures_;
};

}  // namespace orvane
