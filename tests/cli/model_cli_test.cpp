// orvane model info, run as a program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_run.h"

namespace orvane {
namespace {

// Checks the JSON that model info prints for a built-in garment, from its bone map and part counts
// to its bounds, and then the ways the command can fail. The failing runs use small files written
// to a temporary folder, which is removed at the end.
TEST(ModelCli, InfoDescribesABuiltInGarment) {
  const auto r = clitest::RunCli("model info Clothing/0001");
  ASSERT_EQ(r.exitCode, 0) << r;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_TRUE(j["humanoid"]);
  EXPECT_EQ(j["bones"]["LeftHand"], "hand_L");
  EXPECT_EQ(j["bones"].size(), 49u);
  EXPECT_TRUE(j["missingRequiredBones"].empty());
  EXPECT_EQ(j["meshes"], 4);  // body, two sleeves, trim
  EXPECT_EQ(j["materials"], 4);
  EXPECT_EQ(j["skinnedMeshes"], 4);
  // Nodes are listed by their full path from the root, joined with slashes.
  EXPECT_NE(std::find(j["nodes"].begin(), j["nodes"].end(), "RootNode/hips/spine/chest/neck/head"), j["nodes"].end());
  // Jacket from hem to collar, sleeve end to sleeve end, facing +z.
  EXPECT_NEAR(j["bounds"]["min"][1].get<double>(), 0.75, 0.01);
  EXPECT_NEAR(j["bounds"]["max"][1].get<double>(), 1.56, 0.01);
  EXPECT_NEAR(j["bounds"]["max"][0].get<double>(), 0.70, 0.01);
  EXPECT_NEAR(j["bounds"]["min"][0].get<double>(), -0.70, 0.01);
}

TEST(ModelCli, UnreadableFilesAndBadInvocationsFail) {
  // The process id keeps test programs running at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("orvane-model-cli-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "bad.fbx") << "Kaydara FBX Binary  not really";
  std::ofstream(dir / "rig.txt") << "bone Tail tail\n";
  const auto bad = clitest::RunCli("model info '" + (dir / "bad.fbx").string() + "'");
  EXPECT_EQ(bad.exitCode, 1) << bad;
  EXPECT_NE(bad.err.find("error: "), std::string::npos);
  EXPECT_TRUE(bad.out.empty());
  const auto missing = clitest::RunCli("model info '" + (dir / "none.fbx").string() + "'");
  EXPECT_EQ(missing.exitCode, 1) << missing;
  // The garment itself is fine here, so the failure comes from the rig file, whose first line
  // names a bone the humanoid does not have.
  const auto rig = clitest::RunCli("model info Clothing/0000 --rig '" + (dir / "rig.txt").string() + "'");
  EXPECT_EQ(rig.exitCode, 1) << rig;
  EXPECT_NE(rig.err.find("line 1: unknown humanoid bone 'Tail'"), std::string::npos) << rig;
  // A missing model name or subcommand is a usage error, 2, unlike the 1 for files that cannot be
  // used.
  EXPECT_EQ(clitest::RunCli("model info").exitCode, 2);
  EXPECT_EQ(clitest::RunCli("model").exitCode, 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane
