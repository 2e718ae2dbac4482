/*
 * Checks the frame codec against hand-written wire bytes, in both directions. Accepted messages
 * are decoded, compared as Frame values and encoded again, while malformed ones must fail with an
 * exact error text. The remaining tests cover absent values, the room limit of encoding and the
 * response frame. Small helpers build byte strings, print them as hex so that a mismatch is
 * readable, and encode with a check for success.
 */
#include "app/feishu/frame_codec.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace vorl::app::feishu {
namespace {

// Takes ints so that hex literals above 0x7F and character literals can stand in one list, and
// zero bytes count like others.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The loop variable is unsigned so that a byte such as 0xFF prints as FF and not as a negative
// number.
std::string hex(std::string_view data) {
  std::string out;
  for (unsigned char c : data) out += fmt::format("{:02X} ", c);
  return out;
}

// For frames that must fit: a refusal is recorded as a test failure and whatever is in the buffer,
// here nothing, is returned.
std::string encoded(const Frame& frame) {
  std::string out;
  auto written = encode_frame(frame, out);
  EXPECT_TRUE(written) << written.error().text();
  return out;
}

// wire and canonical differ where the input has fields out of order, repeated, unknown or with
// surplus bits.
struct DecodeCase {
  std::string name;
  std::string wire;
  Frame frame;
  std::string canonical;  // what encoding the decoded frame writes
};

// Each case is checked twice: the decoded value, then the bytes that value encodes to.
TEST(FrameCodec, DecodesAndWritesBackInAscendingOrder) {
  // A field key is the field number shifted left by three plus the wire type, so 0x42 is field 8,
  // length-delimited, and 0x2A is field 5. In the method case the varint 81 80 80 80 10 is 2^32 +
  // 1, of which an int32 keeps 1. Service -1 takes ten bytes because a negative int32 is
  // sign-extended to 64 bits before it is written as a varint.
  const std::vector<DecodeCase> cases = {
      {"empty message", "", Frame{}, ""},
      {"fields 8, 5, 1",
       bytes({0x42, 0x02, 'h', 'i', 0x2A, 0x06, 0x0A, 0x01, 'k', 0x12, 0x01, 'v', 0x08, 0x07}),
       Frame{.seq_id = 7, .headers = {{"k", "v"}}, .payload = "hi"},
       bytes({0x08, 0x07, 0x2A, 0x06, 0x0A, 0x01, 'k', 0x12, 0x01, 'v', 0x42, 0x02, 'h', 'i'})},
      {"a second payload replaces the first", bytes({0x42, 0x01, 'a', 0x42, 0x01, 'b'}),
       Frame{.payload = "b"}, bytes({0x42, 0x01, 'b'})},
      {"two headers in arrival order",
       bytes({0x2A, 0x03, 0x0A, 0x01, 'b', 0x2A, 0x03, 0x12, 0x01, 'a'}),
       Frame{.headers = {{"b", ""}, {"", "a"}}},
       bytes({0x2A, 0x03, 0x0A, 0x01, 'b', 0x2A, 0x03, 0x12, 0x01, 'a'})},
      {"unknown fields and a group are skipped",
       bytes({0x50, 0x05,                                            // 10, varint
              0x51, 1, 2, 3, 4, 5, 6, 7, 8,                          // 10, fixed64
              0x52, 0x02, 'x', 'y',                                  // 10, length-delimited
              0x55, 1, 2, 3, 4,                                      // 10, fixed32
              0x5B, 0x08, 0x01, 0x5B, 0x5C, 0x12, 0x00, 0x5C,        // group 11, nested
              0x2A, 0x05, 0x0A, 0x01, 't', 0x50, 0x01,               // header with field 10
              0x20, 0x01}),
       Frame{.method = 1, .headers = {{"t", ""}}}, bytes({0x20, 0x01, 0x2A, 0x03, 0x0A, 0x01, 't'})},
      {"method 4294967297 keeps its low 32 bits", bytes({0x20, 0x81, 0x80, 0x80, 0x80, 0x10}),
       Frame{.method = 1}, bytes({0x20, 0x01})},
      {"service -1 as ten bytes",
       bytes({0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       Frame{.service = -1},
       bytes({0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"present empty texts and a binary payload",
       bytes({0x4A, 0x00, 0x42, 0x01, 0xFF, 0x3A, 0x00, 0x32, 0x00, 0x10, 0x02}),
       Frame{.log_id = 2, .payload_encoding = "", .payload_type = "", .payload = "\xFF", .log_id_new = ""},
       bytes({0x10, 0x02, 0x32, 0x00, 0x3A, 0x00, 0x42, 0x01, 0xFF, 0x4A, 0x00})},
  };
  for (const DecodeCase& c : cases) {
    auto frame = decode_frame(c.wire);
    ASSERT_TRUE(frame) << c.name << ": " << frame.error().text;
    EXPECT_EQ(*frame, c.frame) << c.name;
    // Comparing hex text instead of raw strings keeps binary bytes legible in a failure message.
    EXPECT_EQ(hex(encoded(*frame)), hex(c.canonical)) << c.name;
  }
}

// The texts are compared in full, so a change to the wording or to the field path in the scan's
// errors has to be made here too.
TEST(FrameCodec, RefusesMalformedMessagesWhole) {
  // The second case shows how the path is built: method and an empty payload are fine, 2A 00 is an
  // empty header with index 0, and 2A 02 08 01 is header 1, whose byte 08 announces field 1 with
  // wire type 0 where a text needs 2. The valid fields before it do not save the message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {bytes({0x0A, 0x01, 0x00}), "Frame.seq_id: wire type 2, expected 0"},
      {bytes({0x20, 0x01, 0x42, 0x00, 0x2A, 0x00, 0x2A, 0x02, 0x08, 0x01}),
       "Frame.headers[1].key: wire type 0, expected 2"},
      {bytes({0x45, 0x00, 0x00, 0x00, 0x00}), "Frame.payload: wire type 5, expected 2"},
      {bytes({0x00}), "Frame: field number 0"},
      {bytes({0x2A, 0x02, 0x02, 0x00}), "Frame.headers[0]: field number 0"},
      {bytes({0x80}), "Frame: truncated or over-long field key"},
      {bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       "Frame.seq_id: truncated or over-long varint"},
      {bytes({0x08, 0x80}), "Frame.seq_id: truncated or over-long varint"},
      {bytes({0x42, 0x03, 'a', 'b'}), "Frame.payload: length 3 runs past the end (2 bytes left)"},
      {bytes({0x2A, 0x03, 0x0A, 0x02, 'a', 'b'}),
       "Frame.headers[0].key: length 2 runs past the end (1 bytes left)"},
      {bytes({0x2A, 0x03, 0x0A, 0x01, 0xFF}), "Frame.headers[0].key: invalid UTF-8"},
      {bytes({0x3A, 0x01, 0xC3}), "Frame.payload_type: invalid UTF-8"},
      {bytes({0x55, 0x01, 0x02}), "Frame field 10: truncated fixed32"},
      {bytes({0x56}), "Frame field 10: invalid wire type 6"},
      {bytes({0x5C}), "Frame field 11: end of a group that was not started"},
      {bytes({0x5B, 0x08, 0x01}), "Frame field 11: group without its end"},
      {bytes({0x5B, 0x64}), "Frame field 11: group ended by field 12"},
  };
  for (const auto& [wire, error] : cases) {
    auto frame = decode_frame(wire);
    ASSERT_FALSE(frame) << hex(wire);
    EXPECT_EQ(frame.error().text, error) << hex(wire);
  }
}

// An element of a repeated field is written even when both its texts are empty, because its
// existence is itself information: 2A 00 is one header of length zero.
TEST(FrameCodec, EncodingLeavesOutWhatHasNoValue) {
  EXPECT_EQ(encoded(Frame{}), "");
  EXPECT_EQ(hex(encoded(Frame{.headers = {{}}})), hex(bytes({0x2A, 0x00})));
  EXPECT_EQ(hex(encoded(Frame{.log_id_new = ""})), hex(bytes({0x4A, 0x00})));
}

TEST(FrameCodec, EncodingThatDoesNotFitWritesNothing) {
  // seq_id takes 08 01 and the payload 42 03 plus three letters, which makes the 7 bytes the error
  // must report as required.
  const Frame frame{.seq_id = 1, .payload = "abc"};  // 2 + 5 bytes
  std::string out = "xy";
  auto refused = encode_frame(frame, out, 6);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().required, 7u);
  EXPECT_EQ(refused.error().remaining, 6u);
  EXPECT_EQ(out, "xy");
  // Room counts only the bytes to be added: 7 is enough although "xy" already occupies two, and
  // the frame lands behind them.
  ASSERT_TRUE(encode_frame(frame, out, 7));
  EXPECT_EQ(hex(out), hex("xy" + bytes({0x08, 0x01, 0x42, 0x03, 'a', 'b', 'c'})));
}

TEST(FrameCodec, ResponseFrameAcknowledges) {
  // "Sum" and "sums" are near misses of the two dropped keys and must survive. The payload
  // encoding and type are filled in to show that the answer leaves them out.
  const Frame received{
      .seq_id = 9,
      .log_id = 8,
      .service = 7,
      .method = 1,
      .headers = {{"type", "event"}, {"message_id", "m1"}, {"sum", "1"}, {"seq", "0"},
                  {"Sum", "2"}, {"sums", "3"}, {"trace_id", "t1"}},
      .payload_encoding = "json",
      .payload_type = "event",
      .payload = "{}",
      .log_id_new = "n1",
  };
  const Frame response = build_response_frame(received, 200);
  EXPECT_EQ(response, (Frame{
                          .seq_id = 9,
                          .log_id = 8,
                          .service = 7,
                          .method = 1,
                          .headers = {{"type", "event"}, {"message_id", "m1"}, {"Sum", "2"},
                                      {"sums", "3"}, {"trace_id", "t1"}},
                          .payload = R"({"code":200,"data":null,"headers":{}})",
                          .log_id_new = "n1",
                      }));
  // The length matters below, where 37 stands as the payload's length byte; being under 128 it
  // fits in a one-byte varint.
  EXPECT_EQ(response.payload->size(), 37u);
  EXPECT_EQ(build_response_frame(Frame{}, 500).payload, R"({"code":500,"data":null,"headers":{}})");
  // An absent log_id_new stays absent and does not turn into an empty text.
  EXPECT_FALSE(build_response_frame(Frame{}, 500).log_id_new);

  // Built from a decoded frame, the answer carries none of its unknown fields.
  auto decoded = decode_frame(bytes({0x20, 0x01, 0x50, 0x05, 0x08, 0x03}));
  ASSERT_TRUE(decoded);
  std::string ack(R"({"code":200,"data":null,"headers":{}})");
  // The input holds method, unknown field 10 and then seq_id. The answer has seq_id first, then
  // method, then the payload, and no trace of field 10.
  EXPECT_EQ(hex(encoded(build_response_frame(*decoded, 200))),
            hex(bytes({0x08, 0x03, 0x20, 0x01, 0x42, 37}) + ack));
}

}  // namespace
}  // namespace vorl::app::feishu
