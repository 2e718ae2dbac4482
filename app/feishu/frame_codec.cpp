// The frame codec on the generated protobuf messages: the strict scan first,
// then libprotobuf's parser; libprotobuf's serializer for encoding.
#include "app/feishu/frame_codec.hpp"

#include <fmt/format.h>

#include <climits>

#include "app/feishu/frame.pb.h"
#include "app/feishu/internal/frame_scan.hpp"

namespace vorl::app::feishu {

namespace {

// The generated getter returns an empty string for an absent field too, so the presence flag has
// to decide. Without it a field sent empty and a field not sent would both come out as "".
std::optional<std::string> optional_field(bool present, const std::string& value) {
  if (!present) return std::nullopt;
  return value;
}

Frame from_message(const pb::Frame& message) {
  Frame frame{
      .seq_id = message.seq_id(),
      .log_id = message.log_id(),
      .service = message.service(),
      .method = message.method(),
      .payload_encoding = optional_field(message.has_payload_encoding(), message.payload_encoding()),
      .payload_type = optional_field(message.has_payload_type(), message.payload_type()),
      .payload = optional_field(message.has_payload(), message.payload()),
      .log_id_new = optional_field(message.has_log_id_new(), message.log_id_new()),
  };
  frame.headers.reserve(static_cast<std::size_t>(message.headers_size()));
  for (const pb::Header& header : message.headers())
    frame.headers.push_back(FrameHeader{header.key(), header.value()});
  return frame;
}

// The reverse of from_message. The four integers are set unconditionally because they have no
// presence: a zero takes no bytes in the encoding, so an empty Frame encodes to nothing.
pb::Frame to_message(const Frame& frame) {
  pb::Frame message;
  message.set_seq_id(frame.seq_id);
  message.set_log_id(frame.log_id);
  message.set_service(frame.service);
  message.set_method(frame.method);
  for (const FrameHeader& header : frame.headers) {
    pb::Header* added = message.add_headers();
    added->set_key(header.key);
    added->set_value(header.value);
  }
  // Calling a setter marks the field present even for an empty string, so a disengaged optional
  // must skip it. A log_id_new of "" is written as 4A 00, an absent one not at all.
  if (frame.payload_encoding) message.set_payload_encoding(*frame.payload_encoding);
  if (frame.payload_type) message.set_payload_type(*frame.payload_type);
  if (frame.payload) message.set_payload(*frame.payload);
  if (frame.log_id_new) message.set_log_id_new(*frame.log_id_new);
  return message;
}

// The doubled braces are fmt's escape for literal ones; status 200 gives a text of 37 bytes.
std::string acknowledgement(std::int32_t status) {
  return fmt::format(R"({{"code":{},"data":null,"headers":{{}}}})", status);
}

}  // namespace

std::string EncodeError::text() const {
  return fmt::format("frame needs {} bytes, the buffer has room for {}", required, remaining);
}

std::expected<Frame, DecodeError> decode_frame(std::string_view bytes) {
  // The strict scan runs before the parser because it supplies the error text that names the
  // field; the parser only reports success or failure.
  if (auto refused = internal::scan_frame(bytes)) return std::unexpected(DecodeError{std::move(*refused)});
  pb::Frame message;
  if (!message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
    return std::unexpected(DecodeError{"Frame: malformed message"});
  // Unknown fields must never come back when the frame is answered.
  message.DiscardUnknownFields();
  return from_message(message);
}

std::expected<void, EncodeError> encode_frame(const Frame& frame, std::string& out,
                                              std::size_t room) {
  const pb::Frame message = to_message(frame);
  const std::size_t required = message.ByteSizeLong();
  // SerializeToArray takes its size as an int, so a frame above INT_MAX is refused even when the
  // room would allow it.
  if (required > room || required > static_cast<std::size_t>(INT_MAX))
    return std::unexpected(EncodeError{required, room});
  // The frame is appended, so the old length is both the place to write and the length to restore
  // if serializing fails.
  const std::size_t start = out.size();
  out.resize(start + required);
  if (!message.SerializeToArray(out.data() + start, static_cast<int>(required))) {
    out.resize(start);
    return std::unexpected(EncodeError{required, room});
  }
  return {};
}

std::expected<void, EncodeError> encode_frame(const Frame& frame, std::string& out) {
  // The room is what the string could still grow by, not its current capacity.
  return encode_frame(frame, out, out.max_size() - out.size());
}

Frame build_response_frame(const Frame& received, std::int32_t status) {
  // payload_encoding and payload_type stay unset, since the acknowledgement replaces the payload
  // they described.
  Frame response{
      .seq_id = received.seq_id,
      .log_id = received.log_id,
      .service = received.service,
      .method = received.method,
      .payload = acknowledgement(status),
      .log_id_new = received.log_id_new,
  };
  // The comparison is exact and case-sensitive: "Sum" and "sums" are copied, "sum" and "seq" are
  // not. The remaining headers keep their order.
  for (const FrameHeader& header : received.headers)
    if (header.key != "sum" && header.key != "seq") response.headers.push_back(header);
  return response;
}

}  // namespace vorl::app::feishu
