// Request building and the header check that stands between callers and the wire.
#include "base/http/request.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace vorl::base::http {

bool iequals(std::string_view a, std::string_view b) {
  // Folds ASCII letters only, whatever the locale; bytes from 0x80 up must match exactly.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a has and would run past a shorter b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

Request::Request(std::string method, std::string url)
    : method_(std::move(method)), url_(std::move(url)) {}

Request& Request::set_header(std::string_view name, std::string_view value) {
  auto same = [&](const Header& h) { return iequals(h.name, name); };
  auto first = std::find_if(headers_.begin(), headers_.end(), same);
  if (first == headers_.end()) return add_header(name, value);
  // The name is overwritten too, so the caller's latest spelling is the one kept.
  first->name = name;
  first->value = value;
  // The search starts after the replaced header, so that one stays, later duplicates go and the
  // other headers keep their order.
  headers_.erase(std::remove_if(first + 1, headers_.end(), same), headers_.end());
  return *this;
}

Request& Request::add_header(std::string_view name, std::string_view value) {
  headers_.push_back({std::string(name), std::string(value)});
  return *this;
}

Request& Request::set_body(std::string body, std::string_view content_type) {
  body_ = std::move(body);
  // A type set earlier wins, even one from a previous set_body(): the second call replaces the
  // body but not its type.
  if (!content_type.empty() && !header("Content-Type")) add_header("Content-Type", content_type);
  return *this;
}

// The view points into headers_, so a later change to the headers can invalidate it.
std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const Header& h : headers_)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61), so one range test covers both cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Bytes from 0x80 up pass, so UTF-8 values are accepted. The unsigned parameter matters: as
// negative chars they would count as below 0x20.
bool is_forbidden_value_byte(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

}  // namespace

std::expected<void, Error> check_headers(const std::vector<Header>& headers) {
  for (const Header& h : headers) {
    // The empty test is needed because std::all_of is true for an empty range.
    if (h.name.empty() || !std::all_of(h.name.begin(), h.name.end(), is_token_char))
      return std::unexpected(Error{ErrorKind::InvalidRequest, "invalid HTTP header name"});
    auto bad = std::find_if(h.value.begin(), h.value.end(),
                            [](char c) { return is_forbidden_value_byte(c); });
    if (bad != h.value.end())
      return std::unexpected(Error{
          ErrorKind::InvalidRequest,
          fmt::format("invalid value for HTTP header {}: control byte 0x{:02x}", h.name,
                      static_cast<unsigned char>(*bad))});
  }
  return {};
}

}  // namespace vorl::base::http
