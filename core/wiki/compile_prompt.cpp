// The compilation prompt's fixed text.
#include "core/wiki/compile_prompt.hpp"

#include <fmt/format.h>

namespace vorl::core::wiki {

// The counts fill the `{}` places by position, so the arguments must keep the order of the
// statistics lines, from daily notes to block identifiers. Swapping two would still format, but
// put numbers under the wrong labels.
std::string compile_prompt_text(const session::WikiStats& stats) {
  // Braces meant for the reader are doubled, because fmt takes a single one as the start of a
  // replacement field: `{{#b-xxx}}` comes out as `{#b-xxx}`, the form the identifier pattern
  // matches. Square brackets and parentheses stand as they are.
  return fmt::format(
      "# Wiki Compilation Task\n"
      "\n"
      "## Current Wiki Statistics\n"
      "- Daily Notes: {}\n"
      "- Concepts: {}\n"
      "- Sources: {}\n"
      "- Pages: {}\n"
      "- Raw Files: {}\n"
      "- Block IDs: {}\n"
      "\n"
      "## Compilation Instructions\n"
      "\n"
      "Your task is to organize the wiki by:\n"
      "\n"
      "1. **Read raw files** in `raw/` directory\n"
      "2. **Create concept pages** in `concepts/` for key topics\n"
      "3. **Create source pages** in `sources/` summarizing raw materials\n"
      "4. **Add block IDs** using format: `{{#b-xxx}}` at end of important blocks\n"
      "5. **Link pages** using: `[[Page Name]]` and reference blocks with `((b-xxx))`\n"
      "\n"
      "## Block ID Format\n"
      "- Generate IDs like: `b-a1b2c3d4`\n"
      "- Add to end of paragraphs: `Some text here {{#b-a1b2c3d4}}`\n"
      "- Reference blocks: `See analysis ((b-a1b2c3d4))`\n"
      "\n"
      "## Workflow\n"
      "1. Read each raw file\n"
      "2. Identify key concepts\n"
      "3. Create concept page with summary\n"
      "4. Add block IDs to important points\n"
      "5. Create backlinks between related pages\n"
      "\n"
      "Start by reading raw files: invoke `wiki_list_raw` to see available files.\n",
      stats.daily_notes, stats.concepts, stats.sources, stats.pages, stats.raw_files,
      stats.total_block_ids);
}

}  // namespace vorl::core::wiki
