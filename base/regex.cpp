// PCRE2 behind Regex: one compiled code and match context shared read-only,
// match data made for each search or kept per thread, so that threads never
// share mutable state.
#include "base/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>

#include "base/utf8.hpp"

namespace vorl::base {

// Held by shared pointer in each match, so named lookups work even after the Regex is gone.
struct RegexMatch::Names {
  std::vector<std::pair<std::string, std::size_t>> entries;  // name, group
};

// Filled in by compile and const from then on, which is what lets copies of a Regex on several
// threads use it without a lock.
struct Regex::Impl {
  std::string pattern;
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  std::shared_ptr<const RegexMatch::Names> names;
  std::size_t capture_count = 0;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // Also runs when compile returns early with one or both pointers still null; the PCRE2 free
  // functions accept that.
  ~Impl() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

namespace {

std::string error_message(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  // Returns the text's length without the terminating zero, or a negative value for a code the
  // engine does not know.
  const int n = pcre2_get_error_message(code, buffer.data(), buffer.size());
  if (n < 0) return "unknown regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
}

// Running out of JIT stack is reported as a depth limit, since both mean that backtracking nested
// too deep. The start offset is passed through as the error's offset.
RegexError match_error(int code, std::size_t start) {
  RegexError::Kind kind = RegexError::Kind::Other;
  switch (code) {
    case PCRE2_ERROR_MATCHLIMIT: kind = RegexError::Kind::MatchLimit; break;
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT: kind = RegexError::Kind::DepthLimit; break;
    case PCRE2_ERROR_HEAPLIMIT: kind = RegexError::Kind::HeapLimit; break;
    default: break;
  }
  return {kind, error_message(code), start};
}

RegexError out_of_memory() {
  return {RegexError::Kind::Other, error_message(PCRE2_ERROR_NOMEMORY), 0};
}

// Tells errors in the replacement text from errors of the search itself. The codes are negative
// and run downwards, UTF8_ERR1 being -3 and UTF8_ERR21 -23, so the range test looks reversed. Bad
// UTF-8 can only mean the replacement here, because patterns are compiled with
// PCRE2_MATCH_INVALID_UTF, which tolerates it in the searched text.
bool is_replacement_error(int code) {
  switch (code) {
    case PCRE2_ERROR_BADREPLACEMENT:
    case PCRE2_ERROR_BADREPESCAPE:
    case PCRE2_ERROR_REPMISSINGBRACE:
    case PCRE2_ERROR_BADSUBSTITUTION:
    case PCRE2_ERROR_BADSUBSPATTERN:
    case PCRE2_ERROR_NOSUBSTRING:
    case PCRE2_ERROR_UNSET: return true;
    default: return code <= PCRE2_ERROR_UTF8_ERR1 && code >= PCRE2_ERROR_UTF8_ERR21;
  }
}

// JIT code needs a stack of its own; the default 32 KiB one is exhausted by
// ordinary patterns on long lines. A stack may serve one search at a time, so
// each thread gets its own, made on first use.
struct JitStack {
  // Starts at 32 KiB and may grow to 8 MiB. If creation fails the pointer is null, and the engine
  // falls back to its small built-in stack.
  pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
  JitStack() = default;
  JitStack(const JitStack&) = delete;
  JitStack& operator=(const JitStack&) = delete;
  ~JitStack() { pcre2_jit_stack_free(stack); }
};

// The engine calls this at the start of a JIT search, on the searching thread, so a Regex compiled
// on one thread still gets the right stack on another.
pcre2_jit_stack* thread_jit_stack(void*) {
  thread_local JitStack jit;
  return jit.stack;
}

// A default-constructed string_view has a null data pointer; the engine gets a real address with
// length zero instead.
PCRE2_SPTR subject_of(std::string_view text) {
  static constexpr char kEmpty[] = "";
  return reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : kEmpty);
}

std::shared_ptr<const RegexMatch::Names> read_names(const pcre2_code* code) {
  auto names = std::make_shared<RegexMatch::Names>();
  std::uint32_t count = 0;
  std::uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each entry is two bytes of group number, high byte first, then the zero-terminated name,
    // padded to entry_size. The bytes 0, 3, 'd', 'a', 'y', 0 give the name "day" for group 3.
    const PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entry_size;
    const std::size_t group = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    names->entries.emplace_back(reinterpret_cast<const char*>(entry + 2), group);
  }
  return names;
}

// The start of the character after the one at `pos`.
std::size_t next_char(std::string_view text, std::size_t pos) {
  // Bytes of the form 10xxxxxx continue a character and are skipped. In "é!" position 0 moves to
  // 2, as é takes two bytes.
  ++pos;
  while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

std::string_view RegexMatch::operator[](std::size_t group) const {
  // A group that is unset and one that does not exist both read as empty here; use group() to tell
  // an unset group from an empty match.
  return this->group(group).value_or(std::string_view());
}

std::optional<std::string_view> RegexMatch::group(std::size_t group) const {
  const auto s = span(group);
  if (!s) return std::nullopt;
  return text_.substr(s->begin, s->end - s->begin);
}

std::optional<std::string_view> RegexMatch::named(std::string_view name) const {
  if (!names_) return std::nullopt;
  // With (?J) a name may stand for several groups; the one that took part counts.
  for (const auto& [entry, index] : names_->entries) {
    if (entry != name) continue;
    // An unset group does not end the loop, as a later entry with the same name may have matched.
    if (auto text = group(index)) return text;
  }
  return std::nullopt;
}

std::optional<RegexSpan> RegexMatch::span(std::size_t group) const {
  if (group >= spans_.size()) return std::nullopt;
  return spans_[group];
}

Regex::Result<Regex> Regex::compile(std::string_view pattern, RegexLimits limits) {
  auto impl = std::make_shared<Impl>();
  impl->pattern = std::string(pattern);
  pcre2_compile_context* compile_context = pcre2_compile_context_create(nullptr);
  if (compile_context == nullptr) return std::unexpected(out_of_memory());
  pcre2_set_newline(compile_context, PCRE2_NEWLINE_LF);
  // ALT_CIRCUMFLEX lets (?m)^ match after a final line feed too; DOLLAR_ENDONLY
  // keeps a plain $ from matching before one.
  const std::uint32_t options =
      PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX;
  int code = 0;
  PCRE2_SIZE offset = 0;
  // On failure this sets the error code and the byte offset in the pattern where the engine
  // stopped.
  impl->code =
      pcre2_compile(subject_of(pattern), pattern.size(), options, &code, &offset, compile_context);
  pcre2_compile_context_free(compile_context);
  if (impl->code == nullptr) {
    return std::unexpected(RegexError{RegexError::Kind::Compile, error_message(code), offset});
  }
  // Without JIT support the interpreter runs the same pattern, only slower.
  const bool jit = pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE) == 0;

  impl->context = pcre2_match_context_create(nullptr);
  if (impl->context == nullptr) return std::unexpected(out_of_memory());
  // The limits count per engine search, so each step of a scan starts with a fresh allowance. They
  // must be set before the context is shared.
  pcre2_set_match_limit(impl->context, limits.match_limit);
  pcre2_set_depth_limit(impl->context, limits.depth_limit);
  pcre2_set_heap_limit(impl->context, limits.heap_limit_kib);
  // Registers the callback, not a stack: a fixed stack here would be shared by all threads that
  // use this Regex.
  if (jit) pcre2_jit_stack_assign(impl->context, thread_jit_stack, nullptr);

  std::uint32_t captures = 0;
  pcre2_pattern_info(impl->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  impl->capture_count = captures;
  impl->names = read_names(impl->code);
  return Regex(std::move(impl));
}

Regex::Result<std::optional<RegexMatch>> Regex::search(std::string_view text, std::size_t start,
                                                       std::uint32_t options) const {
  // A start equal to the size is still searched, since an empty match is possible at the very end.
  if (start > text.size()) return std::nullopt;
  const std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(impl_->code, nullptr));
  if (!data) return std::unexpected(match_error(PCRE2_ERROR_NOMEMORY, start));
  const int rc = pcre2_match(impl_->code, subject_of(text), text.size(), start, options, data.get(),
                             impl_->context);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) return std::unexpected(match_error(rc, start));
  // The offsets live in the match block freed on return; match_at copies them out first.
  return match_at(text, pcre2_get_ovector_pointer(data.get()));
}

