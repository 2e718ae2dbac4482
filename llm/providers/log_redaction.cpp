// Shortening of base64 payloads in logged request bodies.
#include "llm/providers/log_redaction.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vorl::llm::providers {
namespace {

// Walks a JSON value recursively and builds a new one in which encoded payloads give way to their
// character counts, leaving the input as it was. A string is judged by its own content, while an
// object's "type" decides how its "data" member is treated.
constexpr std::string_view kMarker = ";base64,";

std::string shortened(std::string_view prefix, std::size_t length) {
  return fmt::format("{}<{} chars>", prefix, length);
}

JsonValue shorten(const JsonValue& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    std::size_t marker = text.find(kMarker);
    if (!text.starts_with("data:") || marker == std::string::npos) return value;
    // The cut falls just behind the marker: in "data:image/png;base64,AAAA" the marker is at 14,
    // data becomes 22, and the 4 remaining characters give "data:image/png;base64,<4 chars>".
    std::size_t data = marker + kMarker.size();
    return shortened(std::string_view(text).substr(0, data), text.size() - data);
  }
  if (value.is_array()) {
    JsonValue out = JsonValue::array();
    for (const JsonValue& element : value) out.push_back(shorten(element));
    return out;
  }
  if (!value.is_object()) return value;
  auto type = value.find("type");
  bool base64_source = type != value.end() && *type == "base64";
  JsonValue out = JsonValue::object();
  for (const auto& [key, member] : value.items()) {
    if (base64_source && key == "data" && member.is_string()) {
      out[key] = shortened("", member.get_ref<const std::string&>().size());
    } else {
      out[key] = shorten(member);
    }
  }
  return out;
}

}  // namespace

JsonValue shorten_base64_for_log(const JsonValue& body) { return shorten(body); }

}  // namespace vorl::llm::providers
