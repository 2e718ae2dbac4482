// Response bodies pulled from the transfer that carries them.
#include "base/http/response.hpp"

#include "base/http/body_text.hpp"
#include "base/http/internal/transfer.hpp"

namespace vorl::base::http {

Response::Response(int status, std::vector<Header> headers,
                   std::unique_ptr<internal::Transfer> transfer)
    : status_(status), headers_(std::move(headers)), transfer_(std::move(transfer)) {}

// The destructor and the moves are defined here because unique_ptr needs the complete Transfer
// type to delete it, and the header only declares that type.
Response::~Response() = default;
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const Header& h : headers_)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

std::expected<std::optional<std::string>, Error> Response::next_chunk() {
  // Without a transfer, as in a moved-from response, the body reads as already ended.
  if (!transfer_) return std::optional<std::string>();
  return transfer_->next_chunk();
}

std::expected<std::string, Error> Response::read_all() {
  std::string body;
  while (true) {
    auto chunk = next_chunk();
    // An error drops the chunks gathered so far, so the caller gets the complete rest or none of
    // it.
    if (!chunk) return std::unexpected(chunk.error());
    // A successful result holding no string marks the end of the body.
    if (!*chunk) return body;
    body += **chunk;
  }
}

// Decoding waits for the whole rest of the body, so a character split between two chunks is joined
// before it is decoded.
std::expected<std::string, Error> Response::read_text() {
  auto body = read_all();
  if (!body) return body;
  return decode_body_text(*body, header("Content-Type").value_or(""));
}

}  // namespace vorl::base::http
