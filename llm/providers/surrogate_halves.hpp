// The two UTF-16 halves of a character cut apart by a stream's chunking. A
// service that slices its text by UTF-16 units writes "\ud83d" at the end of
// one delta and "\ude00" at the start of the next, each escape alone; the
// strict JSON reader refuses a lone half, which would cost the whole delta.
// A stream payload's lone halves are therefore rewritten as marks the reader
// takes (a noncharacter, U+FDD0, and the half in four hex digits; a real
// U+FDD0 is marked as "fdd0" so it cannot pass for one), and each delta's text
// is then joined with the next of its kind. Files the program reads never go
// through this: they stay as strict as the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorl::llm::providers {

// The payload as the strict reader takes it: `storage` receives the rewritten
// text when the payload holds a lone half (or a U+FDD0); else the payload itself.
[[nodiscard]] std::string_view readable_payload(std::string_view payload, std::string& storage);

// `text` read from a marked payload with every mark turned into what it stands
// for: U+FDD0 for a marked U+FDD0, U+FFFD for a half. For texts that are not
// joined with the next (ids, names, messages).
[[nodiscard]] std::string without_marks(std::string_view text);

// Joins the deltas of one kind (text, thinking, one call's arguments): a high
// half that ends a delta waits for the low half that begins the next; a half
// that stays alone becomes U+FFFD.
class HalvesJoiner {
 public:
  // The delta's text ready to hand on; a high half at its end is held back.
  [[nodiscard]] std::string take(std::string_view delta);
  // The held half as U+FFFD, once no delta follows; empty when none is held.
  [[nodiscard]] std::string flush();
  [[nodiscard]] bool holds_half() const { return high_.has_value(); }

 private:
  std::optional<std::uint16_t> high_;
};

}  // namespace vorl::llm::providers
