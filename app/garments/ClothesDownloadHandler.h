#pragma once
// Downloads the server's garment catalogue: the list, then each entry's thumbnail and model
// file strictly one after the other. The handler must outlive the tasks it starts.
#include "app/garments/RawClothItemData.h"
#include "app/server/MessageDisplay.h"
#include "app/server/ServerJson.h"
#include "engine/Task.h"

#include <functional>
#include <vector>

namespace orvane {

class ClothesDownloadHandler {
 public:
  // Messages for the user go to `display` (logged when null).
  explicit ClothesDownloadHandler(MessageDisplay* display = nullptr) : display_(display) {}

  // Catalogue request failed (network or HTTP error): shows "Unable to download clothes!\r\n"
  // and the error text; onDownloaded is not called. Another status than 200, or a body that is
  // not a JSON object: shows the message with the reason and delivers an empty list. Otherwise
  // every entry in order, onProgress(k / n) after entry k, then onDownloaded(list).
  Task GetClothes(std::function<void(float)> onProgress, std::function<void(std::vector<RawClothItemData>)> onDownloaded);

  // Thumbnail, then model file, both without headers. A part that fails is logged and left
  // absent; the record is delivered in any case.
  Task DownloadClothItem(ClothItemMetaData metaData, std::function<void(RawClothItemData)> onDataDownloaded);

  static constexpr const char* kErrorMessage = "Unable to download clothes!\r\n";

 private:
  MessageDisplay* display_;
};

}  // namespace orvane
