// One pass over the wire form of a Frame and of each Header in it, with
// libprotobuf's CodedInputStream doing the varint and length reading.
#include "app/feishu/internal/frame_scan.hpp"

#include <google/protobuf/io/coded_stream.h>
#include <fmt/format.h>

#include <climits>
#include <cstdint>
#include <expected>
#include <span>

#include "base/utf8.hpp"

namespace vorl::app::feishu::internal {

namespace {

using google::protobuf::io::CodedInputStream;

// Walks the protobuf wire bytes of one frame without building a message, and stops at the first
// fault with a text that names the path to it. scan_frame makes a Scanner and runs message over
// the Frame table; message reads a key, looks up the field number and hands the field to
// known_field or, when the table lacks it, to skip. A header comes back into message with its own
// table and a narrower limit. The methods share the read position in in_, so one that succeeds
// must have consumed exactly its own field.
enum WireType : int { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kStartGroup = 3,
                      kEndGroup = 4, kFixed32 = 5 };

// Field numbers have 29 bits, so the highest is 536870911.
constexpr std::uint64_t kMaxFieldNumber = (1u << 29) - 1;
// Bounds the mutual recursion of skip and skip_group, so stack use does not grow with the input.
constexpr int kMaxGroupDepth = 100;

// Says how a length-delimited field is treated: Plain is passed over, Text must be UTF-8, Header
// is scanned as a nested message. Varint fields ignore it.
enum class Body { Plain, Text, Header };

struct FieldRule {
  std::uint64_t number;
  std::string_view name;
  int wire_type;
  Body body = Body::Plain;
};

// known_field reads a rule that is not kVarint as length-delimited, so a fixed32 or fixed64 entry
// would need a branch of its own there.
constexpr FieldRule kFrameFields[] = {
    {1, "seq_id", kVarint},
    {2, "log_id", kVarint},
    {3, "service", kVarint},
    {4, "method", kVarint},
    {5, "headers", kLengthDelimited, Body::Header},
    {6, "payload_encoding", kLengthDelimited, Body::Text},
    {7, "payload_type", kLengthDelimited, Body::Text},
    {8, "payload", kLengthDelimited},
    {9, "log_id_new", kLengthDelimited, Body::Text},
};
constexpr FieldRule kHeaderFields[] = {
    {1, "key", kLengthDelimited, Body::Text},
    {2, "value", kLengthDelimited, Body::Text},
};

using Scan = std::expected<void, std::string>;

std::unexpected<std::string> scan_failure(std::string_view where, std::string_view cause) {
  return std::unexpected(fmt::format("{}: {}", where, cause));
}

// The result points into the caller's table. Null means an unknown field, which message skips
// instead of refusing.
const FieldRule* rule_for(std::span<const FieldRule> rules, std::uint64_t number) {
  for (const FieldRule& rule : rules)
    if (rule.number == number) return &rule;
  return nullptr;
}

class Scanner {
 public:
  // Borrows the bytes, which must outlive the Scanner. The size is cast to int, so the caller has
  // to rule out anything above INT_MAX first.
  explicit Scanner(std::string_view bytes)
      : in_(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size())) {
    // The loops and read_length measure against BytesUntilLimit, so the whole input becomes the
    // outermost limit.
    in_.PushLimit(static_cast<int>(bytes.size()));
  }

  // Runs until the current limit is used up, so an empty message passes. Fields may repeat, be
  // absent or come in any order.
  Scan message(std::span<const FieldRule> rules, const std::string& path) {
    std::size_t headers = 0;
    while (in_.BytesUntilLimit() > 0) {
      std::uint64_t number = 0;
      int wire_type = 0;
      if (auto key = read_key(path, number, wire_type); !key) return key;
      const FieldRule* rule = rule_for(rules, number);
      if (!rule) {
        if (auto skipped = skip(fmt::format("{} field {}", path, number), number, wire_type, 0);
            !skipped)
          return skipped;
        continue;
      }
      std::string where = fmt::format("{}.{}", path, rule->name);
      // The index counts from 0 in wire order, so a fault in the second header reads
      // "Frame.headers[1]".
      if (rule->body == Body::Header) where += fmt::format("[{}]", headers++);
      if (wire_type != rule->wire_type)
        return scan_failure(where, fmt::format("wire type {}, expected {}", wire_type, rule->wire_type));
      if (auto known = known_field(*rule, where); !known) return known;
    }
    return {};
  }

