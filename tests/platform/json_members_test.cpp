// The one policy of JSON members from outside: missing or null keeps the value; a wrong kind, a
// fraction for a whole number or a number that does not fit is refused, naming the member.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/JsonMembers.h"

namespace orvane::JsonMembers {
namespace {

// The record type for ReadRecord and ReadRecords. Its default of 0 is what an element such as {}
// must end up with.
struct Point {
  int x = 0;
};
// nlohmann finds this by argument-dependent lookup, so it has to stay in the namespace of Point.
// It passes Read no parent path, which is why a bad nested member is reported below as "x" and not
// as "k.x".
void from_json(const nlohmann::json& j, Point& p) { Read(j, "x", p.x); }

TEST(JsonMembers, MissingAndNullKeepTheValueAndGoodValuesAreRead) {
  // The numbers sit at the edges: 18446744073709551615 is 2^64 - 1, the largest uint64_t, 4.0 is a
  // whole number written as a fraction, and 1e300 fits a double but no float.
  const auto j = nlohmann::json::parse(R"({"i": 3, "whole": 4.0, "u": 18446744073709551615, "f": 1.5, "d": 1e300,
    "s": "text", "b": true, "v": [1, 2.5], "n": null, "p": {"x": 2}, "list": [{"x": 1}, {}]})");
  // Starting at 7 and not 0 shows a kept value apart from one that was reset.
  int i = 7, whole = 0, missing = 7, null = 7;
  std::uint64_t u = 0;
  float f = 0;
  double d = 0;
  std::string s;
  bool b = false;
  std::vector<float> v;
  Point p;
  std::optional<Point> none, some;
  std::vector<Point> list;
  Read(j, "i", i);
  Read(j, "whole", whole);
  Read(j, "missing", missing);
  Read(j, "n", null);
  Read(j, "u", u);
  Read(j, "f", f);
  Read(j, "d", d);
  Read(j, "s", s);
  Read(j, "b", b);
  Read(j, "v", v);
  ReadRecord(j, "p", p);
  // "n" is null, so the optional must stay empty; the next call fills one from an object.
  ReadRecord(j, "n", none);
  ReadRecord(j, "p", some);
  ReadRecords(j, "list", list);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(whole, 4);
  EXPECT_EQ(missing, 7);
  EXPECT_EQ(null, 7);
  EXPECT_EQ(u, 18446744073709551615u);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, 1e300);
  EXPECT_EQ(s, "text");
  EXPECT_TRUE(b);
  EXPECT_EQ(v, (std::vector<float>{1.0f, 2.5f}));
  EXPECT_EQ(p.x, 2);
  EXPECT_FALSE(none);
  ASSERT_TRUE(some);
  EXPECT_EQ(some->x, 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].x, 0);
}

TEST(JsonMembers, RefusedMembersAreNamed) {
  // The lambdas capture nothing and so convert to plain function pointers, which lets each row
  // choose its own target type and parent path.
  struct Case {
    const char* text;
    void (*read)(const nlohmann::json&);
    const char* error;
  };
  // 2147483648 is one more than the largest 32-bit int, and 1e39 is beyond the largest float,
  // about 3.4e38. A parent path is joined with a dot, and a bad list element adds its index, as in
  // "w.k[1]".
  const Case cases[] = {
      {R"({"k": "7"})", [](const nlohmann::json& j) { int v; Read(j, "k", v, "a.b"); }, "a.b.k has the wrong type"},
      {R"({"k": 2.5})", [](const nlohmann::json& j) { int v; Read(j, "k", v); }, "k has the wrong type"},
      {R"({"k": 2147483648})", [](const nlohmann::json& j) { int v; Read(j, "k", v); },
       "Number out of range for 'k': 2147483648"},
      {R"({"k": -1})", [](const nlohmann::json& j) { std::uint64_t v; Read(j, "k", v); }, "Number out of range for 'k'"},
      {R"({"k": 1.5})", [](const nlohmann::json& j) { std::uint64_t v; Read(j, "k", v); }, "k has the wrong type"},
      {R"({"k": 1e39})", [](const nlohmann::json& j) { float v; Read(j, "k", v, "w"); }, "Number out of range for 'w.k'"},
      {R"({"k": true})", [](const nlohmann::json& j) { float v; Read(j, "k", v); }, "k has the wrong type"},
      {R"({"k": 1})", [](const nlohmann::json& j) { bool v; Read(j, "k", v); }, "k has the wrong type"},
      {R"({"k": 1})", [](const nlohmann::json& j) { std::string v; Read(j, "k", v); }, "k has the wrong type"},
      {R"({"k": [1, "2"]})", [](const nlohmann::json& j) { std::vector<float> v; Read(j, "k", v); }, "k has the wrong type"},
      {R"({"k": [1e39]})", [](const nlohmann::json& j) { std::vector<float> v; Read(j, "k", v); }, "Number out of range for 'k'"},
      {R"({"k": 3})", [](const nlohmann::json& j) { Point v; ReadRecord(j, "k", v); }, "k has the wrong type"},
      {R"({"k": {"x": "1"}})", [](const nlohmann::json& j) { Point v; ReadRecord(j, "k", v); }, "x has the wrong type"},
      {R"({"k": [{}, 4]})", [](const nlohmann::json& j) { std::vector<Point> v; ReadRecords(j, "k", v, "w"); },
       "w.k[1] has the wrong type"},
      {R"({"k": {}})", [](const nlohmann::json& j) { std::vector<Point> v; ReadRecords(j, "k", v); }, "k has the wrong type"},
  };
  for (const Case& c : cases) {
    const auto j = nlohmann::json::parse(c.text);
    try {
      c.read(j);
      // Reached only when the read did not throw. An exception of another type passes the catch
      // below and fails the test as well.
      ADD_FAILURE() << c.text << ": accepted";
    } catch (const JsonError& e) {
      // A substring is enough, so a row may leave out the end of the message, such as the refused
      // number.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.text << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace orvane::JsonMembers
