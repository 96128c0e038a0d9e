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
    for (int i = 0; i < 500; ++i) {  // up to 10 s on a busy machine
      for (const auto& side : db->SideFiles()) {
        std::error_code ec;
        if (std::filesystem::file_size(side, ec) > 0) return;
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
  EXPECT_FALSE(db->SideFiles().empty()) << "the side file is there after the crash";

  StartServer();
  EXPECT_EQ(db->StoredNames(), before);
  EXPECT_TRUE(db->SideFiles().empty());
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
  for (int i = 0; i < 100 && !db->SideFiles().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(db->SideFiles().empty());
  EXPECT_EQ(db->StoredNames(), before);
  EXPECT_EQ(VisitorMediaIds().size(), 1u);
}

TEST_F(DurabilityTest, LeftoversOfACrashAreSweptAtStartAndStoredFilesKept) {
  StartServer();
  const auto booth = BoothToken();
  UploadMovie(booth, MovieBytes(3));
  server->Stop(SIGTERM);
  const auto stored = db->StoredNames();
  ASSERT_EQ(stored.size(), 2u);
  // A dead process's side-file folder: a side file whose row was never committed, and one whose
  // row was (killed between commit and rename: a stored movie moved back there). A finished file
  // no row names, a side file of the flat layout and an operator's note sit in the folder itself.
  const auto dead = db->Files() / ".upload-deadprocess00001";
  std::filesystem::create_directories(dead);
  std::ofstream(dead / std::string(43, 'R')) << "half";
  const std::string committed = stored[0];
  std::filesystem::rename(db->Files() / committed, dead / committed);
  const std::string unreferenced(43, 'Q');
  std::ofstream(db->Files() / unreferenced) << "renamed but not committed";
  std::ofstream(db->Files() / (std::string(43, 'S') + ".part")) << "flat side file";
  std::ofstream(db->Files() / "README.txt") << "an operator's note";

  StartServer();
  auto names = db->StoredNames();
  std::sort(names.begin(), names.end());
  auto expected = stored;
  expected.insert(expected.end(), {unreferenced, "README.txt"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_FALSE(std::filesystem::exists(dead));
  const auto log = server->Log();
  EXPECT_NE(log.find("removed 2 unfinished files"), std::string::npos) << log;
  EXPECT_NE(log.find("moved 1 committed files into place"), std::string::npos) << log;
  EXPECT_NE(log.find("kept 1 stored files that no row names"), std::string::npos) << log;
  SetVisitorPassword();
  const auto list = MediaList(MobileToken());
  ASSERT_EQ(list.at("result").size(), 1u);
  EXPECT_EQ(Fetch(list["result"][0]["file_url"])->status, 200) << "the recovered file is served";
}

TEST_F(DurabilityTest, SideFilesOfAKilledServerGoWhileAnotherServesTheFolder) {
  StartServer();
  ServerProcess other(*db);
  ASSERT_TRUE(other.Started()) << other.Log();
  const auto booth = BoothToken();
  UploadMovie(booth, MovieBytes(1));
  const auto before = db->StoredNames();
  for (int round = 0; round < 2; ++round) {
    {
      RawConnection raw(server->Port());
      StartPartialUpload(raw, booth, 4 << 20, 2 << 20);
      server->Stop(SIGKILL);
    }
    ASSERT_FALSE(db->SideFiles().empty());
    StartServer();
    EXPECT_TRUE(db->SideFiles().empty()) << "round " << round << "\n" << server->Log();
  }
  EXPECT_EQ(db->StoredNames(), before);
}

TEST_F(DurabilityTest, ARunningServerSweepsTheSideFilesOfOneThatWasKilled) {
  StartServer({"--sweep-ms", "50"});
  ServerProcess other(*db);
  ASSERT_TRUE(other.Started()) << other.Log();
  const auto booth = BoothToken();
  {
    RawConnection raw(other.Port());
    StartPartialUpload(raw, booth, 4 << 20, 2 << 20);
    other.Stop(SIGKILL);
  }
  // The side file was there while its server lived (StartPartialUpload waits for it); from the
  // kill on, the running server's next sweep may take it at any moment. The killed server is not
  // started again.
  EXPECT_TRUE(server->WaitForLog("removed 1 unfinished files")) << server->Log();
  EXPECT_TRUE(db->SideFiles().empty());
  EXPECT_EQ(db->StoredNames().size(), 0u);
}

// A database and a file folder that do not belong together are refused before anything is served
// or removed: a new or mistyped --db next to a folder of stored files, or the right database with
// a mistyped --files.
TEST_F(DurabilityTest, FileFolderBelongsToItsDatabase) {
  StartServer();
  UploadMovie(BoothToken(), MovieBytes(2));
  server->Stop(SIGTERM);
  const auto stored = db->StoredNames();
  ASSERT_EQ(stored.size(), 2u);

  TestDatabase fresh("fresh");
  const auto empty = db->Folder() / "other-files";
  auto with = [](std::vector<std::string> options, const std::string& files) {
    options.at(3) = files;
    return options;
  };
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool removeStamp;
    const char* says;
  };
  const Case cases[] = {
      {"a new database", with(fresh.Options(), db->Files().string()), false, "belongs to another database"},
      {"another folder", with(db->Options(), empty.string()), false, "holds none of this database's files"},
      {"a new database, folder from before stamps", with(fresh.Options(), db->Files().string()), true,
       "holds stored files that this database does not know"},
  };
  for (const auto& c : cases) {
    if (c.removeStamp) std::filesystem::remove(db->Files() / ".identity");
    ServerProcess wrong(c.options, {});
    EXPECT_FALSE(wrong.Started()) << c.what;
    EXPECT_EQ(wrong.Stop(SIGKILL), 1) << c.what;
    EXPECT_NE(wrong.Log().find(c.says), std::string::npos) << c.what << "\n" << wrong.Log();
    EXPECT_EQ(db->StoredNames(), stored) << c.what;
  }
  // The right pair still works, and stamps the folder again.
  StartServer();
  EXPECT_TRUE(std::filesystem::exists(db->Files() / ".identity"));
  SetVisitorPassword();
  EXPECT_EQ(MediaList(MobileToken()).at("result").size(), 1u);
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