Regex::Result<std::optional<RegexSpan>> Regex::find_span(std::string_view text,
                                                         std::size_t start) const {
  if (start > text.size()) return std::nullopt;
  // One offset pair is all a span needs whatever the pattern, so one block
  // per thread serves every pattern.
  thread_local const std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create(1, nullptr));
  if (!data) return std::unexpected(match_error(PCRE2_ERROR_NOMEMORY, start));
  // A pattern with groups makes this return 0, meaning that not all pairs fit. That still is a
  // match with the whole span filled in, so only negative values count as failures.
  const int rc = pcre2_match(impl_->code, subject_of(text), text.size(), start, 0, data.get(),
                             impl_->context);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) return std::unexpected(match_error(rc, start));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  return RegexSpan{ovector[0], ovector[1]};
}

RegexMatch Regex::match_at(std::string_view text, const std::size_t* ovector) const {
  // One more than the captures, for group 0. The offsets come in pairs, so group 3 is read from
  // ovector[6] and ovector[7].
  std::vector<std::optional<RegexSpan>> spans(impl_->capture_count + 1);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (ovector[2 * i] != PCRE2_UNSET) spans[i] = RegexSpan{ovector[2 * i], ovector[2 * i + 1]};
  }
  return RegexMatch(text, std::move(spans), impl_->names);
}

