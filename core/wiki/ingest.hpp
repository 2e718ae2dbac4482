// Copying an outside file or folder into the wiki's raw folder under a name
// stamped with the local time. Each target is claimed exclusively, so two
// ingests of one name in the same second get "…-2_name" instead of sharing
// (and overwriting) one copy.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/wiki/copy_tree.hpp"

namespace vorl::core::wiki {

enum class IngestFailure {
  SourceMissing,  // nothing at the source, links followed
  CreateRaw,      // the wiki root or raw cannot be made
  InvalidName,    // the source has no last component
  CopyFolder,     // the folder copy failed (`tree` says how)
  CopyFile,       // the single-file copy failed
};

struct IngestError {
  IngestFailure kind;
  std::string reason;  // the system's text, for CreateRaw and CopyFile
  std::optional<CopyTreeError> tree;
};

// Whether something is at `source` (links followed).
[[nodiscard]] bool source_exists(const std::filesystem::path& source);

// Copies `source` into `root`/raw (both made when missing) and returns the
// copy's full path, having first cleared the copies whose ingest died part
// way (core/wiki/dead_copies.hpp). A folder goes through copy_tree_for_ingest; a single
// file must be a regular file and is copied with mode 0600 and its
// modification time, synced under a temporary name and linked in whole.
[[nodiscard]] std::expected<std::filesystem::path, IngestError> ingest_into_raw(
    const std::filesystem::path& root, const std::filesystem::path& source);

}  // namespace vorl::core::wiki
