// Settings of the providers' HTTP clients.
#include "llm/provider_http.hpp"

#include <chrono>

namespace vorl::llm {

std::expected<base::http::Client, base::http::Error> make_provider_http_client() {
  base::http::ClientSettings settings;
  settings.connect_timeout = std::chrono::seconds(30);
  settings.total_timeout = std::chrono::seconds(900);
  return base::http::Client::create(settings);
}

}  // namespace vorl::llm
