// The phone's media library against a loopback server: a media list still on its way when the
// visitor logs out is dropped, not shown to the next visitor.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "ClientFixture.h"
#include "app/host/AppEvents.h"
#include "app/phone/MediaLibrary.h"
#include "engine/SceneObject.h"
#include "ui/DialogueScreen.h"

namespace orvane {
namespace {

// Tallies three kinds of event by name and ignores their fields. A comparison adds 1 on a match
// and 0 otherwise, so other events leave the counts alone.
struct CountedEvents : AppEvents {
  int media = 0, logout = 0, errors = 0;
  void Emit(const std::string& event, std::vector<EventField>) override {
    media += event == "media";
    errors += event == "error";
    logout += event == "logout";
  }
};

// Holds the media answer back until Release, so a test decides whether the visitor logs out before
// or after it arrives. The handler waits on a server thread while the test steps the engine; both
// flags are read and written under the mutex.
class MediaLibraryTest : public testing::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    srv.server.Get("/api/mobile/media", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex);
      asked = true;
      changed.notify_all();
      // Waiting gives up the mutex, so Asked and Release can take it while the handler is blocked
      // here.
      changed.wait(lock, [this] { return released; });
      res.set_content(R"({"result": [{"id": 7, "file_url": "", "thumb_url": ""}]})", "application/json");
    });
    srv.server.Get("/api/mobile/logout", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    Start();
    testing::BuildScreen(engine);
    panel = engine.CreateObject("Panel");
    SceneObject* itemTemplate = engine.CreateObject("MediaItem");
    itemTemplate->SetActive(false);
    itemTemplate->AddComponent<AvailableVideoItem>();
    SceneObject* object = engine.CreateObject("Library");
    // Kept inactive until its fields and the session are set: the list is requested once the
    // object is active, with no further call from the tests.
    object->SetActive(false);
    library = object->AddComponent<MobileLoginManager>();
    library->availableVideosParent = panel;
    library->availableVideoTemplate = itemTemplate;
    library->events = &events;
    library->dataFolder = ::testing::TempDir();
    // A visitor logged in earlier: the screen lists their movies at once.
    AppData::loggedIn = true;
    AppData::loginToken = "visitor-token-0123456789";
    object->SetActive(true);
  }
  void TearDown() override {
    // A test that stops early may leave the handler in its wait, which has no time limit, so it is
    // let go first. A second Release changes nothing.
    Release();
    ClientTest::TearDown();
  }
  void Release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  bool Asked() {
    std::lock_guard lock(mutex);
    return asked;
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false, released = false;
  CountedEvents events;
  SceneObject* panel = nullptr;
  MobileLoginManager* library = nullptr;
};

TEST_F(MediaLibraryTest, TheListArrivesWhileLoggedIn) {
  ASSERT_TRUE(testing::StepUntil(engine, [&] { return Asked(); }));
  Release();
  ASSERT_TRUE(testing::StepUntil(engine, [&] { return events.media == 1; }));
  ASSERT_EQ(library->Items().size(), 1u);
  EXPECT_EQ(library->Items()[0]->itemData.videoId, "7");
}

TEST_F(MediaLibraryTest, AListOnItsWayAtLogoutIsDropped) {
  // Logout has to find the request already at the server, otherwise there would be no late answer
  // to drop.
  ASSERT_TRUE(testing::StepUntil(engine, [&] { return Asked(); }));
  library->Logout();
  EXPECT_EQ(events.logout, 1);
  Release();
  // The logout request is answered after the media request: once it is, the media answer came too.
  ASSERT_TRUE(testing::StepUntil(engine, [&] { return log.Contains("Logout success"); })) << ::testing::PrintToString(log.Messages());
  // Gives an answer that was wrongly kept a few more frames to show itself before the zero counts
  // are checked.
  for (int i = 0; i < 5; ++i) engine.Step(0.02);
  EXPECT_EQ(events.media, 0);
  EXPECT_EQ(events.errors, 0) << "nor is its end reported as a failure";
  EXPECT_TRUE(library->Items().empty());
  EXPECT_EQ(panel->ChildCount(), 0);
  EXPECT_FALSE(AppData::loggedIn);
}

}  // namespace
}  // namespace orvane
