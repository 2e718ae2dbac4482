// Filling the welcome template and wrapping it in a data: address.
#include "app/browser/welcome_page.hpp"

#include "core/tools/base64.hpp"

namespace vorl::app::browser {
namespace {

std::string replace_all(std::string text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

}  // namespace

std::string build_welcome_page_url(std::string_view language, std::string_view theme) {
  std::string page = replace_all(replace_all(welcome_template(), "__LANG__", language), "__THEME__", theme);
  return std::string(kWelcomeUrlPrefix) + core::tools::base64_encode(page);
}

}  // namespace vorl::app::browser
