// Building the session summary block from the end of the current branch.
#include "app/commands/session/session_summary.hpp"

#include <cstddef>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "core/session/path_walk.hpp"

namespace vorl::app::commands {
namespace {

using core::session::MessageEntry;

// Turns the end of the current branch into a short Markdown list under a heading.
// session_summary_block walks the path to the leaf, asks summary_line for the role and text of
// each visited entry, and shortens that text with cut_line. The window counts entries of every
// kind, so tool results and other entries without a line use up places in it.
constexpr std::size_t kVisitedEntries = 15;
// Measured in UTF-8 bytes, unlike the character limit below: 167 characters of three bytes each
// make 501 bytes, so such an answer is left out although it has fewer than 200 characters.
constexpr std::size_t kLongestAnswerBytes = 499;
constexpr std::size_t kLineCharacters = 200;

std::string joined_texts(const std::vector<llm::ContentBlock>& blocks) {
  std::string text;
  bool first = true;
  for (const llm::ContentBlock& block : blocks) {
    const auto* part = block.get_if<llm::ContentBlock::Text>();
    if (part == nullptr) continue;
    // The line break goes between text parts only; blocks of other kinds are skipped without
    // leaving a gap.
    if (!std::exchange(first, false)) text += '\n';
    text += part->text;
  }
  return text;
}

// ("User" | "Assistant", text) for an entry that yields a line.
std::optional<std::pair<const char*, std::string>> summary_line(const core::session::SessionEntry& entry) {
  const auto* message = entry.get_if<MessageEntry>();
  if (message == nullptr) return std::nullopt;
  if (const auto* user = message->message.get_if<agent::UserMessageData>()) {
    std::string text = joined_texts(user->content);
    if (text.empty()) return std::nullopt;
    return std::pair{"User", std::move(text)};
  }
  if (const auto* answer = message->message.get_if<agent::AssistantMessageData>()) {
    std::string text = joined_texts(answer->content);
    // The limit applies to the joined text, including the line breaks put between its parts, and
    // before any cut.
    if (text.empty() || text.size() > kLongestAnswerBytes) return std::nullopt;
    return std::pair{"Assistant", std::move(text)};
  }
  return std::nullopt;
}

std::string cut_line(const std::string& text) {
  const std::string_view head = base::first_chars(text, kLineCharacters);
  // The head is a prefix of the text, so equal sizes mean that nothing was cut and no dots are
  // needed.
  if (head.size() == text.size()) return text;
  return std::string(head) + "...";
}

}  // namespace

std::optional<std::string> session_summary_block(const core::session::EntryTree& tree, std::string_view stamp) {
  if (!tree.current_leaf_id) return std::nullopt;
  auto path = core::session::get_path_to(tree, *tree.current_leaf_id);
  if (!path) return std::nullopt;
  // The size is compared before subtracting because the type is unsigned and would wrap on a short
  // path. A path of 41 entries starts at index 26, one of 10 at index 0.
  const std::size_t first = path->size() > kVisitedEntries ? path->size() - kVisitedEntries : 0;
  std::string lines;
  for (std::size_t i = first; i < path->size(); ++i) {
    const core::session::SessionEntry* entry = core::session::get_entry(tree.entries, (*path)[i]);
    if (entry == nullptr) continue;
    if (auto line = summary_line(*entry)) lines += fmt::format("- **{}**: {}\n", line->first, cut_line(line->second));
  }
  if (lines.empty()) return std::nullopt;
  return fmt::format("# Session Summary: {}\n\n{}", stamp, lines);
}

}  // namespace vorl::app::commands
