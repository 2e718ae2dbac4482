// The display texts of CoreError.
#include "core/config/core_error.hpp"

#include <gtest/gtest.h>

namespace vorl::core::config {
namespace {

// Checks the display text of each error kind, with all three forms of the file-walk error. The
// texts are written out in full instead of being assembled from prefixes, so a changed prefix,
// separator or wording fails the test.
TEST(CoreErrorTest, DisplayTexts) {
  // Two rows pin down what is left out: the one for other() carries an inner cause that must not
  // appear in the text, and the one for message() expects its text back with no prefix.
  const std::pair<CoreError, std::string> cases[] = {
      {CoreError::io({std::make_error_code(std::errc::no_such_file_or_directory),
                      "Failed to open /x: No such file or directory"}),
       "IO error: Failed to open /x: No such file or directory"},
      {CoreError::serialization("EOF while parsing an object at line 1 column 1"),
       "Serialization error: EOF while parsing an object at line 1 column 1"},
      {CoreError::configuration("c"), "Configuration error: c"},
      {CoreError::session("Entry abc not found"), "Session error: Entry abc not found"},
      {CoreError::tool("t"), "Tool error: t"},
      {CoreError::extension("e"), "Extension error: e"},
      {CoreError::skill("s"), "Skill error: s"},
      {CoreError::agent("a"), "Agent error: a"},
      {CoreError::network("n"), "Network error: n"},
      {CoreError::file_walk("/p", "denied"), "File walk error: IO error for operation on /p: denied"},
      {CoreError::file_walk("denied"), "File walk error: denied"},
      {CoreError::file_walk_loop("/a/b", "/a"),
       "File walk error: File system loop found: /a/b points to an ancestor /a"},
      {CoreError::other("outer", {"inner cause"}), "Other error: outer"},
      {CoreError::message("Could not find home directory"), "Could not find home directory"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.to_string(), text);
    // Goes through the fmt::formatter specialization, which has to agree with to_string().
    EXPECT_EQ(fmt::format("{}", error), text);
  }
}

}  // namespace
}  // namespace vorl::core::config
