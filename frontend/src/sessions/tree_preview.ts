// A session-tree entry's preview as the chat shows that entry: the program
// sends the start of the entry's text as the model got it, thinking between
// its marks and a tool's result as "Tool <name> result: <JSON>", and a
// placeholder word for entries without text. A summary's text and an
// answer's are Markdown, which the chat renders: so does the preview.
import type { SessionTreeNode } from '../contract/records';
import { t } from '../texts';

export interface Preview {
  mark: string | null; // what kind of text follows, when the row's type does not say
  text: string;
  markdown?: boolean;
}

// The program's words for an entry without text: the row's type says it.
const PLACEHOLDERS: Record<string, string> = { other: 'Entry', compaction: 'Compaction', branch: 'Branch' };
const TOOL_RESULT = /^Tool (\S+) result: ([\s\S]*)$/;
const THINKING_OPEN = '<thinking>';
const THINKING_CLOSE = '</thinking>';
// A JSON string, or an object's first string, maybe cut short: {"content":"…
const FIRST_STRING = /^(?:\{\s*"[^"]*"\s*:\s*)?"((?:[^"\\]|\\.)*)/;

// The user entries that stand for earlier talk, shown as folded summaries.
const SUMMARY = /^\[(?:Context Compacted|Branch Summary)/;

const firstLine = (text: string) => text.trim().split('\n')[0].trim();

// A JSON string's inside, cut anywhere, as its text.
function unescaped(inside: string): string {
  const whole = inside.replace(/\\(u[0-9a-fA-F]{0,3})?$/, '');
  try {
    return JSON.parse(`"${whole}"`) as string;
  } catch {
    return whole;
  }
}

function toolResult(name: string, body: string): Preview {
  const value = FIRST_STRING.exec(body);
  return { mark: name, text: firstLine(value ? unescaped(value[1]) : body) };
}

function answer(text: string): Preview {
  if (!text.startsWith(THINKING_OPEN)) return { mark: null, text, markdown: true };
  const rest = text.slice(THINKING_OPEN.length);
  const close = rest.indexOf(THINKING_CLOSE);
  const after = close < 0 ? '' : rest.slice(close + THINKING_CLOSE.length).trim();
  // The answer's text says more than its thinking, when the preview holds some.
  if (after) return { mark: null, text: after, markdown: true };
  return { mark: t('thinking'), text: (close < 0 ? rest : rest.slice(0, close)).trim(), markdown: true };
}

export function treePreview(node: SessionTreeNode): Preview {
  if (PLACEHOLDERS[node.entry_type] === node.preview) return { mark: null, text: '' };
  if (node.entry_type === 'tool_result') {
    const result = TOOL_RESULT.exec(node.preview);
    if (result) return toolResult(result[1], result[2]);
  }
  if (node.entry_type === 'assistant') return answer(node.preview);
  return { mark: null, text: node.preview, markdown: node.entry_type === 'user' && SUMMARY.test(node.preview) };
}
