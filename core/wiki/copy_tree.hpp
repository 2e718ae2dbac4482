// The folder copy of the ingest operations: a whole tree copied into a new
// place without following links. Links, FIFOs, sockets and devices inside
// the tree are skipped (and logged), so a link to a private folder cannot
// carry its files into the copy, and a target inside the source is refused
// before anything is made, so the copy never reaches its own output.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>

namespace vorl::core::wiki {

struct CopyTreeError {
  enum class Step {
    CreateFolder,        // making the target or a folder inside it
    ReadFolder,          // opening a source folder
    ReadEntry,           // reading an entry of a source folder
    CopyFile,            // copying one file
    TargetInsideSource,  // refused before anything was made
  };
  Step step = Step::CreateFolder;
  int err = 0;                   // the errno value; 0 for TargetInsideSource
  std::filesystem::path path;    // what the failing step was about; the target when refused
  std::filesystem::path source;  // for TargetInsideSource
};

// The reason alone, for a caller's own text: "No such file or directory (os
// error 2)", or "Target {} lies inside the source {}".
[[nodiscard]] std::string copy_tree_reason(const CopyTreeError& error);

// Refuses a `target` that is `source` or lies inside it, compared as
// canonical paths (a target that does not exist yet resolves through its
// nearest existing parent).
[[nodiscard]] std::expected<void, CopyTreeError> check_target_outside(
    const std::filesystem::path& source, const std::filesystem::path& target);

// Copies the tree under `source` (a link to a folder is followed here, at the
// top only) into `target`, made with its missing parents (mode 0700); an
// existing target is filled. Regular files get mode 0600 and keep their
// modification time, replacing a file of the same name; each is copied into
// a hidden staging folder of the copy and renamed into its place once a sync
// of its batch of files (core/wiki/copy_batch.hpp) has made it durable, so
// it stands whole or not at all. The first failure ends the copy; what was
// renamed in stays, the temporaries still waiting and their folder go.
[[nodiscard]] std::expected<void, CopyTreeError> copy_tree_for_ingest(
    const std::filesystem::path& source, const std::filesystem::path& target);

// Copies the regular file open as `from` (with stat data `info`) into `to`,
// then gives `to` mode 0600 and `from`'s access and modification times.
// Fails with the errno value.
[[nodiscard]] std::expected<void, int> copy_file_contents(int from, const struct stat& info,
                                                          int to);

}  // namespace vorl::core::wiki
