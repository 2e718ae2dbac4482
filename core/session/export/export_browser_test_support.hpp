// Opening a written page in headless chromium (a check script run by node
// with playwright-core) for the export tests and the print page's test, and
// the check that an exported page shows exactly the expected rows. Skips where
// the browser is missing, fails instead where CI is set.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/session/export/export_rows.hpp"
#include "core/tools/shell_run.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::session::export_browser {

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::optional<std::filesystem::path> find_upwards(const std::filesystem::path& relative) {
  namespace fs = std::filesystem;
  for (fs::path dir = fs::current_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / relative)) return dir;
    if (dir == dir.root_path()) break;
  }
  return std::nullopt;
}

inline std::optional<std::filesystem::path> on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return std::nullopt;
}

// A page check (a script on testing/chromium_page_check.cjs, named from the
// source root) and what it runs on: node and chromium from PATH, playwright-core
// from frontend/.
class PageCheck {
 public:
  // The check, or what is missing to run it.
  static std::expected<PageCheck, std::string> find(const std::string& script) {
    const auto root = find_upwards(script);
    PageCheck check;
    check.node_ = on_path("node").value_or("");
    check.chromium_ = on_path("chromium").value_or("");
    std::string missing;
    if (!root) missing += " the check script;";
    if (check.node_.empty()) missing += " node;";
    if (check.chromium_.empty()) missing += " chromium;";
    if (root && !std::filesystem::exists(*root / "frontend/node_modules/playwright-core/package.json"))
      missing += " playwright-core (npm ci in frontend);";
    if (!missing.empty()) return std::unexpected("missing:" + missing);
    check.script_ = *root / script;
    check.modules_ = *root / "frontend";
    return check;
  }

  // What the check found on `page`, run in `cwd`; why it did not run otherwise.
  [[nodiscard]] std::expected<nlohmann::json, std::string> run(const std::filesystem::path& page,
                                                               const std::filesystem::path& cwd) const {
    tools::ShellRequest request;
    request.script = "exec " + shell_quote(node_.string()) + " " + shell_quote(script_.string()) + " " +
                     shell_quote(page.string()) + " " + shell_quote(modules_.string()) + " " +
                     shell_quote(chromium_.string());
    request.cwd = cwd;
    request.timeout = std::chrono::seconds(120);
    request.keep_bytes = 4 << 20;
    auto run = tools::run_shell(request, base::CancelToken());
    if (!run) return std::unexpected(run.error());
    if (run->end != tools::ShellRun::End::Exited || run->exit_code != 0) {
      return std::unexpected("browser check failed (" + std::to_string(run->exit_code) + "): " + run->err.bytes);
    }
    auto found = nlohmann::json::parse(run->out.bytes, nullptr, false);
    if (found.is_discarded()) return std::unexpected("browser check printed no JSON: " + run->out.bytes);
    return found;
  }

 private:
  std::filesystem::path node_;
  std::filesystem::path chromium_;
  std::filesystem::path script_;
  std::filesystem::path modules_;
};

class ExportPageInBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto check = PageCheck::find("core/session/export/export_html_browser_check.cjs");
    if (!check) {
      if (std::getenv("CI") != nullptr) FAIL() << check.error();
      GTEST_SKIP() << check.error();
    }
    check_ = std::move(*check);
  }

  // What the page shows, as the check script reports it; null on failure.
  nlohmann::json show(const std::filesystem::path& page) {
    auto shown = check_->run(page, dir_.path());
    if (!shown) {
      ADD_FAILURE() << shown.error();
      return {};
    }
    return std::move(*shown);
  }

  // Every row, in order, with its class, label and text; no other row.
  static void expect_rows_shown(const nlohmann::json& shown, std::span<const ExportMessage> expected) {
    ASSERT_EQ(shown["rows"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const ExportMessage& row = expected[i];
      const auto& seen = shown["rows"][i];
      const bool call = row.role == "tool_call";
      std::string label = row.role;
      if (auto at = label.find('_'); at != std::string::npos) label[at] = ' ';
      EXPECT_EQ(seen["className"], "message " + row.role) << i;
      EXPECT_EQ(seen["label"], call ? "Tool Call: " + *row.tool_name : label) << i;
      EXPECT_EQ(seen["content"], call ? *row.tool_args : row.content) << i;
    }
  }

  vorl::testing::TempDir dir_;
  std::optional<PageCheck> check_;
};

}  // namespace vorl::core::session::export_browser
