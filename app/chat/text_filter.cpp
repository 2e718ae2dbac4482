// The control filter works on bytes: in UTF-8 the C1 controls are exactly the
// pairs C2 80–C2 9F, and 0xC2 never occurs inside another character.
#include "app/chat/text_filter.hpp"

namespace vorl::app::chat {
namespace {

bool is_dropped_ascii(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
}

// The length of the control at `at`: 1 or 2 bytes, 0 when none starts there.
std::size_t control_at(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (is_dropped_ascii(byte)) return 1;
  if (byte == 0xC2 && at + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[at + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

}  // namespace

std::string drop_control_characters(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && control_at(text, at) == 0) ++at;
  if (at == text.size()) return std::string(text);
  std::string kept(text.substr(0, at));
  while (at < text.size()) {
    const std::size_t control = control_at(text, at);
    if (control == 0) kept.push_back(text[at++]);
    else at += control;
  }
  return kept;
}

}  // namespace vorl::app::chat
