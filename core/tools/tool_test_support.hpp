// Helpers for the tools' tests: a call's text, a workspace with the allowed
// roots laid out, and the lines a logger wrote.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "core/tools/tool.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::tools::test_support {

// The text of a call's single text block, or "error: " and the failure.
inline std::string text_of(const ToolResult& result) {
  if (!result) return "error: " + result.error().message();
  if (result->content.size() != 1) return "unexpected block count";
  const auto* text = result->content.front().get_if<llm::ContentBlock::Text>();
  return text ? text->text : "not a text block";
}

// A fresh temporary folder T (held canonical in `root_`) with the working
// folder T/ws/proj, so that T/ws is the second allowed root, and T/outside,
// which lies outside every root. HOME points at a fake home folder meanwhile.
class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest()
      : home_(std::filesystem::canonical(fake_home_.path())),
        root_(std::filesystem::canonical(dir_.path())),
        cwd_(root_ / "ws" / "proj") {
    std::filesystem::create_directories(cwd_);
    std::filesystem::create_directories(root_ / "outside");
  }

  // Writes `text` to `relative` (below the working folder, folded), making
  // missing folders; returns the full path.
  std::filesystem::path write(const std::filesystem::path& relative,
                              const std::string& text) const {
    const std::filesystem::path full = (cwd_ / relative).lexically_normal();
    (void)dir_.write(full.lexically_relative(root_), text);
    return full;
  }

  [[nodiscard]] static std::string call(const Tool& tool, nlohmann::json args,
                                        base::CancelToken token = {}) {
    return text_of(tool.execute(std::move(args), std::move(token)));
  }

  vorl::testing::FakeHome fake_home_;
  vorl::testing::TempDir dir_;
  std::filesystem::path home_, root_, cwd_;
};

// Collects "<level> <message>" lines of one logger target while it lives.
class LogCapture {
 public:
  explicit LogCapture(std::string_view target)
      : logger_(base::log::get(target)),
        sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)),
        old_level_(logger_->level()) {
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
    logger_->set_level(spdlog::level::debug);
  }
  ~LogCapture() {
    logger_->set_level(old_level_);
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<std::string> lines() const {
    std::vector<std::string> out = sink_->last_formatted();
    for (std::string& line : out) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return out;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum old_level_;
};

}  // namespace vorl::core::tools::test_support
