// Uploads are stored whole or not at all: a server killed while a movie arrives, a client that
// goes away half way and files left over by a crash never leave a row without its file, a
// half-written file, or a file without its row once the server has started again.
#include "ServerFixture.h"

#include <signal.h>

#include <fstream>
#include <thread>

namespace orvane::servertest {
namespace {

class DurabilityTest : public ServerTest {
 protected:
  // Sends the head of an upload whose movie part is `total` bytes long and the first `sent` of
  // them; returns once the server is writing them to its side file.
  void StartPartialUpload(RawConnection& raw, const std::string& token, size_t total, size_t sent) {
    const std::string boundary = "partial-upload-boundary";
    std::string head;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"event_id", "1"}, {"phone", kVisitorPhone}, {"email", "v@mail.example"}, {"name", "V"}, {"mime_type", "bytes"}}) {
      head += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    head += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"media\"; filename=\"media.dat\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    const size_t length = head.size() + total + tail.size();
    ASSERT_TRUE(raw.Send("POST /api/booth/bytes HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                         "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + head));
    ASSERT_TRUE(raw.Send(std::string(sent, 'm')));
    for (int i = 0; i < 200; ++i) {
      for (const auto& name : db->StoredNames()) {
        if (name.ends_with(".part") && std::filesystem::file_size(db->Files() / name) > 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the server never started writing the movie";
  }

  // The media ids the visitor sees.
  std::vector<int64_t> VisitorMediaIds() {
    std::vector<int64_t> ids;
    const auto list = MediaList(MobileToken());
    for (const auto& item : list.at("result")) ids.push_back(item.at("id"));
    return ids;
  }
};

TEST_F(DurabilityTest, ServerKilledDuringAnUploadLeavesNoRowAndNoFile) {
  StartServer();
  const auto booth = BoothToken();
  const int64_t kept = UploadMovie(booth, MovieBytes(2));
  SetVisitorPassword();
  const auto before = db->StoredNames();
  ASSERT_EQ(before.size(), 2u);

  {
    RawConnection raw(server->Port());
    ASSERT_TRUE(raw.Connected());
    StartPartialUpload(raw, booth, 8 << 20, 3 << 20);
    EXPECT_EQ(server->Stop(SIGKILL), 128 + SIGKILL);
  }
  EXPECT_GT(db->StoredNames().size(), before.size()) << "the side file is there after the crash";

  StartServer();
  EXPECT_EQ(db->StoredNames(), before);
  EXPECT_EQ(VisitorMediaIds(), std::vector<int64_t>{kept});
  // Ids go on after the last stored one.
  EXPECT_GT(UploadMovie(booth, MovieBytes(1)), kept);
}

TEST_F(DurabilityTest, ClientLeavingHalfWayLeavesNothing) {
  StartServer();
  const auto booth = BoothToken();
  UploadMovie(booth, MovieBytes(1));
  SetVisitorPassword();
  const auto before = db->StoredNames();
  {
    RawConnection raw(server->Port());
    StartPartialUpload(raw, booth, 4 << 20, 2 << 20);
  }
  for (int i = 0; i < 100 && db->StoredNames() != before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(db->StoredNames(), before);
  EXPECT_EQ(VisitorMediaIds().size(), 1u);
}

TEST_F(DurabilityTest, LeftoversOfACrashAreRemovedAtStart) {
  StartServer();
  UploadMovie(BoothToken(), MovieBytes(3));
  server->Stop(SIGTERM);
  const auto stored = db->StoredNames();
  ASSERT_EQ(stored.size(), 2u);
  // A file renamed into place whose row was never committed, a side file, and a file of ours.
  const std::string unreferenced(43, 'Q');
  const std::string side = std::string(43, 'R') + ".part";
  std::ofstream(db->Files() / unreferenced) << "renamed but not committed";
  std::ofstream(db->Files() / side) << "half";
  std::ofstream(db->Files() / "README.txt") << "an operator's note";

  StartServer();
  auto names = db->StoredNames();
  std::sort(names.begin(), names.end());
  auto expected = stored;
  expected.push_back("README.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_NE(server->Log().find("removed 2 "), std::string::npos) << server->Log();
}

TEST_F(DurabilityTest, StopsCleanlyOnSigintAndSigterm) {
  for (int signal : {SIGINT, SIGTERM}) {
    StartServer();
    const auto booth = BoothToken();
    EXPECT_EQ(server->Stop(signal), 0) << "signal " << signal;
    EXPECT_NE(server->Log().find("stopped"), std::string::npos) << server->Log();
  }
}

}  // namespace
}  // namespace orvane::servertest
