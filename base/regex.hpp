// Regular expressions over UTF-8 text (PCRE2 with UTF and Unicode classes):
// compile once, then search from any number of threads with bounded effort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorl::base {

struct RegexError {
  enum class Kind {
    Compile,      // the pattern is not valid
    MatchLimit,   // the search gave up: too many steps
    DepthLimit,   // the search gave up: backtracking nested too deep
    HeapLimit,    // the search gave up: too much backtracking memory
    Replacement,  // the replacement text is not valid
    Other,
  };
  Kind kind = Kind::Other;
  std::string message;     // the engine's own message
  std::size_t offset = 0;  // bytes into the pattern or replacement; for a
                           // search that failed, where that search began

  [[nodiscard]] bool is_limit() const {
    return kind == Kind::MatchLimit || kind == Kind::DepthLimit || kind == Kind::HeapLimit;
  }
};

// Bounds on one search so that no pattern can run away on a large input.
struct RegexLimits {
  std::uint32_t match_limit = 10'000'000;
  std::uint32_t depth_limit = 1'000'000;
  std::uint32_t heap_limit_kib = 64 * 1024;
};

struct RegexSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const RegexSpan&, const RegexSpan&) = default;
};

// One match: the spans of its groups in the searched text. The text is not
// copied, so it must outlive the match.
class RegexMatch {
 public:
  struct Names;

  // Group 0 is the whole match. A group that did not take part reads empty.
  [[nodiscard]] std::string_view operator[](std::size_t group) const;
  [[nodiscard]] std::optional<std::string_view> group(std::size_t group) const;
  [[nodiscard]] std::optional<std::string_view> named(std::string_view name) const;
  [[nodiscard]] std::optional<RegexSpan> span(std::size_t group = 0) const;
  // Groups including group 0.
  [[nodiscard]] std::size_t size() const { return spans_.size(); }

  RegexMatch(std::string_view text, std::vector<std::optional<RegexSpan>> spans,
             std::shared_ptr<const Names> names)
      : text_(text), spans_(std::move(spans)), names_(std::move(names)) {}

 private:
  std::string_view text_;
  std::vector<std::optional<RegexSpan>> spans_;
  std::shared_ptr<const Names> names_;
};

// A compiled pattern. Copies share it; every operation is const and safe to
// call from several threads at once. `.` stops at a line feed only, `$`
// without (?m) matches at the very end only, and bytes that are not valid
// UTF-8 in a searched text never match anything.
class Regex {
 public:
  template <typename T>
  using Result = std::expected<T, RegexError>;

  [[nodiscard]] static Result<Regex> compile(std::string_view pattern, RegexLimits limits = {});

  // The leftmost match at or after byte `start`.
  [[nodiscard]] Result<std::optional<RegexMatch>> find(std::string_view text,
                                                       std::size_t start = 0) const;
  // The span of the leftmost match at or after byte `start`, without a match
  // record: for hot loops that take one match at a time.
  [[nodiscard]] Result<std::optional<RegexSpan>> find_span(std::string_view text,
                                                           std::size_t start) const;
  // A match of the whole text.
  [[nodiscard]] Result<std::optional<RegexMatch>> match(std::string_view text) const;
  [[nodiscard]] Result<bool> is_match(std::string_view text) const;
  // Successive non-overlapping matches, left to right.
  [[nodiscard]] Result<std::vector<RegexMatch>> find_all(std::string_view text) const;
  // The same matches as find_all, handed to `visit(RegexSpan)` as whole-match
  // spans without building match records, for hot loops over large texts.
  // `visit` returns false to stop early.
  template <typename Visit>
  [[nodiscard]] Result<void> for_each_match(std::string_view text, Visit&& visit) const {
    return for_each_ovector(text, [&](const std::size_t* ovector) {
      return static_cast<bool>(visit(RegexSpan{ovector[0], ovector[1]}));
    });
  }

  // The replacement may name groups as $1, ${1}, $name or ${name}; $$ is a
  // dollar sign; a group that did not take part inserts nothing.
  [[nodiscard]] Result<std::string> replace(std::string_view text,
                                            std::string_view replacement) const;
  [[nodiscard]] Result<std::string> replace_all(std::string_view text,
                                                std::string_view replacement) const;

  [[nodiscard]] std::size_t capture_count() const;
  [[nodiscard]] std::optional<std::size_t> group_index(std::string_view name) const;
  [[nodiscard]] const std::string& pattern() const;

 private:
  struct Impl;
  explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  [[nodiscard]] Result<std::optional<RegexMatch>> search(std::string_view text, std::size_t start,
                                                         std::uint32_t options) const;
  // The walk behind find_all and for_each_match: successive matches, each
  // handed over as the engine's offset pairs (group 0 first).
  [[nodiscard]] Result<void> scan(std::string_view text, void* context,
                                  bool (*visit)(void*, const std::size_t* ovector)) const;
  template <typename Visit>
  [[nodiscard]] Result<void> for_each_ovector(std::string_view text, Visit&& visit) const {
    void* target = const_cast<void*>(static_cast<const void*>(std::addressof(visit)));
    return scan(text, target, [](void* context, const std::size_t* ovector) {
      return static_cast<bool>((*static_cast<std::remove_reference_t<Visit>*>(context))(ovector));
    });
  }
  [[nodiscard]] RegexMatch match_at(std::string_view text, const std::size_t* ovector) const;
  [[nodiscard]] Result<std::string> substitute(std::string_view text, std::string_view replacement,
                                               std::uint32_t options) const;

  std::shared_ptr<const Impl> impl_;
};

}  // namespace vorl::base
