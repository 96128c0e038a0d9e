/*
 * Compares reading a model through the separate reader program with reading it in this process,
 * and checks that trouble in the reader stays there. ReadModelIsolated must give the same data and
 * the same refusals as ReadModel, keep to its time and answer size limits, and work while other
 * threads hold locks. The answer travels in the form made by EncodeModelData and taken apart by
 * DecodeModelData, which is also tested alone with damaged bytes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "engine/Engine.h"
#include "platform/model/ModelImporter.h"
#include "platform/model/ModelWire.h"

namespace orvane {
namespace {

std::vector<std::uint8_t> ReadSourceFile(const std::string& relative) {
  const char* root = std::getenv("ORVANE_SOURCE_DIR");
  // A missing file reads as no bytes, which the tests assert against before using it.
  std::ifstream f(std::string(root ? root : ".") + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(ModelIsolation, TheReaderProgramReadsWhatTheReaderReads) {
  const auto bytes = ReadSourceFile("resources/Clothing/0000/model.fbx");
  ASSERT_FALSE(bytes.empty());
  ModelData direct, isolated;
  std::string error;
  ASSERT_TRUE(ReadModel(bytes, ".fbx", {}, direct, error)) << error;
  ASSERT_TRUE(ReadModelIsolated(bytes, ".fbx", {}, isolated, error)) << error;
  // Comparing the encoded bytes covers everything the wire form carries, without naming the fields
  // one by one.
  EXPECT_EQ(EncodeModelData(direct), EncodeModelData(isolated));
  ASSERT_EQ(isolated.textures.size(), 1u);
  EXPECT_FALSE(isolated.textures[0].encoded.empty());
  ASSERT_EQ(isolated.meshes.size(), 3u);
  EXPECT_EQ(isolated.meshes[0].mesh.vertices.size(), direct.meshes[0].mesh.vertices.size());

  // The reader's own refusals come through as they are.
  const std::vector<std::uint8_t> garbage(100, 7);
  // The file is refused in the child, but its message must still reach the caller.
  EXPECT_FALSE(ReadModelIsolated(garbage, ".fbx", {}, isolated, error));
  EXPECT_NE(error.find("unreadable model"), std::string::npos) << error;
}

TEST(ModelIsolation, TheReadBoundsReachTheReaderProgram) {
  const auto bytes = ReadSourceFile("resources/Clothing/0000/model.fbx");
  ASSERT_FALSE(bytes.empty());
  // Each case lowers one bound below what the jacket-free garment file needs and leaves the others
  // at their defaults.
  struct Case {
    const char* what;
    void (*set)(ModelImportOptions&);
  };
  const Case cases[] = {
      {"nodes", [](ModelImportOptions& o) { o.maxNodes = 2; }},
      {"depth", [](ModelImportOptions& o) { o.maxDepth = 1; }},
      {"meshes", [](ModelImportOptions& o) { o.maxMeshes = 1; }},
      {"vertices", [](ModelImportOptions& o) { o.maxVertices = 10; }},
      {"bones", [](ModelImportOptions& o) { o.maxBones = 1; }},
      {"triangles", [](ModelImportOptions& o) { o.maxTriangles = 10; }},
      {"materials", [](ModelImportOptions& o) { o.maxMaterials = 0; }},
      {"textures", [](ModelImportOptions& o) { o.maxTextures = 0; }},
      {"names", [](ModelImportOptions& o) { o.maxNameBytes = 2; }},
  };
  for (const Case& c : cases) {
    ModelImportOptions options;
    c.set(options);
    ModelData out;
    std::string direct, isolated;
    EXPECT_FALSE(ReadModel(bytes, ".fbx", options, out, direct)) << c.what;
    EXPECT_FALSE(ReadModelIsolated(bytes, ".fbx", options, out, isolated)) << c.what;
    // Equal messages show that the bound itself was applied in the reader program. If it were lost
    // on the way, the read would succeed or fail for some other reason. The zero caps also show
    // that 0 means none allowed, not unlimited.
    EXPECT_EQ(isolated, direct) << c.what;
  }
}

TEST(ModelIsolation, ImportsWhileOtherThreadsAllocateAndHoldLocks) {
  // A reader forked from this process could stall on a lock one of these threads held at the
  // fork (the allocator's, the stdio's); a freshly started reader owns none of them.
  const auto bytes = ReadSourceFile("resources/Clothing/0000/model.fbx");
  ASSERT_FALSE(bytes.empty());
  // Declared before the threads that refer to it, and it must outlive them.
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&stop, t] {
      std::vector<std::unique_ptr<char[]>> blocks(64);
      for (std::size_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
        // Sizes run from 16 bytes up to 16 << 13 = 131072, and adding t starts each thread at a
        // different size. Resetting a slot frees its old block, so the threads keep both
        // allocating and freeing.
        blocks[k % blocks.size()].reset(new char[std::size_t{16} << ((k + t) % 14)]);
      }
    });
  }
  threads.emplace_back([&stop] {
    while (!stop.load(std::memory_order_relaxed)) {
      flockfile(stderr);
      // Yielding with the lock held makes it likely that a read starts while stderr is locked.
      std::this_thread::yield();
      funlockfile(stderr);
    }
  });
  ModelImportOptions options;
  // Turns a stalled reader into a failed read after 20 seconds, so the test does not hang.
  options.readerTimeoutSeconds = 20;
  for (int i = 0; i < 5; ++i) {
    ModelData out;
    std::string error;
    // EXPECT and not ASSERT: returning early would destroy threads that are still joinable, which
    // ends the process through std::terminate.
    EXPECT_TRUE(ReadModelIsolated(bytes, ".fbx", options, out, error)) << error;
  }
  // Must come before the joins, since the loops end only on this flag.
  stop = true;
  for (std::thread& t : threads) t.join();
}

TEST(ModelIsolation, AReaderThatCorruptsItsHeapCannotTakeTheCallerDown) {
  // One property type byte of the jacket turned from 'L' into 'R': read in this process, the
  // library frees a block twice and the process aborts (found by the importer fuzzer).
  std::vector<std::uint8_t> bytes = ReadSourceFile("resources/Clothing/0001/model.fbx");
  constexpr std::size_t kAt = 219987;
  // Guards the index on the next line.
  ASSERT_GT(bytes.size(), kAt);
  ASSERT_EQ(bytes[kAt], 'L') << "the jacket's layout changed: find a new fault with the fuzzer";
  bytes[kAt] = 'R';
  Engine engine;
  std::string error;
  // Reaching the line after this call is already part of the test, as the fault would abort this
  // process if the file were read here.
  EXPECT_EQ(ImportModel(engine, bytes, ".fbx", {}, nullptr, error), nullptr);
  // A signal in a plain build; a sanitizer stops the child with its own exit code.
  EXPECT_EQ(error.rfind("the model reader failed on this file", 0), 0u) << error;
  EXPECT_TRUE(engine.Roots().empty());
}

TEST(ModelIsolation, TheReaderIsBoundedInTimeAndAnswerSize) {
  const auto bytes = ReadSourceFile("resources/Clothing/0001/model.fbx");
  ASSERT_FALSE(bytes.empty());
  ModelData out;
  std::string error;
  ModelImportOptions slow;
  // One millisecond, too short for starting the program and reading the file.
  slow.readerTimeoutSeconds = 0.001;
  EXPECT_FALSE(ReadModelIsolated(bytes, ".fbx", slow, out, error));
  EXPECT_EQ(error, "the model reader took too long");
  ModelImportOptions small;
  // Far less than the encoded jacket, so the limit is hit while the answer comes in.
  small.readerAnswerBytes = 1000;
  EXPECT_FALSE(ReadModelIsolated(bytes, ".fbx", small, out, error));
  EXPECT_EQ(error, "the model reader's answer is too large");
  EXPECT_TRUE(out.nodes.empty());
}

TEST(ModelIsolation, DamagedAnswersAreRefused) {
  const auto bytes = ReadSourceFile("resources/Clothing/0002/model.fbx");
  ModelData model;
  std::string error;
  ASSERT_TRUE(ReadModel(bytes, ".fbx", {}, model, error)) << error;
  const std::vector<std::uint8_t> good = EncodeModelData(model);
  ModelData back;
  // The intact bytes must decode first; this also fills back with nodes for the check at the end.
  ASSERT_TRUE(DecodeModelData(good, back, error)) << error;
  EXPECT_EQ(EncodeModelData(back), good);
  // Every cut, and counts turned huge, fail without reading past the end.
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{20}, good.size() / 3,
                          good.size() - 1}) {
    // Cuts 7 and 8 end before the node count, 20 ends four bytes after it, and the last one misses
    // a single byte.
    EXPECT_FALSE(DecodeModelData(std::span(good).first(cut), back, error)) << cut;
  }
  std::vector<std::uint8_t> huge = good;
  // Eight bytes of 0xff make the count 2^64 - 1, so multiplying it by a node's size would
  // overflow; it has to be checked against the bytes that are left.
  for (int k = 8; k < 16; ++k) huge[k] = 0xff;  // the node count
  EXPECT_FALSE(DecodeModelData(huge, back, error));
  std::vector<std::uint8_t> longer = good;
  // One byte too many is an error as well: the decoder must use up its input exactly.
  longer.push_back(0);
  EXPECT_FALSE(DecodeModelData(longer, back, error));
  // The good decode above had filled back, so finding it empty shows that a failed decode leaves
  // no old nodes behind.
  EXPECT_TRUE(back.nodes.empty());
}

}  // namespace
}  // namespace orvane
