// The garment catalogue download against a loopback server.
#include "ClientFixture.h"
#include "app/garments/ClothesDownloadHandler.h"

#include <atomic>

namespace orvane {
namespace {

using namespace orvane::testing;

class MessageLog : public MessageDisplay {
 public:
  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  std::vector<std::string> shown;
};

// An empty optional means the completion callback never ran, which differs from a run that
// delivered an empty list.
struct Download {
  std::vector<std::pair<float, std::size_t>> progress;  // value, requests seen by then
  std::optional<std::vector<RawClothItemData>> list;
};

class CatalogueTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // Handlers run on the server's threads while the test changes the answer, hence the atomic
    // status and the locked body. Both are read on each request, so a test can set them after
    // Start.
    srv.server.Get("/api/booth/assets", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.status = status.load();
      std::lock_guard lock(bodyMutex);
      res.set_content(catalogue, "application/json");
    });
    // The underscore belongs to \w, so /files/bb_t.jpg gives the name "bb_t" and the type "jpg". A
    // name with "broken" in it gets a 404 for its thumbnail and its file alike.
    srv.server.Get(R"(/files/(\w+)\.(jpg|fbx))", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      const std::string name = req.matches[1];
      if (name.find("broken") != std::string::npos) {
        res.status = 404;
      } else if (req.matches[2] == "jpg") {
        const auto jpeg = SmallJpeg(static_cast<uint8_t>(name.size() * 20), 16, 8);
        res.set_content(std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
      } else {
        res.set_content("FBX of " + name, "application/octet-stream");
      }
    });
    // Comes after the routes, so they are in place before the first request.
    Start();
  }

  void SetCatalogue(const std::string& body) {
    std::lock_guard lock(bodyMutex);
    catalogue = body;
  }
  // Entry(12, "bb") has the title "Garment bb" and links to bb_t.jpg and bb_f.fbx. The links hold
  // the server's address, so it must be running already.
  std::string Entry(int id, const std::string& name) {
    return R"({"id": )" + std::to_string(id) + R"(, "title": "Garment )" + name + R"(", "image_url": ")" +
           srv.Url("/files/" + name + "_t.jpg") + R"(", "file_url": ")" + srv.Url("/files/" + name + "_f.fbx") +
           R"("})";
  }

  // The task refers to the local handler and result, so it has to be finished before this returns.
  // Each progress value is stored with the number of requests seen at that moment, which lets a
  // test check when it was reported.
  Download Get(bool expectCompletion = true) {
    Download d;
    ClothesDownloadHandler handler(&messages);
    const TaskHandle task = engine.StartTask(handler.GetClothes(
        [&](float p) { d.progress.emplace_back(p, Seen().size()); },
        [&](std::vector<RawClothItemData> list) { d.list = std::move(list); }));
    EXPECT_TRUE(Run(task));
    EXPECT_EQ(d.list.has_value(), expectCompletion);
    return d;
  }

  std::atomic<int> status{200};
  std::mutex bodyMutex;
  std::string catalogue;
  MessageLog messages;
};

TEST_F(CatalogueTest, EntriesAreFetchedInTurnWithProgressAfterEach) {
  // The extra key "x" must not disturb the reading of the list.
  SetCatalogue(R"({"result": [)" + Entry(11, "a") + "," + Entry(12, "bb") + "," + Entry(13, "ccc") + R"(], "x": 1})");
  const Download d = Get();
  const auto seen = Seen();
  const std::vector<std::string> order = {"/api/booth/assets", "/files/a_t.jpg",   "/files/a_f.fbx",  "/files/bb_t.jpg",
                                          "/files/bb_f.fbx",   "/files/ccc_t.jpg", "/files/ccc_f.fbx"};
  ASSERT_EQ(seen.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(seen[i].path, order[i]);
    // Only the catalogue request carries the booth token; the links in the entries are fetched
    // without it.
    EXPECT_EQ(seen[i].authorization, i == 0 ? "Bearer booth-token-0123456789" : "") << order[i];
    EXPECT_EQ(seen[i].accept == "application/json", i == 0) << order[i];
  }
  // Progress k/n once the entry's thumbnail and file were fetched (1 + 2k requests).
  const std::vector<std::pair<float, std::size_t>> want = {{1.0f / 3, 3}, {2.0f / 3, 5}, {1.0f, 7}};
  // The floats are compared exactly, so progress must be computed as k/n and not summed up in
  // steps of 1/3.
  EXPECT_EQ(d.progress, want);
  ASSERT_EQ(d.list->size(), 3u);
  const RawClothItemData& b = (*d.list)[1];
  EXPECT_EQ(b.id, 12);
  EXPECT_EQ(b.title, "Garment bb");
  ASSERT_TRUE(b.image);
  EXPECT_EQ(b.image->Width(), 16);
  EXPECT_EQ(b.image->Height(), 8);
  ASSERT_TRUE(b.file);
  EXPECT_EQ(std::string(b.file->begin(), b.file->end()), "FBX of bb_f");
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CatalogueTest, FailedPartsAreLoggedAndTheRecordStillDelivered) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.fbx";
  // Each entry fails in its own way: 404 for both parts, then a link that is not HTTP with a port
  // nobody listens on, then a thumbnail that arrives but is FBX text. The third entry's file is
  // good and must still be delivered.
  SetCatalogue(R"({"result": [)" + Entry(1, "broken1") +
               R"(, {"id": 2, "title": "t", "image_url": "file:///etc/hostname", "file_url": ")" + closed +
               R"("}, {"id": 3, "title": "u", "image_url": ")" + srv.Url("/files/x_f.fbx") +
               R"(", "file_url": ")" + srv.Url("/files/ok_f.fbx") + R"("}]})");
  const Download d = Get();
  ASSERT_EQ(d.list->size(), 3u);
  const auto& l = *d.list;
  EXPECT_FALSE(l[0].image);
  EXPECT_FALSE(l[0].file);
  EXPECT_FALSE(l[1].image);
  EXPECT_FALSE(l[1].file);
  EXPECT_FALSE(l[2].image) << "a file that is no image";
  ASSERT_TRUE(l[2].file);
  EXPECT_TRUE(log.Contains("Couldn't download cloth thumbnail: " + srv.Url("/files/broken1_t.jpg")));
  EXPECT_TRUE(log.Contains("Couldn't download cloth file: " + srv.Url("/files/broken1_f.fbx")));
  EXPECT_TRUE(log.Contains("Couldn't download cloth thumbnail: file:///etc/hostname"));
  EXPECT_TRUE(log.Contains("Couldn't download cloth file: " + closed));
  // Progress counts entries, failed ones included.
  EXPECT_EQ(d.progress.size(), 3u);
}

TEST_F(CatalogueTest, EmptyCatalogueDeliversAnEmptyListWithoutProgress) {
  // A missing "result" is treated like an empty one: completion with no entries and no error
  // message.
  for (const char* body : {R"({"result": []})", "{}"}) {
    SetCatalogue(body);
    const Download d = Get();
    EXPECT_TRUE(d.list->empty()) << body;
    EXPECT_TRUE(d.progress.empty()) << body;
  }
  EXPECT_TRUE(messages.shown.empty());
}

// Another 2xx status or a body that is not JSON shows the error and completes with an empty
// list, so the booth does not wait forever; an error status shows it and does not complete.
TEST_F(CatalogueTest, BadAnswersShowTheError) {
  struct Case {
    int status;
    std::string body;
    bool completes;
  };
  // The 202 case has a valid body and is still an error, so 200 alone counts as success. "[1, 2]"
  // is valid JSON but not an object.
  const Case cases[] = {{204, "", true}, {202, R"({"result": []})", true}, {200, "<html>oops</html>", true},
                        {200, "[1, 2]", true}, {401, "{}", false}, {500, "", false}};
  for (const Case& c : cases) {
    status = c.status;
    SetCatalogue(c.body);
    // Cleared on every turn, so the count of one below belongs to this case alone.
    messages.shown.clear();
    const Download d = Get(c.completes);
    if (d.list) {
      EXPECT_TRUE(d.list->empty()) << c.status << " " << c.body;
    }
    ASSERT_EQ(messages.shown.size(), 1u) << c.status << " " << c.body;
    // rfind with position 0 tests only the start of the text. The size check after it asks for
    // some detail behind the fixed heading.
    EXPECT_EQ(messages.shown[0].rfind("Unable to download clothes!\r\n", 0), 0u) << messages.shown[0];
    EXPECT_GT(messages.shown[0].size(), std::string("Unable to download clothes!\r\n").size());
  }
  LinksData::SetBaseAddress("http://127.0.0.1:" + std::to_string(ClosedPort()));
  messages.shown.clear();
  // With no server at all the task still ends and shows one message, but the completion callback
  // is not called.
  Get(false);
  EXPECT_EQ(messages.shown.size(), 1u);
}

}  // namespace
}  // namespace orvane
