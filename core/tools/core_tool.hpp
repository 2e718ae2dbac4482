// What the four core tools share: a fixed name and model-facing
// description, and the working folder they were built for.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "core/tools/tool.hpp"

namespace vorl::core::tools {

// Immutable once built, so one tool serves any number of calls at once.
class CoreTool : public Tool {
 public:
  [[nodiscard]] std::string_view name() const final { return name_; }
  [[nodiscard]] std::string_view description() const final { return description_; }
  // Relative paths are resolved against it; the command tool runs in it.
  [[nodiscard]] const std::filesystem::path& cwd() const { return cwd_; }

 protected:
  CoreTool(std::string_view name, std::string_view description, std::filesystem::path cwd)
      : name_(name), description_(description), cwd_(std::move(cwd)) {}

 private:
  std::string_view name_;
  std::string_view description_;
  std::filesystem::path cwd_;
};

}  // namespace vorl::core::tools
