// The tokenizer: special tokens are cut out first, the text between them is
// split with the encoding's pattern, and each piece is merged by rank.
#include "core/tokens/tokenizer.hpp"

#include <atomic>
#include <vector>

#include "base/log.hpp"
#include "base/regex.hpp"
#include "base/utf8.hpp"
#include "core/tokens/internal/hand_split.hpp"
#include "core/tokens/internal/bpe_merge.hpp"
#include "core/tokens/internal/encoding_data.hpp"
#include "core/tokens/internal/split_pattern.hpp"

// Defined by the embedded cl100k_base data (third_party/tokenizer_ranks.cmake).
extern "C" const char vorl_cl100k_base_data[];
extern "C" const char vorl_cl100k_base_data_end[];

namespace vorl::core::tokens {
namespace {

constexpr std::string_view kLogTarget = "vorl_ai_core::session::compaction";

struct SpecialMatch {
  std::size_t at = std::string_view::npos;
  std::size_t length = 0;
};

// The leftmost special token at or after `from` (the longest of those that
// start there). `next` holds each token's next occurrence found so far and
// is brought forward only when the search has passed it.
SpecialMatch next_special(std::string_view text, std::size_t from,
                          const std::vector<std::string>& specials,
                          std::vector<std::size_t>& next) {
  SpecialMatch best;
  for (std::size_t i = 0; i < specials.size(); ++i) {
    if (next[i] < from) next[i] = text.find(specials[i], from);
    const std::size_t at = next[i];
    if (at < best.at || (at == best.at && at != std::string_view::npos &&
                         specials[i].size() > best.length)) {
      best = {at, specials[i].size()};
    }
  }
  return best;
}

void warn_split_stopped(const std::string& reason, std::size_t rest) {
  base::log::get(kLogTarget)->warn("[Compaction] Token split stopped early ({}); the rest of "
                                   "{} bytes is merged as one piece",
                                   reason, rest);
}

}  // namespace

struct Tokenizer::Impl {
  base::Regex split;
  bool split_by_hand = false;  // the pattern is the one hand_piece_end knows
  internal::BpeRanks ranks;
  std::vector<std::string> specials;  // none empty
};

std::expected<Tokenizer, std::string> Tokenizer::from_data(std::string_view json) {
  auto data = internal::read_encoding_data(json);
  if (!data) return std::unexpected(std::move(data.error()));
  auto split = base::Regex::compile(internal::with_unicode_white_space(data->pattern));
  if (!split) return std::unexpected("bad split pattern: " + split.error().message);
  std::erase_if(data->special_tokens, [](const std::string& s) { return s.empty(); });
  const bool by_hand = data->pattern == internal::kHandSplitPattern;
  return Tokenizer(std::make_shared<const Impl>(
      Impl{std::move(*split), by_hand, std::move(data->ranks), std::move(data->special_tokens)}));
}

std::uint64_t Tokenizer::count(std::string_view text) const {
  if (!base::is_valid_utf8(text)) return count(base::to_valid_utf8(text));
  const auto& specials = impl_->specials;
  std::vector<std::size_t> next;
  next.reserve(specials.size());
  for (const std::string& special : specials) next.push_back(text.find(special));
  std::uint64_t total = 0;
  std::size_t pos = 0;
  for (;;) {
    const SpecialMatch special = next_special(text, pos, specials, next);
    if (special.at == std::string_view::npos) break;
    total += count_ordinary(text.substr(pos, special.at - pos)) + 1;
    pos = special.at + special.length;
  }
  return total + count_ordinary(text.substr(pos));
}

std::uint64_t Tokenizer::count_ordinary(std::string_view text) const {
  return impl_->split_by_hand ? count_split_by_hand(text) : count_split_by_pattern(text);
}

std::uint64_t Tokenizer::count_split_by_pattern(std::string_view text) const {
  std::uint64_t total = 0;
  std::size_t covered = 0;
  const auto add_piece = [&](std::size_t begin, std::size_t end) {
    total += internal::count_piece_tokens(text.substr(begin, end - begin), impl_->ranks);
  };
  auto scanned = impl_->split.for_each_match(text, [&](base::RegexSpan span) {
    // The pattern covers every character; a gap could only be left by the
    // engine, and its bytes still count.
    if (span.begin > covered) add_piece(covered, span.begin);
    add_piece(span.begin, span.end);
    covered = span.end;
    return true;
  });
  if (!scanned) warn_split_stopped(scanned.error().message, text.size() - covered);
  if (covered < text.size()) add_piece(covered, text.size());
  return total;
}

std::uint64_t Tokenizer::count_split_by_hand(std::string_view text) const {
  std::uint64_t total = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = piece_end(text, pos);
    total += internal::count_piece_tokens(text.substr(pos, end - pos), impl_->ranks);
    pos = end;
  }
  return total;
}

// As the pattern's walk would split: a gap the engine leaves is a piece of
// its own, and the rest is one piece once the engine gives up.
std::size_t Tokenizer::piece_end(std::string_view text, std::size_t pos) const {
  if (const std::optional<std::size_t> end = internal::hand_piece_end(text, pos)) return *end;
  const auto found = impl_->split.find_span(text, pos);
  if (!found) {
    warn_split_stopped(found.error().message, text.size() - pos);
    return text.size();
  }
  if (!*found || (*found)->end <= pos) return text.size();
  return (*found)->begin > pos ? (*found)->begin : (*found)->end;
}

const std::expected<Tokenizer, std::string>& cl100k_base() {
  static const std::expected<Tokenizer, std::string> tokenizer = Tokenizer::from_data(
      std::string_view(vorl_cl100k_base_data,
                       static_cast<std::size_t>(vorl_cl100k_base_data_end - vorl_cl100k_base_data)));
  return tokenizer;
}

std::uint64_t count_tokens(std::string_view text) { return count_tokens(text, cl100k_base()); }

std::uint64_t count_tokens(std::string_view text,
                           const std::expected<Tokenizer, std::string>& tokenizer) {
  if (tokenizer) return tokenizer->count(text);
  // One warning is enough: the context size counts every entry of a path.
  static std::atomic<bool> warned = false;
  if (!warned.exchange(true)) {
    base::log::get(kLogTarget)->warn(
        "[Compaction] Failed to get the cl100k_base encoder: {}; falling back to length / 4",
        tokenizer.error());
  }
  return text.size() / 4;
}

}  // namespace vorl::core::tokens
