#pragma once
// Body-frame text lines played through a tracking manager in play mode, one line per frame, so
// that recorded bodies drive the scene as if a sensor saw them (a replayed movie, a file of
// lines). The manager reads a handed line at its next frame tick.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class Engine;
class KinectManager;

// A tracking manager in play mode on the dummy sensor (no device needed), made on a new object
// `objectName` and started; null when it did not start (the object is left for the caller's
// screen to clear). With `logMessages` it logs its info lines.
KinectManager* StartPlayModeTracking(Engine& engine, bool logMessages = false,
                                     const std::string& objectName = "KinectController");

class BodyLineReplay {
 public:
  // Lines end at '\n' (a carriage return before it dropped); text after the last newline is a
  // last line of its own.
  explicit BodyLineReplay(std::string text);

  std::size_t LineCount() const { return lines_.size(); }
  std::string_view Line(std::size_t index) const;
  // The index of the line HandNext hands over next.
  std::size_t NextLine() const { return next_; }
  bool Done() const { return next_ >= lines_.size(); }

  // Hands the next line to the manager; false, with nothing handed, when every line was.
  bool HandNext(KinectManager& manager);

 private:
  struct Span {
    std::size_t start, length;
  };
  std::string text_;
  std::vector<Span> lines_;
  std::size_t next_ = 0;
};

}  // namespace orvane
