// The argument-kind readers: what each kind accepts and the exact texts of refusals.
#include "app/commands/args.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace vorl::app::commands {
namespace {

using nlohmann::json;

// A reader under test, its answer rendered as JSON text or the error text.
using Probe = std::function<std::expected<std::string, std::string>(const CommandInput&)>;

// Tests the argument readers by kind through one table, although they return different types.
// probe wraps a reader so that it looks up the key "v" and gives its answer as text, which lets a
// row hold the reader, the arguments and the expected outcome. The table test parses each row's
// arguments, builds a CommandInput for the command "cmd" and compares; a second test covers extra
// keys and arguments that are not an object.
template <typename F>
Probe probe(F read) {
  return [read](const CommandInput& in) -> std::expected<std::string, std::string> {
    auto value = read(in, "v");
    if (!value) return std::unexpected(value.error());
    // Tells optional results from plain ones at compile time, by whether the value inside the
    // expected has has_value().
    if constexpr (requires { value->has_value(); }) {
      // The first star opens the expected, the second the optional. A string value is dumped with
      // its quotes, so a bare none can only mean an empty optional.
      return *value ? json(**value).dump() : std::string("none");
    } else {
      return json(*value).dump();
    }
  };
}

// A plain string in `want` means success with that text; a refusal has to be given as an
// unexpected, which refused() builds.
struct Case {
  const char* kind;
  Probe read;
  const char* args;
  std::expected<std::string, std::string> want;
};

// Adds the prefix shared by the refusals, so rows state only the reason.
std::unexpected<std::string> refused(const char* reason) {
  return std::unexpected(std::string("invalid args `v` for command `cmd`: ") + reason);
}

TEST(ArgsTest, EachKindAcceptsItsFormAndRefusesOthersWithTheReaderText) {
  const auto missing = refused("command cmd missing required key v");
  // Numbers are compared as dumped, so -3 read as a double comes back as "-3.0". Null is refused
  // by required text, gives none for optional kinds, and is a proper value for "any value".
  const std::vector<Case> cases = {
      {"text", probe(read_text), R"({"v":"hi"})", R"("hi")"},
      {"text", probe(read_text), R"({})", missing},
      {"text", probe(read_text), R"({"v":null})", refused("invalid type: null, expected a string")},
      {"text", probe(read_text), R"({"v":5})", refused("invalid type: integer `5`, expected a string")},
      {"optional text", probe(read_optional_text), R"({})", "none"},
      {"optional text", probe(read_optional_text), R"({"v":null})", "none"},
      {"optional text", probe(read_optional_text), R"({"v":"x"})", R"("x")"},
      {"optional text", probe(read_optional_text), R"({"v":true})",
       refused("invalid type: boolean `true`, expected a string")},
      {"flag", probe(read_flag), R"({"v":false})", "false"},
      {"flag", probe(read_flag), R"({"v":"true"})",
       refused("invalid type: string \"true\", expected a boolean")},
      {"number", probe(read_number), R"({"v":2.5})", "2.5"},
      {"number", probe(read_number), R"({"v":-3})", "-3.0"},
      {"optional number", probe(read_optional_number), R"({"v":null})", "none"},
      {"small count", probe(read_small_count), R"({"v":65535})", "65535"},
      {"small count", probe(read_small_count), R"({"v":70000})",
       refused("invalid value: integer `70000`, expected u16")},
      {"small count", probe(read_small_count), R"({"v":-1})",
       refused("invalid value: integer `-1`, expected u16")},
      {"small count", probe(read_small_count), R"({"v":80.0})",
       refused("invalid type: floating point `80.0`, expected u16")},
      {"count", probe(read_count), R"({"v":4294967295})", "4294967295"},
      {"count", probe(read_count), R"({"v":4294967296})",
       refused("invalid value: integer `4294967296`, expected u32")},
      {"count", probe(read_count), R"({"v":1.5})", refused("invalid type: floating point `1.5`, expected u32")},
      {"optional count", probe(read_optional_count), R"({})", "none"},
      {"optional count", probe(read_optional_count), R"({"v":"7"})",
       refused("invalid type: string \"7\", expected u32")},
      {"optional size", probe(read_optional_size), R"({"v":null})", "none"},
      {"optional size", probe(read_optional_size), R"({"v":-1})",
       refused("invalid value: integer `-1`, expected usize")},
      {"optional size", probe(read_optional_size), R"({"v":12})", "12"},
      {"any value", probe(read_any), R"({"v":null})", "null"},
      {"any value", probe(read_any), R"({"v":{"a":[1]}})", R"({"a":[1]})"},
      {"any value", probe(read_any), R"({})", missing},
  };
  const AppHandle app;
  for (const auto& c : cases) {
    // Names the kind and its arguments in a failure message, since many rows share the key "v".
    SCOPED_TRACE(std::string(c.kind) + " " + c.args);
    json args = json::parse(c.args);
    // Comparing the whole expected checks success or refusal and the text in one step.
    EXPECT_EQ(c.read(CommandInput{"cmd", args, app}), c.want);
  }
}

TEST(ArgsTest, UndeclaredKeysAreNotLookedAtAndNonObjectsHaveNoKeys) {
  const AppHandle app;
  // The other keys hold a number and a null, which would fail as text if the reader looked at
  // them.
  json args = {{"v", "x"}, {"app", 5}, {"extra", nullptr}};
  EXPECT_EQ(read_text(CommandInput{"cmd", args, app}, "v"), "x");
  // The array does contain "x", but it has no keys, so the answer is the missing-key error and not
  // a type error.
  json not_object = json::array({"x"});
  EXPECT_EQ(read_text(CommandInput{"cmd", not_object, app}, "v").error(),
            "invalid args `v` for command `cmd`: command cmd missing required key v");
}

}  // namespace
}  // namespace vorl::app::commands
