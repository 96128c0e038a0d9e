#pragma once
// The booth's one garment catalogue download. It lives on an object that survives screen
// switches, so leaving the start screen (resuming a visitor) neither cancels a running download
// nor lets the start screen begin a second one; whoever shows it subscribes to its progress and
// end.
#include <functional>
#include <memory>
#include <vector>

#include "app/garments/ClothesDownloadHandler.h"
#include "app/garments/RawClothItemData.h"
#include "app/ui/DialogueManager.h"
#include "engine/Component.h"
#include "engine/Event.h"

namespace orvane {

class Engine;

class CatalogueDownload : public Cloneable<CatalogueDownload> {
 public:
  enum class State { NotStarted, Running, Done, Failed };

  // The process's instance (created on first use, kept across screens).
  static CatalogueDownload& Instance(Engine& engine);

  Event<float> OnProgress;
  Event<const std::vector<RawClothItemData>&> OnDownloaded;

  State GetState() const { return state_; }
  float Progress() const { return progress_; }
  // Starts the download unless one runs (again after a finished one: a new login's catalogue).
  void Begin();
  void OnDestroy() override;

 private:
  Task Run();
  State state_ = State::NotStarted;
  float progress_ = 0.0f;
  DialogueMessageDisplay display_;
  std::shared_ptr<ClothesDownloadHandler> handler_;
};

}  // namespace orvane
