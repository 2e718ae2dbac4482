// Rendering the export page and writing it.
#include "core/session/export/export_html.hpp"

#include <openssl/evp.h>

#include <array>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/rfc3339.hpp"
#include "core/session/export/export_html_template.hpp"

namespace vorl::core::session {
namespace {

// Turns a session path into rows and a header, renders them as one HTML page and writes it. The
// script text is assembled first, because the policy in the page's head carries its hash and the
// very same string must later stand inside the element; the style is handled alike. Records reach
// the page as JSON escaped for a script, while the title is escaped as HTML.
constexpr std::string_view kLogTarget = "vorl_ai_core::export";

std::string sha256_base64(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    return {};  // no hash: the policy then blocks the element, the page stays inert
  }
  // Base64 turns each started group of 3 bytes into 4 characters, and the encoder also writes a
  // terminating null. A 32-byte digest needs 4 * 11 + 1 = 45 characters.
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                      digest.data(), static_cast<int>(length));
  // Cuts off the null, leaving 44 characters for a SHA-256 digest.
  encoded.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return encoded;
}

std::string page_script(const ExportHeader& header, std::span<const ExportMessage> rows) {
  std::string script = "\nconst session = ";
  script += escape_json_for_script(export_header_json(header));
  script += ";\nconst messages = ";
  script += escape_json_for_script(export_messages_json(rows));
  script += ";\n";
  // The fixed script reads `session` and `messages`, so it has to follow their declarations.
  script += kExportPageScript;
  return script;
}

// Nothing may be fetched, framed, submitted or based elsewhere; only the
// page's own script and style, pinned by their hashes, may run.
std::string content_security_policy(std::string_view script, std::string_view style) {
  // `base-uri` and `form-action` do not fall back to `default-src`, so each must be named.
  return fmt::format(
      "default-src 'none'; script-src {}; style-src {}; img-src 'none'; base-uri 'none'; "
      "form-action 'none'",
      csp_hash_source(script), csp_hash_source(style));
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // Every source character is looked at once, so the ampersand of a reference just written is
      // not escaped again.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string escape_json_for_script(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    // In valid JSON this character occurs only inside strings, where the escape reads back as the
    // same character.
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  return out;
}

std::string csp_hash_source(std::string_view element_text) {
  return "'sha256-" + sha256_base64(element_text) + "'";
}

std::string export_session_html(const ExportHeader& header, std::span<const ExportMessage> rows) {
  const std::string script = page_script(header, rows);
  const std::string_view style = kExportPageStyle;
  // A name that is set wins even when it is empty; the id serves only when there is none.
  const std::string& title = header.name ? *header.name : header.id;
  std::string page;
  page.reserve(script.size() + style.size() + kExportPageBody.size() + 1024);
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n";
  page += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  page += content_security_policy(script, style);
  page += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
  page += "<title>Session Export - " + escape_html(title) + "</title>\n";
  // Nothing may be added between the tags and the style text, not even a newline: the hash covers
  // the element's whole text, and a mismatch makes the browser ignore the style. The script
  // element below follows the same rule.
  page += "<style>";
  page += style;
  page += "</style>\n</head>\n<body>\n";
  page += kExportPageBody;
  page += "<script>" + script + "</script>\n</body>\n</html>\n";
  return page;
}

std::expected<std::size_t, CoreError> export_branch_to_file(
    std::string_view session_id, const std::optional<std::string>& session_name,
    std::span<const SessionEntry> path, const std::filesystem::path& output) {
  const auto rows = export_messages_from_path(path);
  // The count in the header is that of the rows, not of the path's entries, and matches the number
  // returned.
  const ExportHeader header{std::string(session_id), session_name,
                            base::format_utc_offset_timestamp(base::utc_now()), rows.size()};
  if (auto written = base::write_file_atomic(output, export_session_html(header, rows)); !written) {
    return std::unexpected(CoreError::io(std::move(written).error()));
  }
  base::log::get(kLogTarget)->info("[Export] Session exported to {} ({} messages)", output.string(),
                                   rows.size());
  return rows.size();
}

}  // namespace vorl::core::session
