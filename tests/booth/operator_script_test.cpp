// Operator scripts: what each line becomes, and the faults a line is refused for.
#include <gtest/gtest.h>

#include "app/host/OperatorScript.h"

namespace orvane {
namespace {

using Kind = OperatorAction::Kind;

// Runs operator script text through the parser and compares the resulting actions or the error
// message. A good script yields its actions in order with their source line, while one bad line
// makes the whole parse return nothing and fill the error string. Size and action count are
// limited by a struct that the tests shrink to reach the bounds cheaply.
TEST(OperatorScriptTest, EachActionLineBecomesOneAction) {
  const std::string text =
      "{\"click\": \"LoginButton\"}\n"
      "# a comment, then a blank line\n"
      "\n"
      "{\"type\": \"\", \"after\": 0.5}\r\n"
      "{\"key\": \"Backspace\"}\n"
      "{\"screenshot\": \"recorder.png\"}\n"
      "{\"wait\": \"catalogue\", \"timeout\": 20}\n"
      "{\"wait\": \"saved\"}\n"
      "{\"quit\": true, \"after\": 2}\n";
  std::string error;
  const auto actions = ParseOperatorScript(text, error);
  ASSERT_TRUE(actions) << error;
  ASSERT_EQ(actions->size(), 7u);
  const auto& a = *actions;
  EXPECT_EQ(a[0].kind, Kind::Click);
  EXPECT_EQ(a[0].text, "LoginButton");
  EXPECT_EQ(a[0].line, 1);
  EXPECT_EQ(a[1].kind, Kind::Type);
  // Empty text is accepted for typing, whereas an empty click target is refused in the next test.
  EXPECT_EQ(a[1].text, "");
  EXPECT_DOUBLE_EQ(a[1].after, 0.5);
  EXPECT_EQ(a[1].line, 4);
  EXPECT_EQ(a[2].key, EditKey::Backspace);
  EXPECT_EQ(a[3].kind, Kind::Screenshot);
  EXPECT_EQ(a[4].kind, Kind::Wait);
  EXPECT_DOUBLE_EQ(a[4].timeout, 20.0);
  EXPECT_DOUBLE_EQ(a[5].timeout, 10.0) << "the default time-out";
  EXPECT_EQ(a[6].kind, Kind::Quit);
  EXPECT_DOUBLE_EQ(a[6].after, 2.0);
}

TEST(OperatorScriptTest, BadLinesAreRefusedWithTheirLineNumber) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"click LoginButton", "line 2: not JSON"},
      {"[1, 2]", "line 2: not a JSON object"},
      {"{}", "line 2: no action"},
      {"{\"click\": \"A\", \"type\": \"b\"}", "one action a line"},
      {"{\"click\": \"\"}", "\"click\" is empty"},
      {"{\"click\": 3}", "\"click\" must be a string"},
      {"{\"click\": \"A\", \"timeout\": 3}", "unknown member \"timeout\""},
      {"{\"key\": \"Escape\"}", "unknown key \"Escape\""},
      {"{\"wait\": \"saved\", \"timeout\": -1}", "\"timeout\" must be from 0"},
      {"{\"wait\": \"saved\", \"timeout\": \"5\"}", "\"timeout\" must be a number"},
      {"{\"quit\": true, \"after\": 1e300}", "\"after\" must be from 0"},
      {"{\"quit\": false}", "\"quit\" must be true"},
      {"{\"screenshot\": \"../escape.png\"}", "without folders"},
      {"{\"screenshot\": \"sub/a.png\"}", "without folders"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseOperatorScript(std::string("{\"quit\": true}\n") + c.line + "\n", error)) << c.line;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.line << " gave: " << error;
    // Searching backwards from position 0 can match at the very start alone, so this checks the
    // prefix, also for rows whose expected fragment leaves it out.
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
  }
}

TEST(OperatorScriptTest, SizeAndCountAreBounded) {
  OperatorScriptLimits limits;
  limits.maxBytes = 64;
  limits.maxActions = 2;
  std::string error;
  // One byte over the limit of 64, and blank, so there is no faulty action that could be refused
  // instead.
  EXPECT_FALSE(ParseOperatorScript(std::string(65, ' '), error, limits));
  EXPECT_NE(error.find("larger than 64 bytes"), std::string::npos) << error;
  // Three lines of 15 bytes make 45, under the 64 allowed, so it is the third action that breaks
  // the limit of 2.
  EXPECT_FALSE(ParseOperatorScript("{\"quit\": true}\n{\"quit\": true}\n{\"quit\": true}\n", error, limits));
  EXPECT_NE(error.find("line 3: more than 2 actions"), std::string::npos) << error;
  EXPECT_FALSE(LoadOperatorScript("/nonexistent/script.jsonl", error));
  EXPECT_NE(error.find("/nonexistent/script.jsonl"), std::string::npos) << error;
}

}  // namespace
}  // namespace orvane
