/*
 * Holds the process-wide current backend and the lookups in frame sets and pipeline profiles. The
 * backend sits in one shared pointer behind a mutex and starts as a NoContextBackend, whose
 * pipelines refuse to start. Lookups return the first match in stored order, or null.
 */
#include "platform/realsense/RsPipeline.h"

#include <mutex>

#include "platform/realsense/RsCameraModel.h"

namespace orvane::rs {

Extrinsics ExtrinsicsBetween(const StreamProfile& from, const StreamProfile& to) {
  return Between(from.toReference, to.toReference);
}

FramePtr FrameSet::First(Stream stream, int index) const {
  for (const FramePtr& f : frames) {
    // Null frames and frames without a profile are skipped; a negative index matches any index.
    if (f && f->profile && f->profile->stream == stream && (index < 0 || f->profile->index == index)) return f;
  }
  return nullptr;
}

ProfilePtr PipelineProfile::Find(Stream stream, int index) const {
  for (const ProfilePtr& p : streams) {
    if (p->stream == stream && (index < 0 || p->index == index)) return p;
  }
  return nullptr;
}

namespace {

class NoPipeline final : public Pipeline {
 public:
  bool Start(const Config&, PipelineProfile&, std::string& error) override {
    error = "No device connected";
    return false;
  }
  bool PollForFrames(FrameSet&) override { return false; }
  void Stop() override {}
};

std::mutex& BackendLock() {
  static std::mutex m;
  return m;
}
// Returns a reference to the shared slot, so hold BackendLock for as long as it is used.
std::shared_ptr<ContextBackend>& Current() {
  static std::shared_ptr<ContextBackend> backend = std::make_shared<NoContextBackend>();
  return backend;
}

}  // namespace

std::unique_ptr<Pipeline> NoContextBackend::CreatePipeline() { return std::make_unique<NoPipeline>(); }

std::shared_ptr<ContextBackend> GetContextBackend() {
  std::lock_guard lock(BackendLock());
  // The copy is made under the lock and keeps the backend alive if another thread replaces it.
  return Current();
}

void SetContextBackend(std::shared_ptr<ContextBackend> backend) {
  std::lock_guard lock(BackendLock());
  // Null restores the empty backend, so GetContextBackend never returns null.
  Current() = backend ? std::move(backend) : std::make_shared<NoContextBackend>();
}

}  // namespace orvane::rs
