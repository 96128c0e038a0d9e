/*
 * Fetches the garment catalogue and its files as coroutine tasks, one request at a time.
 * GetClothes awaits DownloadClothItem for each entry, which keeps the catalogue's order and lets
 * progress advance only when an entry is finished. A failed catalogue request ends the task
 * without the completion call, whereas a failed thumbnail or model file leaves just that part of
 * its record empty.
 */
#include "app/garments/ClothesDownloadHandler.h"

#include "app/server/AppData.h"
#include "app/server/ServerRequests.h"
#include "engine/Log.h"
#include "platform/http/WebRequest.h"
#include "platform/image/ImageCodec.h"

namespace orvane {
namespace {

bool Failed(const http::WebRequest& r) { return r.IsNetworkError() || r.IsHttpError(); }

}  // namespace

Task ClothesDownloadHandler::GetClothes(std::function<void(float)> onProgress,
                                        std::function<void(std::vector<RawClothItemData>)> onDownloaded) {
  auto request = server::BoothAssetsRequest(AppData::loginToken);
  request->Send();
  co_await *request;

  if (Failed(*request)) {
    Log::Warning("Catalogue request failed: " + server::FailureReason(*request));
    ShowMessage(display_, std::string(kErrorMessage) + request->Error());
    co_return;
  }
  // Another status or a body that is not JSON: shown, and the list completes empty.
  std::string error;
  const std::optional<GetAssetsResponse> catalogue = server::ReadBoothAssets(*request, error);
  if (!catalogue) ShowMessage(display_, std::string(kErrorMessage) + error);
  std::vector<RawClothItemData> list;
  if (catalogue) {
    const std::size_t n = catalogue->result.size();
    std::size_t counter = 0;
    for (const ClothItemMetaData& entry : catalogue->result) {
      // The lambda may hold the list by reference because the item's task is awaited here, while
      // this coroutine and its locals are still alive.
      co_await DownloadClothItem(entry, [&list](RawClothItemData data) { list.push_back(std::move(data)); });
      ++counter;
      // Four entries report 0.25, 0.5, 0.75 and 1. An empty catalogue never enters the loop, so n
      // is not zero here.
      if (onProgress) onProgress(static_cast<float>(counter) / static_cast<float>(n));
    }
  }
  if (onDownloaded) onDownloaded(std::move(list));
}

// The entry is taken by value so that the coroutine owns its addresses and title across the waits.
Task ClothesDownloadHandler::DownloadClothItem(ClothItemMetaData metaData,
                                               std::function<void(RawClothItemData)> onDataDownloaded) {
  RawClothItemData record;
  record.id = metaData.id;
  record.title = metaData.title;

  auto thumb = http::WebRequest::Get(metaData.image_url);
  thumb->Send();
  co_await *thumb;
  if (Failed(*thumb)) {
    Log::Warning("Couldn't download cloth thumbnail: " + metaData.image_url);
  } else {
    auto image = std::make_shared<Texture2D>();
    if (ImageCodec::LoadImage(*image, thumb->Bytes())) {
      record.image = std::move(image);
    } else {
      Log::Warning("Couldn't decode cloth thumbnail: " + metaData.image_url);
    }
  }
  // Lets go of the thumbnail request before the model file is requested.
  thumb.reset();

  auto file = http::WebRequest::Get(metaData.file_url);
  file->Send();
  co_await *file;
  if (Failed(*file)) {
    Log::Warning("Couldn't download cloth file: " + metaData.file_url);
  } else {
    record.file = file->Bytes();
  }

  if (onDataDownloaded) onDataDownloaded(std::move(record));
}

}  // namespace orvane
