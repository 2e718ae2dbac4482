// The page a new panel view opens on: the product, a warning and its
// features, in the interface language and theme.
#pragma once

#include <string>
#include <string_view>

namespace vorl::app::browser {

inline constexpr const char* kDefaultLanguage = "en";
inline constexpr const char* kDefaultTheme = "light";
inline constexpr std::string_view kWelcomeUrlPrefix = "data:text/html;base64,";

// The page text: lines ended by CR LF, none after the last; "__LANG__" once,
// "__THEME__" twice.
[[nodiscard]] const std::string& welcome_template();

// The template with every "__LANG__" replaced by `language`, then every
// "__THEME__" by `theme` (as given: the settings hold checked codes), as a
// data: address. Never fails.
[[nodiscard]] std::string build_welcome_page_url(std::string_view language, std::string_view theme);

}  // namespace vorl::app::browser
