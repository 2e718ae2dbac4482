// Token counts with the cl100k_base byte-pair encoding, the measure of a
// conversation's size. The encoding's data is compiled into the program; the
// tokenizer is built from it once, on first use, and shared by all threads.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vorl::core::tokens {

// A byte-pair tokenizer: the text is split by the encoding's pattern, then
// each piece is merged by rank. Immutable once made; count() may be called
// from any number of threads at once.
class Tokenizer {
 public:
  // From data in the form the tiktoken package ships (see
  // internal/encoding_data.hpp); fails with a short reason.
  [[nodiscard]] static std::expected<Tokenizer, std::string> from_data(std::string_view json);

  // The number of tokens of `text`, where each special token of the encoding
  // counts as one wherever it occurs. Bytes that are not valid UTF-8 are
  // counted as U+FFFD. Never fails.
  [[nodiscard]] std::uint64_t count(std::string_view text) const;

 private:
  struct Impl;
  explicit Tokenizer(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  [[nodiscard]] std::uint64_t count_ordinary(std::string_view text) const;
  [[nodiscard]] std::uint64_t count_split_by_pattern(std::string_view text) const;
  [[nodiscard]] std::uint64_t count_split_by_hand(std::string_view text) const;
  [[nodiscard]] std::size_t piece_end(std::string_view text, std::size_t pos) const;

  std::shared_ptr<const Impl> impl_;
};

// The cl100k_base tokenizer, built on the first call (thread-safe) and kept
// for the life of the process, or why it could not be built.
[[nodiscard]] const std::expected<Tokenizer, std::string>& cl100k_base();

// The exact cl100k_base count of `text`, special tokens allowed. When the
// tokenizer cannot be built, a quarter of the byte length (remainder
// dropped), with one warning in the log. Never fails.
[[nodiscard]] std::uint64_t count_tokens(std::string_view text);
// The same with a given tokenizer (or the reason there is none).
[[nodiscard]] std::uint64_t count_tokens(std::string_view text,
                                         const std::expected<Tokenizer, std::string>& tokenizer);

}  // namespace vorl::core::tokens
