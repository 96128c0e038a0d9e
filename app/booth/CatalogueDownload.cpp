/*
 * Runs the garment catalogue download on one shared object and tells its listeners about it. Begin
 * starts the Run task, which stores the list in DownloadedAssets and the new state before it calls
 * OnDownloaded. A listener can therefore read both.
 */
#include "app/booth/CatalogueDownload.h"

#include "engine/Engine.h"
#include "engine/SceneObject.h"

namespace orvane {
namespace {
CatalogueDownload* instance = nullptr;
}

CatalogueDownload& CatalogueDownload::Instance(Engine& engine) {
  // The pointer may outlast its object, so a destroyed one is replaced.
  if (!instance || instance->IsDestroyed()) {
    SceneObject* o = engine.CreateObject("CatalogueDownload");
    o->SetSurvivesScreenSwitch(true);
    instance = o->AddComponent<CatalogueDownload>();
  }
  return *instance;
}

void CatalogueDownload::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void CatalogueDownload::Begin() {
  if (state_ == State::Running) return;
  state_ = State::Running;
  progress_ = 0.0f;
  handler_ = std::make_shared<ClothesDownloadHandler>(&display_);
  StartTask(Run());
}

Task CatalogueDownload::Run() {
  // Still false after the wait means that the list callback did not run, which counts as failure.
  bool delivered = false;
  co_await handler_->GetClothes(
      [this](float p) {
        progress_ = p;
        OnProgress.Invoke(p);
      },
      [this, &delivered](std::vector<RawClothItemData> list) {
        delivered = true;
        DownloadedAssets::items = std::move(list);
        state_ = State::Done;
        OnDownloaded.Invoke(DownloadedAssets::items);
      });
  // A failed catalogue request never completes (its message was shown).
  if (!delivered) state_ = State::Failed;
}

}  // namespace orvane
