// Log forms of ids, optional texts and durations.
#include "base/log_forms.hpp"

#include <fmt/format.h>

#include "base/json/error.hpp"
#include "base/utf8.hpp"

namespace vorl::base {

std::string_view short_text(std::string_view text, std::size_t bytes) {
  return truncate_utf8(text, bytes);
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  json::append_debug_quoted(out, text);
  return out;
}

// A present but empty text gives Some("") and so stays distinct from None.
std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

namespace {

// `whole`, then the fraction `part` / `unit` without its trailing zeros.
std::string decimal(std::uint64_t whole, std::uint64_t part, std::uint64_t unit, std::string_view suffix) {
  std::string text = fmt::format("{}", whole);
  if (part != 0) {
    // The width is the number of zeros in the unit: 3.05 s has the part 50'000'000, padded to nine
    // digits as "050000000" and cut to "05". Since part is not zero, a digit is always left.
    std::string digits = fmt::format("{:0{}}", part, fmt::format("{}", unit).size() - 1);
    while (digits.ends_with('0')) digits.pop_back();
    text += '.';
    text += digits;
  }
  text += suffix;
  return text;
}

}  // namespace

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
  // Clamped before the cast, as a negative count would turn into a huge unsigned one.
  const auto nanos = static_cast<std::uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count());
  // Division and remainder keep every nanosecond, so nothing is rounded up: 999'999 ns stays
  // "999.999µs".
  if (nanos >= 1'000'000'000) return decimal(nanos / 1'000'000'000, nanos % 1'000'000'000, 1'000'000'000, "s");
  if (nanos >= 1'000'000) return decimal(nanos / 1'000'000, nanos % 1'000'000, 1'000'000, "ms");
  if (nanos >= 1'000) return decimal(nanos / 1'000, nanos % 1'000, 1'000, "µs");
  return fmt::format("{}ns", nanos);
}

std::string debug_quoted_list(std::span<const std::string> texts) {
  std::string out = "[";
  for (const std::string& text : texts) {
    // Longer than the opening bracket means a text is already in; an empty span gives "[]".
    if (out.size() > 1) out += ", ";
    json::append_debug_quoted(out, text);
  }
  return out + "]";
}

}  // namespace vorl::base
