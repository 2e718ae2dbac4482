// Settles one pending front-end call exactly once, from any thread.
#pragma once

#include <functional>

#include "app/commands/command.hpp"

namespace vorl::app::commands {

// Move-only. Settling consumes it; one that is destroyed unsettled answers
// kDroppedCall, so the page's promise never hangs.
class Responder {
 public:
  using Settle = std::function<void(CommandReply)>;
  static constexpr const char* kDroppedCall = "Command ended without an answer";

  explicit Responder(Settle settle) : settle_(std::move(settle)) {}
  Responder(Responder&& other) noexcept : settle_(std::exchange(other.settle_, nullptr)) {}
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  ~Responder();

  void settle(CommandReply result) &&;

 private:
  Settle settle_;
};

}  // namespace vorl::app::commands
