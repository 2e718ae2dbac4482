// The fixed parts of the exported session page: its style sheet, its body
// markup and the script that turns the embedded records into rows. Kept in
// code so that the page needs no file besides itself.
#pragma once

#include <string_view>

namespace vorl::core::session {

// The content of the page's <style> element.
extern const std::string_view kExportPageStyle;
// From the heading to the empty row container, before the <script> element.
extern const std::string_view kExportPageBody;
// The script that follows the two data lines "const session = …;" and
// "const messages = …;" inside the <script> element. Every text goes into
// the page as plain text (textContent), never as markup.
extern const std::string_view kExportPageScript;

}  // namespace vorl::core::session
