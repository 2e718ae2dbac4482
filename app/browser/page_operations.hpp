// What the backend does to the panel's page: open an address, list the
// interactive elements, act on them, read the page, and wait for a page
// condition. The bodies of the page commands and of the browser tool. Each
// blocks its worker while it waits (never run one on the window's thread);
// a cancelled token ends a wait with "Browser action cancelled".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/element_info.hpp"
#include "base/cancel.hpp"

namespace vorl::app::browser {

template <typename T>
using PageResult = std::expected<T, std::string>;

inline constexpr const char* kActionCancelled = "Browser action cancelled";
inline constexpr std::uint32_t kNavigationTimeoutMs = 10000;
inline constexpr std::uint32_t kWaitTimeoutMs = 5000;

// Loads an address parse_open_address accepts; does not wait for the page.
// "Invalid URL: {}", "Failed to navigate: {}".
[[nodiscard]] PageResult<void> browser_open(std::string_view url);

// The visible interactive elements; an empty list when no answer came in 5 s.
[[nodiscard]] PageResult<std::vector<ElementInfo>> browser_snapshot(const base::CancelToken& token = {});

// An action handed to the page. `unconfirmed` holds a note ("the page had
// not confirmed the {click|fill|back|forward|scroll} yet") when the page gave
// no answer within 1 s: a slow handler may still be running it, so it is
// not a failure.
struct ActionDone {
  std::optional<std::string> unconfirmed;
};

// The actions fail with "ERROR: {message}" when the page threw.
[[nodiscard]] PageResult<ActionDone> browser_click(std::string_view ref, const base::CancelToken& token = {});
[[nodiscard]] PageResult<ActionDone> browser_fill(std::string_view ref, std::string_view text,
                                                  const base::CancelToken& token = {});
[[nodiscard]] PageResult<ActionDone> browser_back(const base::CancelToken& token = {});
[[nodiscard]] PageResult<ActionDone> browser_forward(const base::CancelToken& token = {});
[[nodiscard]] PageResult<ActionDone> browser_scroll(std::string_view direction,
                                                    const base::CancelToken& token = {});

// The readings answer the page's text, "ERROR: {message}" included, or fail
// with "Timeout waiting for {URL|title|text|content} result" (1 s; 2 s for
// the content).
[[nodiscard]] PageResult<std::string> browser_get_text(std::string_view ref, const base::CancelToken& token = {});
[[nodiscard]] PageResult<std::string> browser_get_url(const base::CancelToken& token = {});
[[nodiscard]] PageResult<std::string> browser_get_title(const base::CancelToken& token = {});
[[nodiscard]] PageResult<std::string> browser_get_content(const base::CancelToken& token = {});

// Probe every 100 ms until the condition holds (navigation: the document is
// complete and no load is pending) or the time-out has passed; a time-out of
// 0 probes once. "Timeout waiting for navigation", "Timeout waiting for
// element '{}'", "Timeout waiting for text '{}'".
[[nodiscard]] PageResult<void> browser_wait_for_navigation(std::optional<std::uint32_t> timeout_ms,
                                                           const base::CancelToken& token = {});
[[nodiscard]] PageResult<void> browser_wait_for_element(std::string_view selector,
                                                        std::optional<std::uint32_t> timeout_ms,
                                                        const base::CancelToken& token = {});
[[nodiscard]] PageResult<void> browser_wait_for_text(std::string_view text, std::optional<std::uint32_t> timeout_ms,
                                                     const base::CancelToken& token = {});

}  // namespace vorl::app::browser
