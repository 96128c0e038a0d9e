// The administration commands: what they store, and exit 2 for a wrong invocation, 1 for a failure.
#include "ServerFixture.h"

#include <signal.h>

#include <fstream>
#include <iterator>

namespace orvane::servertest {
namespace {

// Adds nothing to ServerTest but a suite name. The tests run the built program as a child process
// and judge it by exit code, output, stored files and later logins.
class AdminTest : public ServerTest {};

TEST_F(AdminTest, ExitCodes) {
  // This file exists but holds no image, while missing.png is not created, so add-asset fails once
  // on reading and once on content.
  const auto text = db->Folder() / "notes.txt";
  std::ofstream(text) << "not an image";
  const std::string missing = (db->Folder() / "missing.png").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  // Exit 2 stands for arguments that are wrong in themselves, exit 1 for well-formed ones that
  // cannot be carried out. 2027-02-30 has the right form but is no day, and 99999 is above the
  // highest port, 65535.
  const Case cases[] = {
      {{}, 2},
      {{"no-such-command"}, 2},
      {{"add-event"}, 2},
      {{"add-event", "Fair", "--start", "next tuesday"}, 2},
      {{"add-event", "Fair", "--start", "2027-02-30"}, 2},
      {{"add-operator", "x@booth.example"}, 2},
      {{"add-operator", "x@booth.example", ""}, 2},
      {{"set-visitor-password", "+1555", "secret-pw"}, 1},  // no such visitor yet
      {{"add-asset", "Shirt", missing, missing}, 1},
      {{"add-asset", "Shirt", text.string(), text.string()}, 1},
      {{"serve"}, 2},
      {{"serve", "--listen", "127.0.0.1"}, 2},
      {{"serve", "--listen", "127.0.0.1:99999"}, 2},
      {{"serve", "--listen", "127.0.0.1:0", "--tls-cert", text.string()}, 2},
  };
  for (const auto& c : cases) {
    const auto run = db->Admin(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(run.exitCode, c.exitCode) << line << "\n" << run.output;
  }
  // Started directly because Admin puts --db in front of the arguments.
  EXPECT_EQ(RunProgram({ServerBinary(), "add-event", "x"}).exitCode, 2) << "--db is required";
  EXPECT_TRUE(db->StoredNames().empty()) << "failed add-asset runs leave no file";
}

// Only what a booth can load enters the catalogue: a thumbnail that decodes and a model the
// importer reads with a humanoid skeleton. The reason names the file.
TEST_F(AdminTest, AddAssetRefusesWhatABoothCannotLoad) {
  const GarmentFiles garment = WriteGarmentFiles(db->Folder(), 0, 200);
  const auto text = (db->Folder() / "notes.txt").string();
  std::ofstream(text) << "not an image, not a model";
  // The built-in garment with its hips bone renamed: a readable model, but no humanoid.
  std::ifstream in(garment.model, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_NE(bytes.find("hips"), std::string::npos);
  bytes.replace(bytes.find("hips"), 4, "haps");
  const auto noHips = (db->Folder() / "no-hips.fbx").string();
  std::ofstream(noHips, std::ios::binary) << bytes;
  const struct {
    std::string image, model, says;
  } cases[] = {
      {text, garment.model, text + " is not a thumbnail"},
      {garment.model, garment.model, garment.model + " is not a thumbnail"},
      {garment.image, text, text + " is not a garment model the booths can load"},
      {garment.image, noHips, noHips + " has no humanoid skeleton"},
  };
  for (const auto& c : cases) {
    const auto run = db->Admin({"add-asset", "Shirt", c.image, c.model});
    EXPECT_EQ(run.exitCode, 1) << c.image << " " << c.model << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  EXPECT_TRUE(db->StoredNames().empty());
  const auto added = db->Admin({"add-asset", "Shirt", garment.image, garment.model});
  EXPECT_EQ(added.exitCode, 0) << added.output;
  EXPECT_EQ(db->StoredNames().size(), 2u);
}

TEST_F(AdminTest, ListeningOnATakenPortFails) {
  StartServer();
  // A second server must not share the port (and so half of the connections) with the first.
  ServerProcess second(*db, {}, server->Port());
  EXPECT_FALSE(second.Started()) << second.Log();
  // The second process has already ended by itself, so Stop gives its own exit code 1 and not 128
  // + SIGKILL.
  EXPECT_EQ(second.Stop(SIGKILL), 1) << second.Log();
}

TEST_F(AdminTest, PasswordsFromStdinAndOperatorsGetNewPasswords) {
  // The newline ends the password and is not part of it: the login below succeeds without it.
  ASSERT_EQ(db->Admin({"add-operator", "stdin@booth.example", "-"}, "from-stdin-pw\n").exitCode, 0);
  StartServer();
  EXPECT_EQ(BoothLogin("stdin@booth.example", "from-stdin-pw")->status, 200);
  // Adding an operator who exists replaces the password. The running server must notice this
  // without a restart, refusing the old password at once.
  ASSERT_EQ(db->Admin({"add-operator", kOperatorEmail, "a-new-password"}).exitCode, 0);
  EXPECT_EQ(BoothLogin(kOperatorEmail, kOperatorPassword)->status, 401);
  EXPECT_EQ(BoothLogin(kOperatorEmail, "a-new-password")->status, 200);
}

TEST_F(AdminTest, PostgresNeedsAFileFolderWhereFilesAreWritten) {
  const auto image = db->Folder() / "i.jpg";
  std::ofstream(image) << "\xff\xd8\xff rest";
  auto run = RunProgram({ServerBinary(), "--db", "postgresql://nobody@127.0.0.1:1/none", "add-asset", "T",
                         image.string(), image.string()});
  // Without --files this is a wrong invocation; the unreachable database may be noticed first.
  EXPECT_NE(run.exitCode, 0) << run.output;
  // Exit 1 is accepted for the failed connection; with another code the output has to name the
  // missing option.
  EXPECT_TRUE(run.exitCode == 1 || run.output.find("--files") != std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("nobody@"), std::string::npos) << "the location is not echoed: it may hold a password";
}

}  // namespace
}  // namespace orvane::servertest
