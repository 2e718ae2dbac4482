// The temporary files of whole-file writes: made beside the target as
// ".<target>.tmp-<12 hex digits>", filled, synced, then renamed or linked
// into place. A writer holds an exclusive flock on its temporary from its
// creation until it closes it, so a writer killed before its rename leaves a
// temporary whose lock is free, and a later write removes it; a temporary
// still being written is locked and never touched.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/files.hpp"

namespace vorl::base {

// Whether `entry` is a writer's temporary name, of any target (the names of
// earlier forms included): what listings of a folder leave out.
[[nodiscard]] bool is_writer_temp_name(std::string_view entry);

struct WriterTemp {
  std::string name;  // in the folder it was made in
  UniqueFd fd;       // open for writing, holding the lock
};

// A new locked temporary for `target` in `dir_fd` (O_EXCL, O_NOFOLLOW, mode
// `mode` less the umask). Fails with the errno value.
[[nodiscard]] std::expected<WriterTemp, int> create_writer_temp(int dir_fd, std::string_view target,
                                                                unsigned mode);

// Which leftovers a write clears: its own target's; for a writer of new
// names (whose own target never comes again), those of every target; none
// in a folder made for the write itself.
enum class TempScope { Target, Folder, None };

// Whether `entry` is a temporary named as create_writer_temp names them for
// `target`.
[[nodiscard]] bool is_writer_temp_of(std::string_view entry, std::string_view target);

// The temporary `entry` of `dir_fd`, named as create_writer_temp names them,
// whose writer has gone: open and locked, so that no other clean-up takes it
// meanwhile. Invalid for any other entry, and for one whose writer is at work.
[[nodiscard]] UniqueFd hold_dead_writer_temp(int dir_fd, const char* entry);

// Removes `entry` from `dir_fd` when it still is the file open as `held`.
void remove_held_writer_temp(int dir_fd, const char* entry, const UniqueFd& held);

// Removes from `dir_fd` the temporaries in `scope` whose writer has gone:
// regular files named exactly as create_writer_temp names them whose lock
// can be taken. Folders, links, other names (the earlier forms among them,
// which a user's own hidden file may have) and locked temporaries stay;
// failures are passed over.
void remove_dead_writer_temps(int dir_fd, std::string_view target, TempScope scope);

}  // namespace vorl::base
