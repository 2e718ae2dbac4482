// Bounds on what a Markdown text from outside can make the parser do. Past
// each bound the text stays on the page as the text it is: quotes and lists
// nested deeper than BLOCK_DEPTH become one paragraph of their lines,
// emphasis nested deeper than INLINE_DEPTH shows its marks, and a run of
// more than DELIMITER_RUN `*`, `_` or `~` is text (no emphasis needs one),
// so a long run costs one token instead of one per character. A "[" with no
// "]" anywhere after it opens no link, and is text without a look ahead.
import type { MarkdownIt, StateBlock, StateInline, Token } from 'markdown-it';

// Each level of a quote or list indents its text: past 16 the text of a chat
// column would stand a few characters wide, a line for every few of them.
export const BLOCK_DEPTH = 16;
export const INLINE_DEPTH = 32;
export const DELIMITER_RUN = 64;

function tooDeep(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (state.level < BLOCK_DEPTH) return false;
  if (silent) return true;
  const open = state.push('paragraph_open', 'p', 1);
  open.map = [startLine, endLine];
  const inline = state.push('inline', '', 0);
  inline.content = state.getLines(startLine, endLine, state.blkIndent, false).trim();
  inline.map = [startLine, endLine];
  inline.children = [];
  state.push('paragraph_close', 'p', -1);
  state.line = endLine;
  return true;
}

const STAR = 0x2a;
const UNDERSCORE = 0x5f;
const TILDE = 0x7e;

function longRun(state: StateInline, silent: boolean): boolean {
  const marker = state.src.charCodeAt(state.pos);
  if (marker !== STAR && marker !== UNDERSCORE && marker !== TILDE) return false;
  let end = state.pos + 1;
  while (end < state.posMax && state.src.charCodeAt(end) === marker) end++;
  if (end - state.pos <= DELIMITER_RUN) return false;
  if (!silent) state.pending += state.src.slice(state.pos, end);
  state.pos = end;
  return true;
}

const OPEN_BRACKET = 0x5b;
const BANG = 0x21;
const lastCloser = new WeakMap<StateInline, number>();

function unclosedBracket(state: StateInline, silent: boolean): boolean {
  const at = state.src.charCodeAt(state.pos) === BANG ? state.pos + 1 : state.pos;
  if (state.src.charCodeAt(at) !== OPEN_BRACKET) return false;
  let last = lastCloser.get(state);
  if (last === undefined) {
    last = state.src.lastIndexOf(']');
    lastCloser.set(state, last);
  }
  if (at < last) return false;
  if (!silent) state.pending += state.src.slice(state.pos, at + 1);
  state.pos = at + 1;
  return true;
}

const EMPHASIS = new Set(['em_open', 'em_close', 'strong_open', 'strong_close', 's_open', 's_close']);

function asText(token: Token): void {
  token.type = 'text';
  token.tag = '';
  token.nesting = 0;
  token.content = token.markup;
}

// Pairs of emphasis marks are matched by then; those inside INLINE_DEPTH
// others turn back into their marks.
function deepEmphasis(state: StateInline): void {
  const demoted: boolean[] = [];
  let depth = 0;
  for (const token of state.tokens) {
    if (!EMPHASIS.has(token.type)) continue;
    if (token.nesting === 1) {
      const deep = depth >= INLINE_DEPTH;
      demoted.push(deep);
      if (deep) asText(token);
      else depth++;
    } else if (demoted.pop()) {
      asText(token);
    } else {
      depth--;
    }
  }
}

export function boundedMarkdown(md: MarkdownIt): void {
  md.block.ruler.before('table', 'too_deep', tooDeep);
  md.inline.ruler.before('strikethrough', 'long_run', longRun);
  md.inline.ruler.before('link', 'unclosed_bracket', unclosedBracket);
  md.inline.ruler2.before('fragments_join', 'deep_emphasis', deepEmphasis);
}
