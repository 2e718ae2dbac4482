// One block of answers per 256 code points, made whole by one walk of the
// engine over the block's characters and published with a single atomic
// store; a thread that loses the race to publish drops its own copy.
#include "core/tokens/internal/char_classes.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "base/regex.hpp"
#include "base/utf8.hpp"
#include "core/tokens/internal/split_pattern.hpp"

namespace vorl::core::tokens::internal {
namespace {

constexpr std::size_t kBlockSize = 256;
constexpr std::size_t kBlocks = (base::kMaxCodePoint + 1) / kBlockSize;

using Block = std::array<CharClass, kBlockSize>;

const base::Regex& classifier() {
  // One match per character; the group that took part names its class.
  static const base::Regex regex =
      *base::Regex::compile(with_unicode_white_space(R"((\p{L})|(\p{N})|(\s)|(?s:.))"));
  return regex;
}

CharClass class_of_match(const base::RegexMatch& match) {
  if (match.group(1)) return CharClass::Letter;
  if (match.group(2)) return CharClass::Number;
  if (match.group(3)) return CharClass::WhiteSpace;
  return CharClass::Other;
}

std::unique_ptr<Block> ask_engine(std::size_t block_index) {
  auto block = std::make_unique<Block>();
  block->fill(CharClass::Other);  // surrogates have no UTF-8 form and stay Other
  std::string text;
  std::array<char32_t, kBlockSize> code_points{};
  std::size_t chars = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    const auto cp = static_cast<char32_t>(block_index * kBlockSize + i);
    if (!base::is_scalar_value(cp)) continue;
    base::append_code_point(text, cp);
    code_points[chars++] = cp;
  }
  const auto matches = classifier().find_all(text);
  if (!matches || matches->size() != chars) return block;  // not expected: all Other
  for (std::size_t i = 0; i < chars; ++i) {
    (*block)[code_points[i] % kBlockSize] = class_of_match((*matches)[i]);
  }
  return block;
}

std::array<std::atomic<const Block*>, kBlocks>& blocks() {
  static std::array<std::atomic<const Block*>, kBlocks> table{};
  return table;
}

}  // namespace

CharClass char_class(char32_t code_point) {
  if (code_point > base::kMaxCodePoint) return CharClass::Other;
  std::atomic<const Block*>& slot = blocks()[code_point / kBlockSize];
  const Block* block = slot.load(std::memory_order_acquire);
  if (block == nullptr) {
    std::unique_ptr<Block> made = ask_engine(code_point / kBlockSize);
    if (slot.compare_exchange_strong(block, made.get(), std::memory_order_acq_rel)) {
      block = made.release();
    }
  }
  return (*block)[code_point % kBlockSize];
}

}  // namespace vorl::core::tokens::internal
