// The client: a libcurl share handle (connections, TLS sessions, DNS) behind
// per-kind locks, so transfers on any thread reuse what earlier ones opened.
#include "base/http/client.hpp"

#include <array>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/http/internal/transfer.hpp"

namespace vorl::base::http {

// Creates the shared libcurl state and runs requests on it. Client::create sets up the share
// handle with one mutex per kind of shared data, and send_with starts a transfer on it, waits for
// the head and hands the transfer to the Response, which reads the body. The transfer also holds a
// reference to this object, so the share handle and its locks outlive the Client if a response is
// still being read.
struct Client::Impl {
  ClientSettings settings;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Impl() {
    if (share) curl_share_cleanup(share);
  }

  // libcurl calls this with the kind of data it is about to touch, which is the index into the
  // array. The access mode is ignored, so read access takes the mutex exclusively too.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->locks[data].unlock();
  }
};

namespace {

Error build_failure(std::string_view reason) {
  return {ErrorKind::Setup, fmt::format("Failed to create HTTP client: {}", reason)};
}

bool global_init() {
  // A function-local static runs once even when threads race here, and the result is kept, so a
  // failed initialisation is reported to later callers as well.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code == CURLE_OK;
}

}  // namespace

std::expected<Client, Error> Client::create(const ClientSettings& settings) {
  if (!global_init()) return std::unexpected(build_failure("libcurl could not be initialised"));
  // From here on an early return drops the last reference, and ~Impl releases the share handle if
  // it was made.
  auto impl = std::make_shared<Impl>();
  impl->settings = settings;
  impl->share = curl_share_init();
  if (!impl->share) return std::unexpected(build_failure("cannot create a libcurl share handle"));
  // The callbacks and their user data go in before any data is marked as shared. The raw pointer
  // stays valid because the heap object does not move when the shared_ptr does.
  bool ok = curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock) == CURLSHE_OK &&
            curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock) == CURLSHE_OK &&
            curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get()) == CURLSHE_OK;
  for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
    ok = ok && curl_share_setopt(impl->share, CURLSHOPT_SHARE, data) == CURLSHE_OK;
  if (!ok) return std::unexpected(build_failure("cannot set up the libcurl share handle"));
  return Client(std::move(impl));
}

std::expected<Response, Error> Client::send(const Request& request, const CancelToken& token) const {
  return send_with(request, token);
}

std::expected<Response, Error> Client::send(const Request& request) const {
  return send_with(request, std::nullopt);
}

std::expected<Response, Error> Client::send_with(const Request& request,
                                                 std::optional<CancelToken> token) const {
  // impl_ is passed as the owner beside the raw share handle, which keeps that handle alive for
  // the transfer.
  auto transfer = internal::Transfer::start(impl_->share, impl_, impl_->settings, request,
                                            std::move(token));
  if (!transfer) return std::unexpected(transfer.error());
  if (auto head = (*transfer)->await_head(); !head) return std::unexpected(head.error());
  // Status and headers are taken out while the transfer is still held here; the return statement
  // moves it away.
  int status = (*transfer)->status();
  std::vector<Header> headers = (*transfer)->take_headers();
  return Response(status, std::move(headers), std::move(*transfer));
}

}  // namespace vorl::base::http
