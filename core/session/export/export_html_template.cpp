// The style, markup and script of the exported session page.
#include "core/session/export/export_html_template.hpp"

namespace vorl::core::session {

// Supplies the three fixed texts of the page: a style, markup with empty places, and a script that
// fills them from the embedded records. The script finds its places by id, so it must run after
// the markup. It also builds each row's class from the row's role, which is how the style picks
// colours, so a renamed class, id or role has to change in all the texts that use it. The line
// break that opens the style is part of the text and so of its hash.
const std::string_view kExportPageStyle = R"CSS(
:root {
  --bg-primary: #1a1a2e;
  --bg-secondary: #16213e;
  --bg-user: #0f3460;
  --bg-assistant: #1a1a2e;
  --bg-tool: #1e3a5f;
  --bg-compaction: #2d2d44;
  --text-primary: #e4e4e7;
  --text-secondary: #a1a1aa;
  --accent: #06b6d4;
  --border: #27272a;
}
* { box-sizing: border-box; }
body {
  margin: 0;
  font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, 'Helvetica Neue', Arial, sans-serif;
  font-size: 14px;
  line-height: 1.6;
  color: var(--text-primary);
  background: var(--bg-primary);
}
.container { max-width: 900px; margin: 0 auto; padding: 20px; }
.header { margin-bottom: 24px; padding-bottom: 16px; border-bottom: 1px solid var(--border); }
.header h1 { font-size: 24px; margin: 0 0 8px; }
.meta { font-size: 12px; color: var(--text-secondary); }
.messages { display: flex; flex-direction: column; gap: 16px; }
.message { padding: 16px; border-radius: 8px; }
.message.user { background: var(--bg-user); }
.message.assistant { background: var(--bg-assistant); border: 1px solid var(--border); }
.message.tool_result {
  background: var(--bg-tool);
  font-family: 'Courier New', monospace;
  font-size: 12px;
}
.message.tool_call {
  background: var(--bg-tool);
  border-left: 3px solid #fbbf24;
  font-family: 'Courier New', monospace;
  font-size: 12px;
}
.message.compaction, .message.branch_summary {
  background: var(--bg-compaction);
  border-left: 3px solid var(--accent);
  font-size: 12px;
}
.role {
  font-size: 11px;
  font-weight: 600;
  text-transform: uppercase;
  letter-spacing: 0.5px;
  margin-bottom: 4px;
}
.message.user .role { color: #60a5fa; }
.message.assistant .role { color: #34d399; }
.message.tool_result .role, .message.tool_call .role { color: #fbbf24; }
.message.compaction .role, .message.branch_summary .role { color: var(--accent); }
.timestamp { font-size: 11px; color: var(--text-secondary); margin-bottom: 8px; }
.content { white-space: pre-wrap; word-break: break-word; overflow-wrap: anywhere; }
.content code {
  background: rgba(0,0,0,0.3);
  padding: 2px 6px;
  border-radius: 4px;
  font-family: 'Courier New', monospace;
  font-size: 13px;
}
.content pre {
  background: rgba(0,0,0,0.3);
  padding: 12px;
  border-radius: 6px;
  overflow-x: auto;
  margin: 8px 0;
}
)CSS";

// The ids are what the script looks up. If `session-id`, `message-count` or `exported-at` were
// absent, setting its text would throw before any row is built, and the message list would stay
// empty. The places start empty because the values come only from the script.
const std::string_view kExportPageBody = R"HTML(<div class="container">
<div class="header">
<h1>Session Export</h1>
<div class="meta">Session ID: <span id="session-id"></span> | Messages: <span id="message-count"></span> | Exported: <span id="exported-at"></span></div>
</div>
<div id="messages" class="messages"></div>
</div>
)HTML";

// Expects `session` and `messages` to be declared ahead of it. Values are set through
// `textContent`, so markup inside a message shows as plain characters. A time that does not parse
// is shown as it came, and a message count of 0 falls back to the number of rows. Replacing with a
// string pattern changes just the first underscore: `branch_summary` becomes "branch summary".
// This text is embedded unescaped, so it must never contain a closing script tag.
const std::string_view kExportPageScript = R"JS((function () {
  'use strict';
  function show(id, value) { document.getElementById(id).textContent = value; }
  function localTime(value) {
    var date = new Date(value);
    return isNaN(date.getTime()) ? String(value) : date.toLocaleString();
  }
  function part(className, value) {
    var element = document.createElement('div');
    element.className = className;
    element.textContent = value;
    return element;
  }
  show('session-id', session.id ? session.id : 'N/A');
  show('message-count', String(session.message_count ? session.message_count : messages.length));
  show('exported-at', localTime(session.exported_at));
  var list = document.getElementById('messages');
  messages.forEach(function (row) {
    var isCall = row.role === 'tool_call';
    var item = document.createElement('div');
    item.className = 'message ' + row.role;
    item.appendChild(part('role', isCall ? 'Tool Call: ' + (row.tool_name || 'Unknown')
                                         : String(row.role).replace('_', ' ')));
    item.appendChild(part('timestamp', localTime(row.timestamp)));
    var content = part('content', isCall ? (row.tool_args || '') : row.content);
    content.dir = 'auto';  // right-to-left text reads from the right
    item.appendChild(content);
    list.appendChild(item);
  });
})();
)JS";

}  // namespace vorl::core::session
