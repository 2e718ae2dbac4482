// Page reads and writes through the root's descriptor.
#include "core/wiki/page_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files_at.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "core/wiki/page_path.hpp"
#include "core/wiki/wiki_clock.hpp"

namespace vorl::core::wiki {
namespace {

// Reads and writes single pages through descriptors beneath an opened WikiRoot, once leaves_wiki
// has judged the text of the path. A write finds its place in write_target, which makes the
// folders, follows links one by one and hands an open folder, a name and a mode to
// base::replace_file_at. A read looks whether something is there, opens it, takes in only a
// regular file and then checks for valid UTF-8. The daily note goes through base::create_file_at
// instead, where an existing name counts as an answer and not as a failure.
constexpr int kMaxLinks = 40;  // the kernel's own limit

// An errno that is_refusal accepts overrides `kind`: the caller gets LeavesWiki with no reason,
// because page_write_failure_text prints the path for that kind.
PageWriteError write_error(PageWriteFailure kind, int err) {
  if (is_refusal(err)) return {PageWriteFailure::LeavesWiki, {}};
  return {kind, base::os_error_text(err)};
}

// A page path split at its last "/": the folder ("" for the root) and the name.
struct PagePlace {
  std::string folder;
  std::string name;
};

// "a/b.md" gives "a" and "b.md"; "a/" gives an empty name, which write_target refuses.
PagePlace place_of(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(rel)};
  return {std::string(rel.substr(0, slash)), std::string(rel.substr(slash + 1))};
}

// readlinkat cuts a long target without an error and adds no terminator, so only a count below the
// buffer size proves the target whole. A target of exactly 256 bytes fills the first buffer and is
// read again with 512.
std::expected<std::string, int> link_target(int dir_fd, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t got = ::readlinkat(dir_fd, name.c_str(), target.data(), target.size());
    if (got < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(got) < target.size()) {
      target.resize(static_cast<std::size_t>(got));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The folder and name a write lands on: a link at the page's place is
// followed for as long as it stays inside the wiki.
struct WriteTarget {
  base::UniqueFd folder;
  PagePlace place;
  base::ReplaceMode mode;
};

// Each round looks at one name without following it and either returns that place or steps to
// where the link points. Folders are made just for the path as given; the folder of a link's
// target must already exist.
std::expected<WriteTarget, PageWriteError> write_target(const WikiRoot& root,
                                                        std::string_view rel) {
  PagePlace place = place_of(rel);
  auto folder = root.make_folders(place.folder);
  if (!folder) return std::unexpected(write_error(PageWriteFailure::CreateFolder, folder.error()));
  for (int links = 0;; ++links) {
    // These names can only mean a folder, so they get the same "Is a directory" error as a real
    // one below.
    if (place.name.empty() || place.name == "." || place.name == "..") {
      return std::unexpected(write_error(PageWriteFailure::Write, EISDIR));
    }
    struct stat info {};
    // Nothing found here means a new page, also at the end of a dangling link, whose target is
    // then created.
    if (::fstatat(folder->get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return WriteTarget{std::move(*folder), std::move(place), {}};
    }
    if (S_ISDIR(info.st_mode)) return std::unexpected(write_error(PageWriteFailure::Write, EISDIR));
    if (!S_ISLNK(info.st_mode)) {
      // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
      // 0100644 becomes 0644.
      return WriteTarget{std::move(*folder),
                         std::move(place),
                         {.keep = static_cast<unsigned>(info.st_mode & 07777)}};
    }
    auto target = link_target(folder->get(), place.name);
    if (!target) return std::unexpected(write_error(PageWriteFailure::Write, target.error()));
    // A link's target counts from the folder that holds the link: "../b.md" in "pages" becomes
    // "pages/../b.md", which stays inside, while the same target in the root folder climbs out.
    const std::string next = place.folder.empty() ? *target : place.folder + "/" + *target;
    // `links` counts the links already followed, so 40 are followed and the next is refused, which
    // also ends a loop of links. An absolute target is refused even if it points back into the
    // wiki.
    if (links == kMaxLinks || target->starts_with('/') || leaves_wiki(next)) {
      return std::unexpected(PageWriteError{PageWriteFailure::LeavesWiki, {}});
    }
    place = place_of(next);
    folder = root.open_beneath(place.folder, O_PATH | O_DIRECTORY);
    if (!folder) return std::unexpected(write_error(PageWriteFailure::Write, folder.error()));
  }
}

}  // namespace

std::string read_problem_text(const ReadProblem& problem) {
  return problem.not_regular ? std::string(kNotRegularText) : base::os_error_text(problem.err);
}

// Reading starts at the descriptor's current offset. If a read fails, `out` is left with the bytes
// that came before the error; if the type check fails, it is untouched.
std::expected<void, ReadProblem> read_regular_into(int fd, std::string& out) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(ReadProblem{errno});
  if (S_ISDIR(info.st_mode)) return std::unexpected(ReadProblem{EISDIR});
  if (!S_ISREG(info.st_mode)) return std::unexpected(ReadProblem{0, true});
  // One spare byte past the size seen, so that the usual read ends at the
  // end of the file without a second pass; a file that grew meanwhile is
  // read on until its end.
  int err = 0;
  // Lives outside the loop because a later pass continues after the bytes already read, which
  // resize_and_overwrite preserves. With a size of 10 the first pass asks for 11; if all 11
  // arrive, the next has room for 11 + 65536.
  std::size_t have = 0;
  for (std::size_t room = static_cast<std::size_t>(info.st_size) + 1;; room = have + 64 * 1024) {
    bool at_end = false;
    // The callback's size may exceed `room` (g++ 12 hands over the grown
    // capacity); only `room` is asked for.
    out.resize_and_overwrite(room, [&](char* data, std::size_t /*capacity*/) {
      while (have < room) {
        const std::size_t asked = room - have;
        const ssize_t got = ::read(fd, data + have, asked);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          err = got < 0 ? errno : 0;
          at_end = true;
          break;
        }
        have += static_cast<std::size_t>(got);
        // A regular file reads short only at its end: no call to be told so.
        if (static_cast<std::size_t>(got) < asked) {
          at_end = true;
          break;
        }
      }
      return have;
    });
    if (err != 0) return std::unexpected(ReadProblem{err});
    if (at_end) return {};
  }
}

std::expected<std::string, ReadProblem> read_regular_file(int fd) {
  std::string out;
  if (auto read = read_regular_into(fd, out); !read) return std::unexpected(read.error());
  return out;
}

std::expected<std::string, PageReadError> read_page(const WikiRoot& root, std::string_view rel) {
  // This step decides between Missing and Read: a page that vanishes after it fails in the open
  // below and is reported as Read.
  if (leaves_wiki(rel) || !root.stat_beneath(rel)) {
    return std::unexpected(PageReadError{PageReadFailure::Missing, {}});
  }
  auto fd = root.open_beneath(rel, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    return std::unexpected(PageReadError{PageReadFailure::Read, base::os_error_text(fd.error())});
  }
  auto text = read_regular_file(fd->get());
  if (!text) {
    return std::unexpected(PageReadError{PageReadFailure::Read, read_problem_text(text.error())});
  }
  if (!base::is_valid_utf8(*text)) {
    return std::unexpected(PageReadError{PageReadFailure::Read, std::string(kNotUtf8Text)});
  }
  return std::move(*text);
}

std::expected<void, PageWriteError> write_page(const WikiRoot& root, std::string_view rel,
                                               std::string_view content) {
  if (leaves_wiki(rel)) return std::unexpected(PageWriteError{PageWriteFailure::LeavesWiki, {}});
  auto target = write_target(root, rel);
  if (!target) return std::unexpected(target.error());
  auto written = base::replace_file_at(target->folder.get(), target->place.name, content,
                                       target->mode, root.full_path(rel));
  if (!written) {
    return std::unexpected(
        PageWriteError{PageWriteFailure::Write, base::os_error_text(written.error().code.value())});
  }
  return {};
}

std::expected<void, PageWriteError> write_page_under(const std::filesystem::path& root_path,
                                                     std::string_view rel,
                                                     std::string_view content) {
  if (leaves_wiki(rel)) return std::unexpected(PageWriteError{PageWriteFailure::LeavesWiki, {}});
  auto root = WikiRoot::open_or_create(root_path);
  if (!root) return std::unexpected(write_error(PageWriteFailure::CreateFolder, root.error()));
  return write_page(*root, rel, content);
}

// `shown` appears only for LeavesWiki, and CreateFolder uses neither `what` nor `shown`.
std::string page_write_failure_text(const PageWriteError& error, std::string_view what,
                                    std::string_view shown) {
  switch (error.kind) {
    case PageWriteFailure::LeavesWiki:
      return fmt::format("{}: path leaves the wiki: {}", what, shown);
    case PageWriteFailure::CreateFolder:
      return fmt::format("Failed to create directory: {}", error.reason);
    case PageWriteFailure::Write:
      break;
  }
  return fmt::format("{}: {}", what, error.reason);
}

std::expected<DailyNote, PageWriteError> create_daily_note(const std::filesystem::path& root_path,
                                                           const std::tm& date,
                                                           std::string_view content) {
  const std::string name = daily_note_name(date);
  auto opened = WikiRoot::open_or_create(root_path);
  if (!opened) return std::unexpected(write_error(PageWriteFailure::CreateFolder, opened.error()));
  const WikiRoot& root = *opened;
  // Answers the usual repeated call before any folder or file is made. It can't settle a race, so
  // the create below has the last word.
  if (root.stat_beneath("daily/" + name)) return DailyNote::AlreadyThere;
  auto folder = root.make_folders("daily");
  if (!folder) return std::unexpected(write_error(PageWriteFailure::CreateFolder, folder.error()));
  auto created = base::create_file_at(folder->get(), name, content, base::kPrivateFileMode,
                                      root.full_path("daily/" + name));
  if (created) return DailyNote::Created;
  // Another caller made the note after the look above; its content stays and this call's `content`
  // is dropped.
  if (created.error().code.value() == EEXIST) return DailyNote::AlreadyThere;
  return std::unexpected(write_error(PageWriteFailure::Write, created.error().code.value()));
}

}  // namespace vorl::core::wiki
