// Folds the pieces of a streamed reply into content blocks. A block is made
// when the first non-empty piece of its kind arrives for a content index, so
// the reply keeps every block in the order the model began them, whichever
// indices the provider numbers them with.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "llm/content_block.hpp"
#include "llm/stream_event.hpp"

namespace vorl::agent {

class ReplyAssembly {
 public:
  void add_text(std::uint64_t content_index, std::string_view delta);
  void add_thinking(std::uint64_t content_index, std::string_view delta);
  // Tool calls go to the end, after whatever has arrived so far.
  void add_tool_call(const llm::ToolCall& call);
  // Signatures arrive only with the finished reply: the n-th thinking block
  // of `finished` signs the n-th one here, and a tool call's signature goes
  // to the call of the same id. The service refuses a continued turn whose
  // thinking comes back unsigned.
  void carry_signatures(const std::vector<llm::ContentBlock>& finished);

  [[nodiscard]] const std::vector<llm::ContentBlock>& content() const { return content_; }

 private:
  enum class Kind { Text, Thinking };
  struct Slot {
    std::uint64_t content_index;
    Kind kind;
    std::size_t position;
  };
  std::string& block_text(std::uint64_t content_index, Kind kind);

  std::vector<Slot> slots_;
  std::vector<llm::ContentBlock> content_;
};

}  // namespace vorl::agent
