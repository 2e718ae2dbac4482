// Exactly-once settling of a front-end call.
#include "app/commands/responder.hpp"

namespace vorl::app::commands {

Responder::~Responder() {
  if (settle_) std::exchange(settle_, nullptr)(std::unexpected(std::string(kDroppedCall)));
}

void Responder::settle(CommandReply result) && {
  if (settle_) std::exchange(settle_, nullptr)(std::move(result));
}

}  // namespace vorl::app::commands
