// The folder copies in raw whose ingest died part way. A folder ingest holds
// a locked temporary named for its copy beside it in raw for as long as it
// copies; a kill frees the lock and leaves the temporary, and with it the
// copy's staging folder with the temporaries of its last batches, which no
// later write visits. The next ingest finds such a mark and clears that copy.
#pragma once

#include <expected>
#include <string_view>

#include "base/files_at.hpp"

namespace vorl::core::wiki {

// The mark of the copy `copy` in `raw_fd`, to be held until the copy ends;
// it goes with the object. Fails with the errno value.
[[nodiscard]] std::expected<base::PendingFileAt, int> mark_copy_under_way(int raw_fd,
                                                                         std::string_view copy);

// For each mark in `raw_fd` whose ingest has gone: removes the temporaries
// of gone writers from every folder of its copy, then the mark. Copies whose
// ingest is at work, their temporaries and other entries stay; failures are
// passed over.
void clear_dead_copies(int raw_fd);

}  // namespace vorl::core::wiki
