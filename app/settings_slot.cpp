// The settings slot is the application state's settings field.
#include "app/settings_slot.hpp"

#include "app/app_state.hpp"

namespace vorl::app {

SettingsSlot& settings_slot() { return *app_state().settings; }

}  // namespace vorl::app
