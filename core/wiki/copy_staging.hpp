// Where the files of a folder copy wait for their sync: a hidden folder of
// the copy's own, one per file system the copy writes to, made in the first
// folder of the copy on it. A file is written there under a temporary name,
// open and locked, then closed: it waits without a descriptor, so a copy
// holds open only the folders its files go to, however many files wait.
// No write but the copy's own happens in that folder, so no clean-up of
// leftovers takes a closed temporary there while the copy lives; a copy
// killed part way leaves the folder to the clearing of dead copies
// (core/wiki/dead_copies.hpp).
//
//   CopyStaging staging;
//   auto file = staging.create(folder, name);   // beside `folder`'s file system
//   // ... the file written whole through file->fd() ...
//   file->close();
//   // ... once a sync has made it durable:
//   file->rename_into(*folder, name);
//   // A file dropped before its rename is removed; the staging folders go
//   // with the object, empty by then.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "base/writer_temps.hpp"
#include "core/wiki/copy_folder.hpp"

namespace vorl::core::wiki {

// One file of a copy in its staging folder, removed with the object unless
// it was renamed into place.
class StagedFile {
 public:
  StagedFile(CopyFolderRef staging, base::WriterTemp temp)
      : staging_(std::move(staging)), temp_(std::move(temp)) {}
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  [[nodiscard]] int fd() const { return temp_.fd.get(); }
  [[nodiscard]] const CopyFolder& staging() const { return *staging_; }
  // Closes the file once written; it gives up its lock with its descriptor.
  // Fails with the errno value.
  [[nodiscard]] std::expected<void, int> close();
  // Renames the file to `name` in `folder`, on the staging's file system.
  [[nodiscard]] std::expected<void, int> rename_into(const CopyFolder& folder,
                                                     std::string_view name);

 private:
  CopyFolderRef staging_;
  base::WriterTemp temp_;
  bool gone_ = false;  // renamed away, or moved from
};

class CopyStaging {
 public:
  CopyStaging() = default;
  CopyStaging(const CopyStaging&) = delete;
  CopyStaging& operator=(const CopyStaging&) = delete;
  // Removes the staging folders; every file of them must have gone first.
  ~CopyStaging();

  // A new file, open and locked, waiting to become `name` in `beside` (mode
  // `mode` less the umask). Fails with the errno value.
  [[nodiscard]] std::expected<StagedFile, int> create(const CopyFolderRef& beside,
                                                      std::string_view name, unsigned mode);

 private:
  struct Folder {
    CopyFolderRef parent;
    std::string name;
    CopyFolderRef folder;
  };

  // The staging folder on `beside`'s file system, made in `beside` if there
  // is none yet.
  [[nodiscard]] std::expected<CopyFolderRef, int> folder_beside(const CopyFolderRef& beside);

  std::vector<Folder> folders_;
};

// Whether `entry`, a folder in a copy, is named as staging folders are.
[[nodiscard]] bool is_staging_folder_name(std::string_view entry);

}  // namespace vorl::core::wiki
