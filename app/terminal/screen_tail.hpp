// What is left of output that came faster than the terminal could show it,
// once the program printing it has been interrupted or the page has fallen
// behind: the lines the screen still shows at the end.
#pragma once

#include <cstddef>
#include <string_view>

#include "app/terminal/sequence_scanner.hpp"

namespace vorl::app::terminal {

// The end of `text` that holds at most `lines` line feeds and `bytes` bytes,
// starting where a line starts (or, when one line is longer than `bytes`,
// where a character starts), and never inside an escape sequence: `text`
// is taken to begin between sequences. Text with fewer comes back whole.
[[nodiscard]] std::string_view screen_tail(std::string_view text, std::size_t lines, std::size_t bytes);

// Where the last `rows` rows of `text` begin, the last of them the cursor's
// (empty after a line feed): after a line feed, or 0 when it has no more.
[[nodiscard]] std::size_t rows_start(std::string_view text, std::size_t rows);

// The first offset from `from` on where a character starts outside every
// sequence; `scanner`, standing where `text` begins, is taken there.
[[nodiscard]] std::size_t clean_start(SequenceScanner& scanner, std::string_view text, std::size_t from);

}  // namespace vorl::app::terminal
