// Incremental UTF-8 decoding and line splitting of an event-stream body.
#include "llm/providers/sse_lines.hpp"

#include "base/utf8.hpp"

namespace vorl::llm::providers {
namespace {

std::size_t expected_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// True when `rest` (which does not start with a valid character) is the
// beginning of one that more bytes could still complete.
bool is_cut_off_character(std::string_view rest) {
  std::size_t need = expected_length(static_cast<unsigned char>(rest.front()));
  return need > rest.size() && base::decode_char(rest).length == rest.size();
}

}  // namespace

SseLineReader::Decoded SseLineReader::feed(std::string_view chunk) {
  decoded_.clear();
  std::string joined;
  std::string_view in = chunk;
  if (!pending_.empty()) {
    joined = std::move(pending_);
    joined += chunk;
    in = joined;
    pending_.clear();
  }
  bool partial = false;
  while (!in.empty()) {
    std::size_t valid = base::valid_utf8_prefix(in);
    decoded_.append(in.substr(0, valid));
    in.remove_prefix(valid);
    if (in.empty()) break;
    partial = true;
    if (is_cut_off_character(in)) {
      pending_.assign(in);
      break;
    }
    in.remove_prefix(1);
  }
  if (!decoded_.empty()) transcript_.push_back(decoded_);
  // Drop handed-out lines only once they are at least half of the buffer, so
  // each byte is moved a bounded number of times.
  if (line_start_ > 0 && line_start_ * 2 >= lines_.size()) {
    lines_.erase(0, line_start_);
    scan_from_ -= line_start_;
    line_start_ = 0;
  }
  lines_ += decoded_;
  return {decoded_, partial};
}

std::optional<std::string_view> SseLineReader::next_line() {
  std::size_t end = lines_.find('\n', scan_from_);
  if (end == std::string::npos) {
    scan_from_ = lines_.size();
    return std::nullopt;
  }
  std::string_view line(lines_.data() + line_start_, end - line_start_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line_start_ = end + 1;
  scan_from_ = line_start_;
  return line;
}

std::string SseLineReader::transcript() const {
  std::string text;
  for (const std::string& piece : transcript_) text += piece;
  return text;
}

std::optional<std::string_view> sse_data_payload(std::string_view line) {
  if (line.size() < 5 || !line.starts_with("data:")) return std::nullopt;
  line.remove_prefix(line.starts_with("data: ") ? 6 : 5);
  return line;
}

std::optional<SsePayload> SseDataJoiner::take(std::string_view line) {
  auto payload = sse_data_payload(line);
  if (!payload) {
    if (line.starts_with(':')) return std::nullopt;
    return hand_out();
  }
  if (lines_ == 0) {
    scan(*payload);
    if (depth_ == 0 && !in_string_) return SsePayload{*payload, 1};
    joined_.assign(*payload);
    lines_ = 1;
    return std::nullopt;
  }
  joined_ += '\n';
  joined_ += *payload;
  ++lines_;
  scan("\n");
  scan(*payload);
  if (depth_ == 0 && !in_string_) return hand_out();
  return std::nullopt;
}

std::optional<SsePayload> SseDataJoiner::flush() { return hand_out(); }

std::optional<SsePayload> SseDataJoiner::hand_out() {
  const std::size_t lines = lines_;
  lines_ = 0;
  depth_ = 0;
  in_string_ = false;
  escaped_ = false;
  if (lines == 0) return std::nullopt;
  out_.swap(joined_);
  joined_.clear();
  return SsePayload{out_, lines};
}

// Brackets inside strings do not count; a closing one with none open ends
// the payload as a whole one would.
void SseDataJoiner::scan(std::string_view text) {
  for (const char c : text) {
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
    } else if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if ((c == '}' || c == ']') && depth_ > 0) {
      --depth_;
    }
  }
}

}  // namespace vorl::llm::providers
