// The process-wide settings slot.
#include "app/settings_slot.hpp"

namespace vorl::app {

SettingsSlot& settings_slot() {
  static SettingsSlot slot;
  return slot;
}

}  // namespace vorl::app
