// Joining the pieces of a streamed text whose characters may be cut between
// their two UTF-16 halves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorl::llm::providers {

// HalvesJoiner
//
// Joins the pieces of one text of a reply (its text, its thinking, one call's
// arguments) as a stream's reader reads them (base::json::Reader::read_piece
// with lone halves let through): a service that slices its text by UTF-16
// units may end one piece with the high half of a character and begin the
// next with the low half, and the reader keeps each such half as it came.
//
//   HalvesJoiner halves;
//   for (each piece of the text, in order)
//     hand_on(halves.take(piece));  // whole characters only
//   hand_on(halves.flush());        // once no piece follows
//
// `take` answers the piece ready to hand on: a high half that ends it is held
// back, to be joined with a low half that begins the next non-empty piece;
// every other half becomes U+FFFD. `flush` answers the half still held as
// U+FFFD (empty when none is), and the joiner is then as new. What the pieces
// hold apart from halves passes unchanged.
class HalvesJoiner {
 public:
  [[nodiscard]] std::string take(std::string_view piece);
  [[nodiscard]] std::string flush();
  // A high half waits for the next piece.
  [[nodiscard]] bool holds_half() const { return high_.has_value(); }

 private:
  std::optional<std::uint32_t> high_;
};

}  // namespace vorl::llm::providers
