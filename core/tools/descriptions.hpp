// The model-facing descriptions of every tool the agent can be offered. They
// are part of the prompt, so each is kept byte for byte.
#pragma once

#include <string_view>

namespace vorl::core::tools {

// Holds the prompt texts a model reads about its tools, one constant for each tool text. Each
// literal is joined from adjacent pieces at compile time with nothing put between them, so the
// space or \n at the end of a piece is part of the text. The views point at static storage, so
// CoreTool can keep a view without owning a copy. A changed byte changes the prompt, and for the
// edit text also the length its test expects.
inline constexpr std::string_view kReadDescription =
    "Read a file from the local filesystem. Returns the file content as a string, optionally "
    "truncated. Can read images and return base64 encoded content.";

// Says up front that an existing file is overwritten, so a model that wants to change only part of
// a file has reason to pick the edit tool instead.
inline constexpr std::string_view kWriteDescription =
    "Write content to a file. Creates the file if it doesn't exist, overwrites if it does. "
    "Creates parent directories as needed.";

// EditToolTest checks that this text is 190 bytes long, so a change in wording has to be made
// together with that number. "First occurrence" matches apply_edits, which replaces one place for
// each entry.
inline constexpr std::string_view kEditDescription =
    "Edit a file by replacing specific text. Takes a path and a list of search/replace edits. "
    "Each edit replaces the first occurrence of 'old' with 'new'. Shows a diff of changes before "
    "applying.";

// Promises no state kept between commands, unlike the persistent session text below, so the two
// are not interchangeable even though both concern running a shell command.
inline constexpr std::string_view kBashDescription =
    "Execute a shell command in the project directory. On Windows uses PowerShell, on "
    "Linux/macOS uses bash. Returns stdout, stderr, and exit code. Commands timeout after 5 "
    "minutes. Use '!!' prefix to exclude output from context.";

// The persistent-shell tool, offered as "bash" in sets built by name.
inline constexpr std::string_view kShellSessionDescription =
    "Execute a shell command in the persistent shell session. The session maintains state "
    "(e.g., cd, environment variables) across commands. Returns stdout, stderr, and exit code.";

// Lines of the finished text end only where a \n is written. The "close" entry spans two pieces
// without one between them, so the model sees it as a single line.
inline constexpr std::string_view kEditorDescription =
    "Editor Tool for controlling the Editor Tab.\n"
    "\n"
    "Actions:\n"
    "- open: Open a file in the Editor Tab (path: absolute or relative file path)\n"
    "- close: Close a file in the Editor Tab (path: optional, closes current file if not "
    "specified)\n"
    "- list: List all currently open files in the Editor Tab\n"
    "- get_current: Get the path of the currently active file\n"
    "\n"
    "Note: This tool does not save files - use the shell tool with 'code' or 'xdg-open' commands "
    "for editing.\n";

// The block ID examples contain literal braces. Hand this text to fmt as an argument and not as
// the format string, since there "{{" would shrink to "{" and "{#b-xxx}" would be read as a
// replacement field.
inline constexpr std::string_view kWikiDescription =
    "Wiki Knowledge Base tool for managing notes and knowledge.\n"
    "\n"
    "Actions:\n"
    "- list: List wiki entries in a directory (path: \"daily\", \"concepts\", \"sources\", "
    "\"pages\", or \"raw\")\n"
    "- read: Read a wiki page content (path: relative path like \"concepts/ai-agent.md\")\n"
    "- write: Write/create a wiki page (path: relative path, content: markdown content)\n"
    "- search: Search wiki content (query: search text)\n"
    "- new-daily: Create today's daily note\n"
    "- stats: Show wiki statistics\n"
    "- ingest: Ingest a file to raw/ directory (path: absolute or relative file path)\n"
    "- backlinks: Get backlinks for a block ID (id: block ID like \"b-abc1234\")\n"
    "- block-info: Get block information by ID (id: block ID)\n"
    "\n"
    "Block ID Format:\n"
    "  Block IDs are embedded in Markdown as: {#b-xxx}\n"
    "  Reference blocks with: ((b-xxx))\n"
    "  Embed blocks with: {{embed: ((b-xxx))}}\n";

// The numbered workflow carries an order: refs such as @e1 come out of a snapshot, so click and
// fill are listed after it. The text steers plain reading to get_content twice, at the top and at
// the end, to save tokens. Unlike the editor and wiki texts it ends without a line feed.
inline constexpr std::string_view kBrowserDescription =
    "Browser automation tool for navigating websites, interacting with elements, and extracting "
    "data.\n"
    "\n"
    "IMPORTANT - When to use which action:\n"
    "- snapshot: Get interactive elements (buttons, inputs, links, etc.) for subsequent "
    "click/fill operations. Returns element refs (e.g., @e1, @e2)\n"
    "- get_content: Get main page text content. Use this when you only need to read page content "
    "without interaction - saves tokens\n"
    "\n"
    "Usage workflow (for interaction):\n"
    "1. browser.open(url) - Navigate to a URL\n"
    "2. browser.wait_for_navigation() - Wait for page to load\n"
    "3. browser.snapshot() - Get interactive elements with refs (@e1, @e2...)\n"
    "4. browser.click(\"@e1\") - Click element by ref\n"
    "5. browser.fill(\"@e1\", \"text\") - Fill input field\n"
    "6. browser.get_text(\"@e1\") - Get element text\n"
    "\n"
    "Or use get_content to read page content directly without interaction.\n"
    "\n"
    "Available actions:\n"
    "- open: Navigate to URL\n"
    "- snapshot: Get interactive elements for click/fill operations\n"
    "- click: Click element by ref\n"
    "- fill: Fill input field with text\n"
    "- get_text: Get text content of element\n"
    "- get_content: Get main page text content (for reading only, no interaction)\n"
    "- get_url: Get current page URL\n"
    "- get_title: Get page title\n"
    "- back: Go back in history\n"
    "- forward: Go forward in history\n"
    "- scroll: Scroll page (up/down)\n"
    "- wait_for_element: Wait for an element to appear (CSS selector)\n"
    "- wait_for_navigation: Wait for page navigation to complete\n"
    "- wait_for_text: Wait for specific text to appear on page\n"
    "\n"
    "If you only need to read page content, use get_content instead of snapshot + click/fill to "
    "save tokens.";

}  // namespace vorl::core::tools
