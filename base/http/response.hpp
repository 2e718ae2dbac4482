// A response whose head has arrived; the body is pulled chunk by chunk in the
// reader's thread. Dropping the response ends the transfer. Not thread-safe:
// one reader at a time.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/error.hpp"
#include "base/http/request.hpp"

namespace vorl::base::http {

namespace internal {
class Transfer;
}

class Response {
 public:
  Response(int status, std::vector<Header> headers, std::unique_ptr<internal::Transfer> transfer);
  ~Response();
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;

  [[nodiscard]] int status() const { return status_; }
  // Names and values as received, in order, repeated names included.
  [[nodiscard]] const std::vector<Header>& headers() const { return headers_; }
  // The first value of a header, by case-insensitive name.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;

  // The next bytes of the body (never empty), nothing at its end, or an error:
  // a connection closed before the declared end is an error, not an end. A
  // cancelled read returns promptly with ErrorKind::Cancelled. After an error
  // every further call returns it again.
  [[nodiscard]] std::expected<std::optional<std::string>, Error> next_chunk();

  // The rest of the body as bytes.
  [[nodiscard]] std::expected<std::string, Error> read_all();
  // The rest of the body as UTF-8 text, decoded by the Content-Type's charset.
  [[nodiscard]] std::expected<std::string, Error> read_text();

 private:
  int status_ = 0;
  std::vector<Header> headers_;
  std::unique_ptr<internal::Transfer> transfer_;
};

}  // namespace vorl::base::http
