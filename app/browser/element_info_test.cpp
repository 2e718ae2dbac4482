// The element record's strict reader, its writer and the model's text form.
#include "app/browser/element_info.hpp"

#include <gtest/gtest.h>

namespace vorl::app::browser {
namespace {

struct ReadCase {
  const char* json;
  const char* error;  // empty: reads
};

TEST(ElementInfoTest, ReadsTheWholeListOrRefusesIt) {
  // Each error is only a fragment looked for in the message, so a case can name the part that
  // matters, as "trailing" does for an array with an eighth value.
  const ReadCase cases[] = {
      {R"([])", ""},
      {R"([{"ref":"e1","tag":"a","type":null,"name":null,"value":null,"url":"/x","text":"X"}])", ""},
      {R"([{"ref":"e1","tag":"a"}])", ""},
      {R"([{"ref":"e1","tag":"a","extra":[1,{"x":2}]}])", ""},
      {R"([["e1","a",null,null,null,null,null]])", ""},
      {R"([{"ref":"e1"}])", "missing field `tag`"},
      {R"([{"tag":"a"}])", "missing field `ref`"},
      {R"([{"ref":"e1","tag":"a","text":"x","text":"y"}])", "duplicate field `text`"},
      {R"([{"ref":"e1","tag":"a","name":5}])", "invalid type: integer `5`, expected a string"},
      {R"([{"ref":null,"tag":"a"}])", "invalid type: null, expected a string"},
      {R"([["e1","a",null,null,null,null]])", "invalid length 6, expected struct ElementInfo with 7 elements"},
      {R"([["e1","a",null,null,null,null,null,null]])", "trailing"},
      {R"([{"ref":"e1","tag":"a"},"e2"])", "invalid type: string \"e2\", expected struct ElementInfo"},
      {R"([null])", "invalid type: null, expected struct ElementInfo"},
      {R"({"ref":"e1"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto read = parse_element_list(c.json);
    if (*c.error == '\0') {
      // The streamed part runs only when the expectation fails, so error() is not called on a list
      // that was read.
      EXPECT_TRUE(read) << c.json << ": " << read.error().to_string();
    } else {
      // ASSERT leaves the test here if the list was read after all, because the next line calls
      // error(), which needs a failed result.
      ASSERT_FALSE(read) << c.json;
      EXPECT_NE(read.error().message().find(c.error), std::string::npos) << c.json << ": " << read.error().message();
    }
  }
  // The empty "value" must stay a present empty string, while the missing name and url become
  // nullopt. The writer and the text form both depend on that difference.
  auto one = parse_element_list(R"([{"ref":"e1","tag":"input","type":"text","value":"","text":"S"}])");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->at(0), (ElementInfo{"e1", "input", "text", std::nullopt, "", std::nullopt, "S"}));
}

TEST(ElementInfoTest, WritesValueAndUrlOnlyWhenPresent) {
  // The first element has no optional field, the second has empty strings that must not turn into
  // null, and the third has a quote and a line break that need escaping.
  const std::vector<ElementInfo> elements = {
      {"e1", "button", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"e2", "input", "text", "q", "", std::nullopt, ""},
      {"e7", "a", std::nullopt, std::nullopt, std::nullopt, "/docs", "Docs \"x\"\n"},
  };
  const std::string written = write_element_list(elements);
  EXPECT_EQ(written,
            R"([{"ref":"e1","tag":"button","type":null,"name":null,"text":null},)"
            R"({"ref":"e2","tag":"input","type":"text","name":"q","value":"","text":""},)"
            R"({"ref":"e7","tag":"a","type":null,"name":null,"url":"/docs","text":"Docs \"x\"\n"}])");
  // Reading the text back must restore the same elements: the null type and the left-out value
  // both return as nullopt, and the "" of e2 returns as "".
  EXPECT_EQ(parse_element_list(written).value(), elements);
}

TEST(ElementInfoTest, FormatsOneLinePerElementWithValuesAsTheyAre) {
  struct Case {
    ElementInfo element;
    const char* line;
  };
  // The two e1 cases give one line for empty and for absent fields. The last case fixes that
  // quotes and line breaks pass through unescaped, so a single element can spread over two lines.
  const Case cases[] = {
      {{"e3", "input", "text", "q", "", std::nullopt, "Search"}, "@e3: input type=\"text\" name=\"q\" - Search\n"},
      {{"e7", "a", std::nullopt, std::nullopt, std::nullopt, "/docs", "Docs"}, "@e7: a url=\"/docs\" - Docs\n"},
      {{"e1", "div", "", "", "", "", ""}, "@e1: div\n"},
      {{"e1", "div", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "@e1: div\n"},
      {{"e2", "input", "text", "a\"b", "v", std::nullopt, "two\nlines"},
       "@e2: input type=\"text\" name=\"a\"b\" value=\"v\" - two\nlines\n"},
  };
  // The heading stands even when there are no elements.
  EXPECT_EQ(format_element_list({}), "Interactive elements found:\n");
  for (const auto& c : cases) {
    EXPECT_EQ(format_element_list({c.element}), std::string("Interactive elements found:\n") + c.line);
  }
}

}  // namespace
}  // namespace vorl::app::browser
