// The export page: escaping of everything taken from the conversation, the
// hash-pinned Content-Security-Policy, the file write, and the page as
// headless chromium shows it.
#include "core/session/export/export_html.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/session/export/export_browser_test_support.hpp"
#include "core/session/summaries/summary_test_entries.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::session {
namespace {

namespace fs = std::filesystem;
using namespace test_entries;

// Checks the export page at two levels. The first tests inspect the string from
// export_session_html and its escaping and hashing helpers, by counting and finding fragments. The
// later ones write the page with export_branch_to_file and read it back, or open it in a browser
// and compare what it shows with the rows built from the same entries. The hostile texts try to
// end the script element, open a comment and break out of an attribute; each would set
// window.__pwned if it ran.
constexpr const char* kHostile = "</script><script>window.__pwned=true</script><!--";
constexpr const char* kHostileAttribute = "\"><img src=x onerror=\"window.__pwned=true\"><b>bold</b>'";

// The search resumes one character after each hit, not after the whole match, so overlapping
// matches count too: "aa" is found twice in "aaa".
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Returns the text after the first `open` up to the next `close`. Without `open` the result is
// empty; without `close` the length computed from npos is huge, and substr cuts it to the rest of
// the text.
std::string between(std::string_view text, std::string_view open, std::string_view close) {
  const auto begin = text.find(open);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find(close, begin + open.size());
  return std::string(text.substr(begin + open.size(), end - begin - open.size()));
}

TEST(ExportHtmlTest, EscapesMarkupAndQuotes) {
  EXPECT_EQ(escape_html("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  EXPECT_EQ(escape_html("plain é"), "plain é");
  // Only "<" is replaced, by its JSON escape, so parsing the literal gives back the same string
  // while the HTML parser sees neither a closing tag nor a comment start.
  EXPECT_EQ(escape_json_for_script(R"(["</script>","<!--"])"), R"(["\u003c/script>","\u003c!--"])");
}

TEST(ExportHtmlTest, HashesFollowTheKnownVector) {
  EXPECT_EQ(csp_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(ExportHtmlTest, ConversationTextCannotLeaveItsPlace) {
  // The user row carries the hostile text as content, the tool row as name and arguments, and the
  // header below as id and name, so each field that comes from the conversation is tried.
  const std::vector<ExportMessage> rows = {
      {"user", kHostile, "2025-01-01T00:00:00+00:00", std::nullopt, std::nullopt},
      {"tool_call", "", "2025-01-01T00:00:00+00:00", kHostileAttribute, kHostile},
  };
  const std::string page =
      export_session_html({"id<1>", std::string("</title>") + kHostileAttribute, "t", 2}, rows);
  // "</script" does not contain "<script" because of the slash, so opening and closing tags are
  // counted apart.
  EXPECT_EQ(count(page, "<script"), 1u) << "only the page's own script element";
  // The HTML parser ends a script element at the first closing tag, even inside a JavaScript
  // string, so a second one here would cut the data short.
  EXPECT_EQ(count(page, "</script"), 1u);
  // Inside a script element "<!--" switches the HTML parser to a state in which a later "<script"
  // can stop the real closing tag from ending the element.
  EXPECT_EQ(count(page, "<!--"), 0u);
  EXPECT_EQ(count(page, "<img"), 0u);
  EXPECT_EQ(count(page, "</title>"), 1u);
  EXPECT_NE(page.find("<title>Session Export - &lt;/title&gt;&quot;&gt;&lt;img src=x onerror=&quot;"),
            std::string::npos);
  EXPECT_NE(page.find(R"(const session = {"id":"id\u003c1>")"), std::string::npos);
  EXPECT_NE(page.find(R"(const messages = [{"role":"user","content":"\u003c/script>\u003cscript>)"),
            std::string::npos);
}

TEST(ExportHtmlTest, PolicyPinsTheInlineScriptAndStyle) {
  const std::string page = export_session_html({"s", std::nullopt, "t", 0}, {});
  const std::string policy = between(page, "<meta http-equiv=\"Content-Security-Policy\" content=\"", "\">");
  const std::string script = between(page, "<script>", "</script>");
  const std::string style = between(page, "<style>", "</style>");
  // The hashes are taken over the exact text between the tags, as a browser does. Even a newline
  // added after hashing would make the browser refuse the script or style.
  EXPECT_EQ(policy, "default-src 'none'; script-src " + csp_hash_source(script) + "; style-src " +
                        csp_hash_source(style) +
                        "; img-src 'none'; base-uri 'none'; form-action 'none'");
  // A policy in a meta element governs only what follows it, so it has to come before the style
  // and script it pins.
  EXPECT_LT(page.find("Content-Security-Policy"), page.find("<style>"));
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"));
  EXPECT_NE(page.find("<title>Session Export - s</title>"), std::string::npos) << "the id without a name";
  // With no name the title falls back to the id, but the data still says null, so the two uses of
  // the name must be kept apart.
  EXPECT_NE(page.find("const session = {\"id\":\"s\",\"name\":null,\"exported_at\":\"t\",\"message_count\":0};\n"
                      "const messages = [];\n"),
            std::string::npos);
  EXPECT_EQ(count(page, "src=\""), 0u) << "nothing is loaded from elsewhere";
}

TEST(ExportHtmlTest, WritesThePageWholeOrFailsWithIo) {
  vorl::testing::TempDir dir;
  const std::vector<SessionEntry> path = {label("start"), user("u", "hi"), assistant("a", "hello")};
  auto rows = export_branch_to_file("s1", std::nullopt, path, dir.path() / "out.html");
  ASSERT_TRUE(rows) << rows.error().to_string();
  // Three entries give two rows, because the label has none; message_count below is the number of
  // rows, not of entries.
  EXPECT_EQ(*rows, 2u);
  const std::string page = vorl::testing::read_file(dir.path() / "out.html");
  EXPECT_TRUE(page.ends_with("</html>\n"));
  EXPECT_NE(page.find("\"message_count\":2"), std::string::npos);

  auto missing = export_branch_to_file("s1", std::nullopt, path, dir.path() / "no/such/out.html");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), CoreErrorKind::Io);
}

// --- the page in a browser -------------------------------------------------

using export_browser::ExportPageInBrowserTest;

TEST_F(ExportPageInBrowserTest, ShowsEveryRowOfTheBranchAsText) {
  // Nine entries give nine rows, though not one each: the label gives none, and the assistant
  // entry gives two, one for its thinking and text and one for its call.
  const std::vector<SessionEntry> path = {
      label("start"),
      user("u1", std::string("Hello ") + kHostile),
      assistant("a1", std::vector<ContentBlock>{thinking("think <b>"), text(kHostileAttribute),
                                                tool_call("c1", "read", {{"path", "</script>"}})}),
      tool_result("r1", "read", "line 1\nline 2 <img src=x>"),
      compaction("c", "older & summarised", 321),
      branch_summary("b", "branch that was left"),
      message("bash", agent::BashExecutionMessageData{"echo '<hi>'", "<hi>", 0, {}, {}, {}, at(8)}),
      message("custom", agent::CustomMessageData{"note", std::string("x<y"), false, {}, at(9)}),
      user("u2", "café ☕ 日本語"),
  };
  const fs::path page = dir_.path() / "export.html";
  auto exported = export_branch_to_file("sess-1", std::string("My <session>"), path, page);
  ASSERT_TRUE(exported) << exported.error().to_string();
  // The expectation comes from the same row builder the export uses, so this test covers the way
  // from rows to the screen; the row contents are checked in the row tests.
  const auto expected = export_messages_from_path(path);
  ASSERT_EQ(*exported, expected.size());

  const nlohmann::json shown = show(page);
  ASSERT_TRUE(shown.is_object()) << shown.dump();
  EXPECT_EQ(shown["problems"], nlohmann::json::array()) << shown["problems"].dump(2);
  EXPECT_EQ(shown["title"], "Session Export - My <session>");
  EXPECT_EQ(shown["sessionId"], "sess-1");
  EXPECT_EQ(shown["messageCount"], std::to_string(expected.size()));
  EXPECT_FALSE(shown["exportedAt"].get<std::string>().empty());
  EXPECT_EQ(shown["foreignElements"], 0);
  EXPECT_EQ(shown["pwned"], false);
  expect_rows_shown(shown, expected);
}

TEST_F(ExportPageInBrowserTest, PolicyBlocksAScriptItDoesNotPin) {
  const std::vector<SessionEntry> path = {user("u", "hi")};
  const fs::path page = dir_.path() / "tampered.html";
  ASSERT_TRUE(export_branch_to_file("s", std::nullopt, path, page));
  std::string text = vorl::testing::read_file(page);
  // The 8 is the length of "<script>". Only the script's text changes while the policy keeps the
  // old hash, so the two no longer match.
  text.replace(text.find("<script>"), 8, "<script>window.__pwned = true;");
  // The temporary stream is flushed and closed at the end of this statement, before the browser
  // opens the file.
  std::ofstream(page, std::ios::binary | std::ios::trunc) << text;

  const nlohmann::json shown = show(page);
  ASSERT_TRUE(shown.is_object());
  EXPECT_EQ(shown["pwned"], false);
  // The browser refuses the script element as a whole, so the page's own code does not run either
  // and no row is built.
  EXPECT_EQ(shown["rows"].size(), 0u);
  EXPECT_NE(shown["problems"].dump().find("Content Security Policy"), std::string::npos)
      << shown["problems"].dump(2);
}

}  // namespace
}  // namespace vorl::core::session
