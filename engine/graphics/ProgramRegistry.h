#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/graphics/ComputeProgram.h"
#include "engine/graphics/RenderTexture.h"
#include "math/Color.h"

namespace orvane {

class Material;

// An image program over a whole target: reads the material and the source (may be null) and
// writes every pixel of the target.
using ImageProgram = std::function<void(const Material&, const Texture* source, RenderTexture& target)>;

// A target pixel handed to a per-pixel program; (u, v) is the pixel's centre in texture coordinates.
struct PixelCoord {
  int x = 0, y = 0;
  float u = 0.0f, v = 0.0f;
};

// Writes one row y of the target; called for different rows from several threads at once.
using RowFunction = std::function<void(int y, RenderTexture& target)>;
// Runs once per blit on the blitting thread (read the material there); returns the row function.
using RowPrepare = std::function<RowFunction(const Material&, const Texture* source, const RenderTexture& target)>;
using PixelPrepare = RowPrepare;

// Image and compute programs by name. Registering a name again replaces the program. Programs are
// registered before use, on the thread that runs the frame loop.
class ProgramRegistry {
 public:
  struct ImageEntry {
    ImageProgram whole;  // set for whole-image programs
    RowPrepare pixel;    // set for row and per-pixel programs
  };

  void RegisterImageProgram(std::string name, ImageProgram program);
  // A row program: the device runs prepare once per blit and the row function it returns for
  // every target row, rows split over the thread pool. Write a row through target.RowData(y)
  // in a plain loop, which the compiler can vectorise.
  void RegisterRowProgram(std::string name, RowPrepare prepare);
  // A per-pixel program: factory(material, source, target) runs once per blit (read properties
  // there) and returns a callable pixel(const PixelCoord&) -> Color run for every target pixel,
  // from several threads at once. Each pixel goes through a Color: for small or rare passes; a
  // pass over camera images is a row program.
  template <class Factory>
  void RegisterPixelProgram(std::string name, Factory factory) {
    PixelPrepare prepare = [factory = std::move(factory)](const Material& m, const Texture* source,
                                                          const RenderTexture& target) {
      auto pixel = factory(m, source, target);
      const float invW = target.Width() > 0 ? 1.0f / target.Width() : 0.0f;
      const float invH = target.Height() > 0 ? 1.0f / target.Height() : 0.0f;
      return RowFunction([pixel = std::move(pixel), invW, invH](int y, RenderTexture& t) {
        const float v = (y + 0.5f) * invH;
        for (int x = 0; x < t.Width(); ++x) t.SetPixel(x, y, pixel(PixelCoord{x, y, (x + 0.5f) * invW, v}));
      });
    };
    images_[std::move(name)] = ImageEntry{nullptr, std::move(prepare)};
  }
  void RegisterComputeProgram(ComputeProgram program);

  bool Remove(std::string_view name);  // either kind; false when nothing had that name

  bool HasImageProgram(std::string_view name) const { return FindImageProgram(name) != nullptr; }
  bool HasComputeProgram(std::string_view name) const { return FindComputeProgram(name) != nullptr; }
  const ImageEntry* FindImageProgram(std::string_view name) const;
  std::shared_ptr<const ComputeProgram> FindComputeProgram(std::string_view name) const;

 private:
  std::map<std::string, ImageEntry, std::less<>> images_;
  std::map<std::string, std::shared_ptr<const ComputeProgram>, std::less<>> computes_;
};

}  // namespace orvane
