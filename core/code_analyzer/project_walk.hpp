// The project walk: source files of a folder tree (or a single file) with
// their language, size and line count, honouring ignore files; and the
// structure section's file list and folders.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/cancel.hpp"
#include "core/code_analyzer/records.hpp"

namespace vorl::core::code_analyzer {

struct WalkError {
  std::string message;
  bool cancelled = false;
};

struct WalkOptions {
  // The extra global ignore file, ranked below every other source; by
  // default ".code_analyzerignore" in the process's current folder.
  std::filesystem::path global_ignore_file = ".code_analyzerignore";
};

// Hidden entries (names starting with ".") are skipped; .ignore files apply
// everywhere, .gitignore files, the repository's info/exclude and the user's
// global git ignore file only inside a git repository; ignore files of the
// folders above the root count too. Links to folders are not followed.
// Entries come in listing order, depth first. The first entry that fails
// (or a cancelled token, looked at between entries) ends the walk.
[[nodiscard]] std::expected<std::vector<SourceFile>, WalkError> walk_project(
    const std::filesystem::path& root, const std::vector<std::string>& languages,
    const base::CancelToken& token, const WalkOptions& options = {});

// One FileInfo per file in list order, and the distinct non-empty immediate
// parent folders of the files in no defined order.
[[nodiscard]] std::pair<std::vector<FileInfo>, std::vector<std::string>> collect_directories(
    const std::vector<SourceFile>& files);

}  // namespace vorl::core::code_analyzer
