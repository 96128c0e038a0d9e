// File URLs with a Range header: a part for a satisfiable range, 416 beyond the file, the whole
// file otherwise.
#include "ServerFixture.h"

namespace orvane::servertest {
namespace {

// The test uploads one movie, takes its URL from the visitor's list and requests it once for each
// row of a table of Range values. The expected bodies are cut out of the uploaded bytes by offset
// and length, so a wrong boundary shows up as different content and not only as a wrong header.
class RangesTest : public ServerTest {};

TEST_F(RangesTest, OneRangeGetsThatPartAndOneBeyondTheFile416) {
  StartServer();
  const auto movie = MovieBytes(3, 500);
  const std::string whole(movie.begin(), movie.end());
  UploadMovie(BoothToken(), movie);
  SetVisitorPassword();
  const auto list = MediaList(MobileToken()).at("result");
  ASSERT_EQ(list.size(), 1u);
  const std::string url = list[0].at("file_url");
  // Without --public-url the file URL starts with the server's own address; cutting that off
  // leaves the path, which Client() can request with a Range header.
  const std::string path = url.substr(server->Url().size());
  const size_t size = whole.size();
  struct Case {
    std::string range;  // empty: no Range header
    int status;
    size_t first;
    size_t length;
  };
  // For a file of 1000 bytes, "bytes=10-2000" is clamped to bytes 10 to 999 (990 bytes),
  // "bytes=-1050" gives the whole file, still as 206, and "bytes=1000-" starts just past the last
  // byte, hence 416. The 20-digit start does not fit in 64 bits and counts as malformed, so it
  // gets the whole file and not 416.
  const Case cases[] = {
      {"", 200, 0, size},
      {"bytes=0-9", 206, 0, 10},
      {"bytes=100-", 206, 100, size - 100},
      {"bytes=-5", 206, size - 5, 5},
      {"bytes=-" + std::to_string(size + 50), 206, 0, size},
      {"bytes=0-", 206, 0, size},
      {"bytes=10-" + std::to_string(size + 1000), 206, 10, size - 10},
      {"bytes=" + std::to_string(size - 1) + "-", 206, size - 1, 1},
      {"bytes=" + std::to_string(size) + "-", 416, 0, 0},
      {"bytes=100000000-", 416, 0, 0},
      {"bytes=-0", 416, 0, 0},
      {"bytes=5-2", 200, 0, size},               // not a valid range: ignored
      {"bytes=0-1,4-5", 200, 0, size},           // several ranges are not served as parts
      {"items=0-1", 200, 0, size},
      {"bytes=0x10-", 200, 0, size},
      {"bytes=99999999999999999999-", 200, 0, size},
  };
  for (const auto& c : cases) {
    httplib::Headers headers;
    if (!c.range.empty()) headers.emplace("Range", c.range);
    auto res = Client().Get(path, headers);
    ASSERT_TRUE(res) << c.range;
    EXPECT_EQ(res->status, c.status) << c.range;
    // A 416 names only the full size, with a star in place of the range; the row's offset and
    // length mean nothing here, so the other checks are skipped.
    if (c.status == 416) {
      EXPECT_EQ(res->get_header_value("Content-Range"), "bytes */" + std::to_string(size)) << c.range;
      continue;
    }
    EXPECT_EQ(res->body, whole.substr(c.first, c.length)) << c.range;
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.length)) << c.range;
    if (c.status == 206) {
      // The end in Content-Range is inclusive, hence the minus one: offset 0 and length 10 read
      // "bytes 0-9/size".
      EXPECT_EQ(res->get_header_value("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                            std::to_string(c.first + c.length - 1) + "/" +
                                                            std::to_string(size))
          << c.range;
    }
  }
}

}  // namespace
}  // namespace orvane::servertest
