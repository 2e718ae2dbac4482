// The reason-phrase table (RFC 9110 and the registered extensions).
#include "base/http/status.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace vorl::base::http {
namespace {

using Entry = std::pair<int, std::string_view>;

// Sorted by code for the binary search.
constexpr std::array kPhrases = {
    Entry{100, "Continue"},
    Entry{101, "Switching Protocols"},
    Entry{102, "Processing"},
    Entry{103, "Early Hints"},
    Entry{200, "OK"},
    Entry{201, "Created"},
    Entry{202, "Accepted"},
    Entry{203, "Non-Authoritative Information"},
    Entry{204, "No Content"},
    Entry{205, "Reset Content"},
    Entry{206, "Partial Content"},
    Entry{207, "Multi-Status"},
    Entry{208, "Already Reported"},
    Entry{226, "IM Used"},
    Entry{300, "Multiple Choices"},
    Entry{301, "Moved Permanently"},
    Entry{302, "Found"},
    Entry{303, "See Other"},
    Entry{304, "Not Modified"},
    Entry{305, "Use Proxy"},
    Entry{307, "Temporary Redirect"},
    Entry{308, "Permanent Redirect"},
    Entry{400, "Bad Request"},
    Entry{401, "Unauthorized"},
    Entry{402, "Payment Required"},
    Entry{403, "Forbidden"},
    Entry{404, "Not Found"},
    Entry{405, "Method Not Allowed"},
    Entry{406, "Not Acceptable"},
    Entry{407, "Proxy Authentication Required"},
    Entry{408, "Request Timeout"},
    Entry{409, "Conflict"},
    Entry{410, "Gone"},
    Entry{411, "Length Required"},
    Entry{412, "Precondition Failed"},
    Entry{413, "Payload Too Large"},
    Entry{414, "URI Too Long"},
    Entry{415, "Unsupported Media Type"},
    Entry{416, "Range Not Satisfiable"},
    Entry{417, "Expectation Failed"},
    Entry{418, "I'm a teapot"},
    Entry{421, "Misdirected Request"},
    Entry{422, "Unprocessable Entity"},
    Entry{423, "Locked"},
    Entry{424, "Failed Dependency"},
    Entry{425, "Too Early"},
    Entry{426, "Upgrade Required"},
    Entry{428, "Precondition Required"},
    Entry{429, "Too Many Requests"},
    Entry{431, "Request Header Fields Too Large"},
    Entry{451, "Unavailable For Legal Reasons"},
    Entry{500, "Internal Server Error"},
    Entry{501, "Not Implemented"},
    Entry{502, "Bad Gateway"},
    Entry{503, "Service Unavailable"},
    Entry{504, "Gateway Timeout"},
    Entry{505, "HTTP Version Not Supported"},
    Entry{506, "Variant Also Negotiates"},
    Entry{507, "Insufficient Storage"},
    Entry{508, "Loop Detected"},
    Entry{510, "Not Extended"},
    Entry{511, "Network Authentication Required"},
};

}  // namespace

// Takes any int, negative ones included, and answers only on an exact match. The returned view
// points at a string literal in the table, so it stays valid for the life of the program.
std::optional<std::string_view> reason_phrase(int status) {
  // Finds the first entry whose code is not less than the status: 404 lands on its own entry, 299
  // on the one for 300. The comparator takes the entry first and the code second, the order in
  // which lower_bound passes them.
  auto it = std::lower_bound(kPhrases.begin(), kPhrases.end(), status,
                             [](const Entry& e, int code) { return e.first < code; });
  // The end test must come first: 600 is above the last code, 511, and end() must not be
  // dereferenced. The second test turns away a neighbour, such as 307 found for 306.
  if (it == kPhrases.end() || it->first != status) return std::nullopt;
  return it->second;
}

// The number is printed in either case, so a code without a phrase can still be told from the log.
std::string status_with_reason(int status) {
  return fmt::format("{} {}", status, reason_phrase(status).value_or(kUnknownReason));
}

// Differs from status_with_reason() only in the fallback text. The tests fix both forms for 299,
// so the two can't be merged without changing a log format.
std::string status_line(int status) {
  return fmt::format("{} {}", status, reason_phrase(status).value_or(kUnknownStatusCode));
}

}  // namespace vorl::base::http
