// One request on libcurl: an easy handle on a multi handle of its own, driven
// only from the caller's thread, with a cancellation token that wakes its waits.
// Included by base/http sources only (it brings in curl.h).
#pragma once

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/cancel.hpp"
#include "base/http/client.hpp"
#include "base/http/error.hpp"
#include "base/http/request.hpp"

namespace vorl::base::http::internal {

class Transfer {
 public:
  // `share` is kept alive by `owner` for as long as the transfer lives.
  static std::expected<std::unique_ptr<Transfer>, Error> start(
      CURLSH* share, std::shared_ptr<const void> owner, const ClientSettings& settings,
      const Request& request, std::optional<CancelToken> token);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Drives the transfer until the final response head has arrived.
  [[nodiscard]] std::expected<void, Error> await_head();
  [[nodiscard]] int status() const { return status_; }
  [[nodiscard]] std::vector<Header> take_headers() { return std::move(headers_); }

  // The next body bytes, nothing at the end, or the error that ended the body.
  [[nodiscard]] std::expected<std::optional<std::string>, Error> next_chunk();

 private:
  struct Wake {
    CURLM* multi;
    void operator()() const noexcept { curl_multi_wakeup(multi); }
  };

  Transfer(std::shared_ptr<const void> owner, std::optional<CancelToken> token);
  std::expected<void, Error> configure(CURLSH* share, const ClientSettings& settings,
                                       const Request& request);
  // One round: run libcurl, collect a finished transfer, else wait for the socket,
  // libcurl's next timer or a wake-up.
  void step();
  void finish(CURLcode code);
  void on_header_line(std::string_view line);

  static std::size_t write_cb(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t header_cb(char* data, std::size_t size, std::size_t n, void* self);

  std::shared_ptr<const void> owner_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* header_list_ = nullptr;
  std::string request_body_;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  std::optional<CancelToken> token_;
  std::optional<std::stop_callback<Wake>> wake_;

  bool head_done_ = false;
  bool finished_ = false;
  bool paused_ = false;
  std::optional<Error> error_;
  int status_ = 0;
  std::vector<Header> headers_;
  std::string body_;
};

}  // namespace vorl::base::http::internal
