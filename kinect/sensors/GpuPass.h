#pragma once
// A GPU pass that lives while its output is wanted: made when first wanted, run on every frame
// tick while it lives, freed once nothing wants it.

namespace orvane {

class GpuPass {
 public:
  bool Live() const { return live_; }
  // Called by the pass's own create and dispose steps.
  void SetLive(bool live) { live_ = live; }

  // One frame tick: `create()` (false: the pass stays off and is tried again next tick), then
  // `run()` while the pass lives; `dispose()` once it is no longer wanted.
  template <class Create, class Run, class Dispose>
  void Tick(bool wanted, Create&& create, Run&& run, Dispose&& dispose) {
    if (wanted) {
      if (live_ || (live_ = create())) run();
    } else if (live_) {
      dispose();
      live_ = false;
    }
  }

 private:
  bool live_ = false;
};

}  // namespace orvane
