// The long connection's frames: decoding a received binary message strictly,
// encoding a frame to send, and the response that acknowledges a data frame.
// Pure functions on values; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::app::feishu {

inline constexpr std::int32_t kControlMethod = 0;
inline constexpr std::int32_t kDataMethod = 1;

struct FrameHeader {
  std::string key{};    // UTF-8
  std::string value{};  // UTF-8
  bool operator==(const FrameHeader&) const = default;
};

// Owns its texts and bytes. The integers have no presence (absent is 0); the
// optional fields tell absent from empty.
struct Frame {
  std::uint64_t seq_id = 0;
  std::uint64_t log_id = 0;
  std::int32_t service = 0;
  std::int32_t method = 0;  // kControlMethod, kDataMethod or unknown
  std::vector<FrameHeader> headers{};            // in the order received
  std::optional<std::string> payload_encoding{};  // UTF-8
  std::optional<std::string> payload_type{};      // UTF-8
  std::optional<std::string> payload{};           // bytes
  std::optional<std::string> log_id_new{};        // UTF-8
  bool operator==(const Frame&) const = default;
};

struct DecodeError {
  // The cause with the message and field where it was met:
  // "Frame.headers[1].key: wire type 0, expected 2".
  std::string text;
};

struct EncodeError {
  std::size_t required = 0;
  std::size_t remaining = 0;
  [[nodiscard]] std::string text() const;
};

// One binary message (zero bytes included) into a frame. Malformed input (bad
// varints, lengths past the end, a known field with the wrong wire type,
// field number 0, a bad group, text fields that are not UTF-8) refuses the
// whole message. Unknown fields are skipped and not kept.
[[nodiscard]] std::expected<Frame, DecodeError> decode_frame(std::string_view bytes);

// Appends the frame to `out`, fields in ascending order, when its encoding
// takes at most `room` bytes; otherwise writes nothing.
[[nodiscard]] std::expected<void, EncodeError> encode_frame(const Frame& frame, std::string& out,
                                                            std::size_t room);
// The same with the room a growable buffer has left.
[[nodiscard]] std::expected<void, EncodeError> encode_frame(const Frame& frame, std::string& out);

// The answer to `received`: its ids, method, service and log_id_new, its
// headers less "sum" and "seq", and the acknowledgement
// {"code":<status>,"data":null,"headers":{}} as payload.
[[nodiscard]] Frame build_response_frame(const Frame& received, std::int32_t status);

}  // namespace vorl::app::feishu
