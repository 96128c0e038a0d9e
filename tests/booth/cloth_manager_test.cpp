// The booth's garment list: downloaded records first, then the built-in garments; records that
// cannot be worn are left out with a warning; next and previous wrap; one garment worn at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/garments/ClothManager.h"
#include "app/host/AppEvents.h"
#include "app/ui/WidgetBuild.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"

namespace orvane {
namespace {

// Feeds three download records through the shared DownloadedAssets::items list into a ClothManager
// and follows them to the menu buttons and the worn garment. The list is filled before Init, which
// reports completion through a callback, so the engine is stepped until that arrives. Selection is
// then driven from both sides, by the manager's own next and previous and by a button of the view,
// and the selected index, the scene's root objects and the event names are compared. The list is
// static and is emptied at the end so the records do not reach another test.
TEST(ClothManagerTest, TheListSkipsWhatCannotBeWornAndWrapsAround) {
  ScopedLogCapture log;
  Engine engine;
  RawClothItemData broken;
  broken.id = 11;
  broken.title = "Broken";
  broken.file = std::vector<uint8_t>{'n', 'o', 't', ' ', 'f', 'b', 'x'};
  RawClothItemData missing;
  missing.id = 12;
  missing.title = "Missing";  // its model file failed to download
  RawClothItemData coat;
  coat.id = 13;
  coat.title = "Coat";
  coat.file = Resources::LoadBytes("Clothing/0001/model");
  ASSERT_TRUE(coat.file);
  DownloadedAssets::items = {broken, missing, coat};

  SceneObject* canvas = engine.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  canvas->AddComponent<RectTransform>();
  SceneObject* list = AddWidget(engine, canvas, "List", {0.5f, 0.5f}, {300, 900}, {});
  SceneObject* item = AddWidget(engine, nullptr, "GarmentButton", {0.5f, 1.0f}, {300, 100}, {});
  item->SetActive(false);
  item->AddComponent<Button>();
  item->AddComponent<ClothItemButton>();
  SceneObject* store = engine.CreateObject("Store");
  store->SetActive(false);
  SceneObject* o = engine.CreateObject("Clothes");
  EventLinePrinter events(nullptr, {});
  auto* view = o->AddComponent<ClothItemsView>();
  view->itemTemplate = item;
  view->itemsParent = list;
  auto* clothes = o->AddComponent<ClothManager>();
  clothes->clothItemsParent = store;
  clothes->clothesItemsViewUI = view;
  clothes->events = &events;
  bool loaded = false;
  clothes->Init([&] { loaded = true; });
  // Gives up after 200 steps of 0.05 s, that is 10 simulated seconds, so a callback that does not
  // come fails the assertion below instead of hanging the test.
  for (int i = 0; i < 200 && !loaded; ++i) engine.Step(0.05);
  ASSERT_TRUE(loaded);

  std::vector<std::string> titles;
  std::vector<int> ids;
  for (ClothItem* i : clothes->Items()) {
    titles.push_back(i->ClothData.title);
    ids.push_back(i->ClothData.id);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Coat", "T-shirt", "Jacket", "Dress"}));
  // Three records were downloaded, so the first built-in garment gets 3 even though two of them
  // were left out; counting just the listed coat would have started at 1.
  EXPECT_EQ(ids, (std::vector<int>{13, 3, 4, 5})) << "built-in garments number after the downloaded records";
  EXPECT_TRUE(log.Contains("\"Broken\" does not import", LogLevel::Warning));
  EXPECT_TRUE(log.Contains("\"Missing\" has no model file", LogLevel::Warning));
  EXPECT_EQ(view->Buttons().size(), 4u);

  clothes->SelectPrevious();  // from none: the last
  EXPECT_EQ(clothes->SelectedIndex(), 3);
  clothes->SelectNext();  // wraps to the first
  EXPECT_EQ(clothes->SelectedIndex(), 0);
  view->Buttons()[2]->OnClicked();
  EXPECT_EQ(clothes->SelectedIndex(), 2);
  engine.Step(0.05);
  int worn = 0;
  // The wrap selected the Coat (index 0) and the button the Jacket (index 2), so a total of 2
  // would mean the Coat stayed in the scene after the change.
  for (const auto& root : engine.Roots()) worn += root->Name() == "Jacket" || root->Name() == "Coat" ? 1 : 0;
  EXPECT_EQ(worn, 1) << "one garment worn at a time";
  EXPECT_EQ(events.Names(), (std::vector<std::string>{"garment", "garment", "garment"}));
  DownloadedAssets::items.clear();
}

}  // namespace
}  // namespace orvane
