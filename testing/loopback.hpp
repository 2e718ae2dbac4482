// Test support: the fake servers' listening socket on 127.0.0.1. Header only.
#pragma once

#include <cstdint>

#include <boost/asio/ip/tcp.hpp>

namespace vorl::testing {

// Opens `acceptor` on 127.0.0.1 at a port the system picks, and answers the port.
inline std::uint16_t listen_on_loopback(boost::asio::ip::tcp::acceptor& acceptor) {
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
  return acceptor.local_endpoint().port();
}

}  // namespace vorl::testing