 private:
  Scan read_key(const std::string& path, std::uint64_t& number, int& wire_type) {
    std::uint64_t key = 0;
    if (!in_.ReadVarint64(&key)) return scan_failure(path, "truncated or over-long field key");
    // The low three bits are the wire type and the rest is the number: key 42 gives field 5 with
    // type 2, a header.
    number = key >> 3;
    wire_type = static_cast<int>(key & 7);
    if (number == 0) return scan_failure(path, "field number 0");
    if (number > kMaxFieldNumber) return scan_failure(path, fmt::format("field number {} out of range", number));
    return {};
  }

  std::expected<int, std::string> read_length(const std::string& where) {
    std::uint64_t length = 0;
    if (!in_.ReadVarint64(&length)) return scan_failure(where, "truncated or over-long length");
    const int left = in_.BytesUntilLimit();
    // Compared as 64-bit unsigned, so a huge length cannot wrap to a small or negative int before
    // the check.
    if (length > static_cast<std::uint64_t>(left))
      return scan_failure(where, fmt::format("length {} runs past the end ({} bytes left)", length, left));
    return static_cast<int>(length);
  }

  Scan varint(const std::string& where) {
    std::uint64_t value = 0;
    if (!in_.ReadVarint64(&value)) return scan_failure(where, "truncated or over-long varint");
    return {};
  }

  Scan known_field(const FieldRule& rule, const std::string& where) {
    if (rule.wire_type == kVarint) return varint(where);
    const auto length = read_length(where);
    if (!length) return std::unexpected(length.error());
    switch (rule.body) {
      case Body::Plain:
        // read_length has already shown that this many bytes are left, so the result is not
        // examined.
        in_.Skip(*length);
        return {};
      case Body::Text: {
        std::string text;
        in_.ReadString(&text, *length);
        if (!base::is_valid_utf8(text)) return scan_failure(where, "invalid UTF-8");
        return {};
      }
      case Body::Header: {
        // Confines the nested scan to this header: its loop ends at the header's last byte, and a
        // length inside it cannot reach into the next field.
        const auto limit = in_.PushLimit(*length);
        Scan header = message(kHeaderFields, where);
        // Restores the outer limit before returning, or the loop over the Frame would take the
        // header's end for its own.
        in_.PopLimit(limit);
        return header;
      }
    }
    return {};
  }

  // An unknown field, a group with everything inside it included.
  Scan skip(const std::string& where, std::uint64_t number, int wire_type, int depth) {
    switch (wire_type) {
      case kVarint:
        return varint(where);
      case kFixed64: {
        std::uint64_t value = 0;
        if (!in_.ReadLittleEndian64(&value)) return scan_failure(where, "truncated fixed64");
        return {};
      }
      case kFixed32: {
        std::uint32_t value = 0;
        if (!in_.ReadLittleEndian32(&value)) return scan_failure(where, "truncated fixed32");
        return {};
      }
      case kLengthDelimited: {
        const auto length = read_length(where);
        if (!length) return std::unexpected(length.error());
        in_.Skip(*length);
        return {};
      }
      case kStartGroup:
        // A group directly in a message has depth 1, so 100 nested groups pass and the 101st is
        // refused.
        return skip_group(where, number, depth + 1);
      case kEndGroup:
        return scan_failure(where, "end of a group that was not started");
      default:
        return scan_failure(where, fmt::format("invalid wire type {}", wire_type));
    }
  }

  Scan skip_group(const std::string& where, std::uint64_t group, int depth) {
    if (depth > kMaxGroupDepth) return scan_failure(where, "groups nested too deeply");
    while (in_.BytesUntilLimit() > 0) {
      std::uint64_t number = 0;
      int wire_type = 0;
      if (auto key = read_key(where, number, wire_type); !key) return key;
      if (wire_type == kEndGroup) {
        // Inner groups consume their own end keys through skip, so an end key seen here must carry
        // the number that opened this group.
        if (number == group) return {};
        return scan_failure(where, fmt::format("group ended by field {}", number));
      }
      if (auto inner = skip(fmt::format("{} field {}", where, number), number, wire_type, depth);
          !inner)
        return inner;
    }
    return scan_failure(where, "group without its end");
  }

  CodedInputStream in_;
};

}  // namespace

std::optional<std::string> scan_frame(std::string_view bytes) {
  // Must come before the Scanner is built, because its constructor narrows the size to int.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return "Frame: message too large";
  Scanner scanner(bytes);
  if (auto scanned = scanner.message(kFrameFields, "Frame"); !scanned) return scanned.error();
  return std::nullopt;
}

}  // namespace vorl::app::feishu::internal
