// An HTTP request as callers build it: method, URL, headers in the order set and
// a body. Nothing is checked here; the client checks headers before sending.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/error.hpp"

namespace vorl::base::http {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

class Request {
 public:
  Request(std::string method, std::string url);
  [[nodiscard]] static Request get(std::string url) { return {"GET", std::move(url)}; }
  [[nodiscard]] static Request post(std::string url) { return {"POST", std::move(url)}; }

  // Replaces every header of the same name (case-insensitive) in the place of
  // the first one; appends when there is none.
  Request& set_header(std::string_view name, std::string_view value);
  // Appends, keeping earlier values of the same name.
  Request& add_header(std::string_view name, std::string_view value);
  // Sets the body; `content_type` is added only when no Content-Type is set yet.
  Request& set_body(std::string body, std::string_view content_type = {});

  [[nodiscard]] const std::string& method() const { return method_; }
  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] const std::vector<Header>& headers() const { return headers_; }
  [[nodiscard]] const std::string& body() const { return body_; }
  // The first value of a header, by case-insensitive name.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;

 private:
  std::string method_;
  std::string url_;
  std::vector<Header> headers_;
  std::string body_;
};

// Whether headers can go on the wire: a name is an RFC 9110 token; a value holds
// no byte below 0x20 but tab, and no 0x7F. The error names the header, never its value.
[[nodiscard]] std::expected<void, Error> check_headers(const std::vector<Header>& headers);

[[nodiscard]] bool iequals(std::string_view a, std::string_view b);

}  // namespace vorl::base::http