Regex::Result<std::optional<RegexMatch>> Regex::find(std::string_view text,
                                                     std::size_t start) const {
  return search(text, start, 0);
}

Regex::Result<std::optional<RegexMatch>> Regex::match(std::string_view text) const {
  // Anchoring at both ends makes the engine backtrack until a match fills the text: a|ab matches
  // all of "ab", although find would stop at "a".
  return search(text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

Regex::Result<bool> Regex::is_match(std::string_view text) const {
  auto found = find(text);
  if (!found) return std::unexpected(std::move(found.error()));
  return found->has_value();
}

Regex::Result<std::vector<RegexMatch>> Regex::find_all(std::string_view text) const {
  std::vector<RegexMatch> matches;
  auto scanned = for_each_ovector(text, [&](const std::size_t* ovector) {
    matches.push_back(match_at(text, ovector));
    return true;
  });
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  return matches;
}

// One match block serves every search of the walk.
Regex::Result<void> Regex::scan(std::string_view text, void* context,
                                bool (*visit)(void*, const std::size_t*)) const {
  const std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(impl_->code, nullptr));
  if (!data) return std::unexpected(match_error(PCRE2_ERROR_NOMEMORY, 0));
  // Each search overwrites these same offsets, so a visitor must copy what it wants to keep.
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  // With a* on "baa": the search at 0 gives the empty {0,0}; the anchored non-empty retry there
  // fails, so pos steps to 1; a free search gives {1,3}; the next, at 3, gives {3,3}; its retry
  // fails at the end of the text and the walk stops.
  std::size_t pos = 0;
  std::uint32_t options = 0;
  while (pos <= text.size()) {
    const int rc = pcre2_match(impl_->code, subject_of(text), text.size(), pos, options,
                               data.get(), impl_->context);
    if (rc == PCRE2_ERROR_NOMATCH) {
      // Only a retry after an empty match can fail without ending the walk:
      // step over one character and search freely again.
      if (options == 0 || pos >= text.size()) break;
      // A whole character is skipped, so that the next search never starts inside one.
      pos = next_char(text, pos);
      options = 0;
      continue;
    }
    if (rc < 0) return std::unexpected(match_error(rc, pos));
    // Stopping early counts as success, not as an error.
    if (!visit(context, ovector)) break;
    const std::size_t begin = ovector[0];
    pos = ovector[1];
    // After an empty match, first look for a non-empty one at the same place.
    options = begin == pos ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
  }
  return {};
}

Regex::Result<std::string> Regex::substitute(std::string_view text, std::string_view replacement,
                                             std::uint32_t options) const {
  // The first option makes a too small buffer report the size it needs; the second makes an unset
  // group insert nothing instead of failing.
  options |= PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
  std::string out(text.size() + replacement.size() + 64, '\0');
  // Goes in as the buffer size and comes back with one of three meanings: the result's length, the
  // size needed, or the offset of an error in the replacement.
  PCRE2_SIZE length = out.size();
  const auto run = [&] {
    return pcre2_substitute(impl_->code, subject_of(text), text.size(), 0, options, nullptr,
                            impl_->context, subject_of(replacement), replacement.size(),
                            reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
  };
  int rc = run();
  if (rc == PCRE2_ERROR_NOMEMORY) {
    // Replacing each x of "xxxx" by 100 characters starts with 4 + 100 + 64 = 168 bytes; the
    // result needs 401, so the second run gets exactly that.
    out.resize(length);  // the needed size, terminating zero included
    length = out.size();
    rc = run();
  }
  if (rc < 0) {
    if (is_replacement_error(rc)) {
      // The engine gives no offset for bad UTF-8 in the replacement.
      const std::size_t at = length == PCRE2_UNSET ? valid_utf8_prefix(replacement) : length;
      return std::unexpected(RegexError{RegexError::Kind::Replacement, error_message(rc), at});
    }
    return std::unexpected(match_error(rc, 0));
  }
  // Cuts off the unused rest of the buffer along with the terminating zero.
  out.resize(length);
  return out;
}

Regex::Result<std::string> Regex::replace(std::string_view text,
                                          std::string_view replacement) const {
  return substitute(text, replacement, 0);
}

Regex::Result<std::string> Regex::replace_all(std::string_view text,
                                              std::string_view replacement) const {
  return substitute(text, replacement, PCRE2_SUBSTITUTE_GLOBAL);
}

std::size_t Regex::capture_count() const { return impl_->capture_count; }

std::optional<std::size_t> Regex::group_index(std::string_view name) const {
  // When a name stands for several groups this returns the first entry in the table, whereas
  // RegexMatch::named picks the first that took part.
  for (const auto& [entry, index] : impl_->names->entries) {
    if (entry == name) return index;
  }
  return std::nullopt;
}

const std::string& Regex::pattern() const { return impl_->pattern; }

}  // namespace vorl::base
