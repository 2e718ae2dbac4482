// The wiki panel's twelve commands: the root, listings, page reads and
// writes, search, the daily note, ingest, statistics, block lookups and the
// compilation prompt. Each forms the root afresh and keeps nothing.
#pragma once

#include "app/commands/command.hpp"

namespace vorl::app::commands {

[[nodiscard]] CommandReply wiki_root_command(const CommandInput& in);
[[nodiscard]] CommandReply wiki_list_command(const CommandInput& in);
[[nodiscard]] CommandReply wiki_read_command(const CommandInput& in);
[[nodiscard]] CommandReply wiki_write_command(const CommandInput& in);
[[nodiscard]] CommandReply wiki_search_command(const CommandInput& in);
[[nodiscard]] CommandReply wiki_new_daily_command(const CommandInput& in);
[[nodiscard]] CommandReply wiki_backlinks_command(const CommandInput& in);
// The user picked the source, so unlike the wiki tool's ingest it may lie
// anywhere.
[[nodiscard]] CommandReply wiki_ingest_command(const CommandInput& in);
[[nodiscard]] CommandReply wiki_list_raw_command(const CommandInput& in);
[[nodiscard]] CommandReply wiki_stats_command(const CommandInput& in);
[[nodiscard]] CommandReply wiki_block_info_command(const CommandInput& in);
[[nodiscard]] CommandReply wiki_compile_prompt_command(const CommandInput& in);

}  // namespace vorl::app::commands
