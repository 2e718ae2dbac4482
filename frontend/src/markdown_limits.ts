// Bounds on what a Markdown text from outside can make the parser do. Past
// each bound the text stays on the page as the text it is: quotes and lists
// nested deeper than BLOCK_DEPTH become one paragraph of their lines,
// emphasis nested deeper than INLINE_DEPTH shows its marks, and a run of
// more than DELIMITER_RUN `*`, `_` or `~` is text (no emphasis needs one),
// so a long run costs one token instead of one per character. A "[" with no
// "]" anywhere after it opens no link, and is text without a look ahead, as
// are all but the last of a run of "<" or of a long run of "[".
// A block's inline text past INLINE_TOKENS tokens is text as written, and a
// table holds at most TABLE_ROWS rows and TABLE_CELLS cells: the rows after
// them are a paragraph of their lines as written. So no text
// becomes more than a few thousand elements, which the page would lay out
// (and a streamed answer render) again and again.
import type { MarkdownIt, StateBlock, StateInline, Token } from 'markdown-it';

type RuleBlock = (state: StateBlock, startLine: number, endLine: number, silent: boolean) => boolean;

// Each level of a quote or list indents its text: past 16 the text of a chat
// column would stand a few characters wide, a line for every few of them.
export const BLOCK_DEPTH = 16;
export const INLINE_DEPTH = 32;
export const DELIMITER_RUN = 64;
// A long paragraph of an answer has a few hundred tokens (each mark, link,
// code span and the text between them), a paragraph listing names in code
// a few thousand: 4,096 tokens are 2,048 code spans, 1,024 links or 680
// bold words (whose marks are tokens of their own until they pair). Each
// of them is an element the page lays out, and a streamed paragraph is
// drawn again as it grows: with 6,144, a paragraph of 80,000 characters of
// "![[]()" streamed costs over three times as much as plain text while a
// build runs beside it.
export const INLINE_TOKENS = 4096;
// Longer than most tables an answer means to be read: 1,024 rows, or 1,023
// rows of 4 columns. A streamed table draws each of its rows once
// (chat/markdown_stream.ts), but a table still costs the page far more
// per character than a paragraph does, to parse, sanitize and lay out: one
// of 1,536 rows of two short cells costs about three times as much as
// plain text of its length, one of 2,048 rows over three times. No row
// depends on another within 65,536 cells (the parser counts the cells that
// short rows leave out only up to that number), so a table's rows can be
// parsed a few at a time.
export const TABLE_ROWS = 1024;
export const TABLE_CELLS = 4096;

// How many quotes and lists the block being parsed stands in, as the reader
// counts them (the parser's own level counts a list and its item apart).
// The block rules run one at a time, each to its end.
let nesting = 0;

function counted(rule: RuleBlock): RuleBlock {
  return (state, startLine, endLine, silent) => {
    nesting++;
    try {
      return rule(state, startLine, endLine, silent);
    } finally {
      nesting--;
    }
  };
}

function tooDeep(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (nesting < BLOCK_DEPTH) return false;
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
const CLOSE_BRACKET = 0x5d;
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

// Past INLINE_TOKENS tokens, the rest of a block's inline text is one text
// as written.
function inlineBudget(state: StateInline, silent: boolean): boolean {
  if (state.tokens.length < INLINE_TOKENS) return false;
  if (!silent) state.pending += state.src.slice(state.pos, state.posMax);
  state.pos = state.posMax;
  return true;
}

// A table's delimiter row holds nothing but these: any other line is
// passed over before it is split (every line of a paragraph is tried as
// the start of a table).
const DELIMITER_ROW = /[|:\- \t]*/y;

// The columns of a table's delimiter row, as the table rule counts them;
// -1 for a line that is no delimiter row.
function delimiterColumns(state: StateBlock, line: number): number {
  const start = state.bMarks[line] + state.tShift[line];
  DELIMITER_ROW.lastIndex = start;
  DELIMITER_ROW.test(state.src);
  if (DELIMITER_ROW.lastIndex < state.eMarks[line]) return -1;
  const cells = state.src.slice(start, state.eMarks[line]).split('|');
  let count = cells.length;
  if (cells[0].trim() === '') count--;
  if (count > 0 && cells[cells.length - 1].trim() === '') count--;
  return count;
}

// A text that goes on with a table (a streamed table, whose first rows are
// drawn already) starts with the table's header and delimiter row, and its
// parse is told how many rows came before the lines after them.
export interface TableGoingOn {
  tableRowsBefore?: number;
}

function rowsBefore(state: StateBlock, startLine: number): number {
  return startLine === 0 ? ((state.env as TableGoingOn).tableRowsBefore ?? 0) : 0;
}

// The line after the rows that would have gone on with a table ended at
// `line`: the table rule ends a table at a blank line, a line indented as
// code, or one that starts another block.
function tableEnd(state: StateBlock, line: number, endLine: number): number {
  const others = state.md.block.ruler.getRules('blockquote');
  let end = line;
  const goesOn = (at: number) =>
    !state.isEmpty(at) && state.sCount[at] >= state.blkIndent && state.sCount[at] - state.blkIndent < 4 &&
    !others.some((rule) => rule(state, at, endLine, true));
  while (end < endLine && goesOn(end)) end++;
  return end;
}

// The rows of a table past its bound: a paragraph of their lines as
// written, whose cells are not parsed (a streamed answer draws its last
// paragraph again as it grows). It is as written only after its table, so
// its opening token says so (a streamed answer keeps the two together).
function rowsAsText(state: StateBlock, line: number, endLine: number): void {
  const end = tableEnd(state, line, endLine);
  if (end === line) return;
  const open = state.push('paragraph_open', 'p', 1);
  open.map = [line, end];
  open.meta = { restOfTable: true };
  // An inline token with no source is left as it is by the inline parse.
  const inline = state.push('inline', '', 0);
  const text = new state.Token('text', '', 0);
  text.content = state.getLines(line, end, state.blkIndent, false).trim();
  inline.children = [text];
  state.push('paragraph_close', 'p', -1);
  state.line = end;
}

export function isRestOfTable(token: Token): boolean {
  return (token.meta as { restOfTable?: boolean } | null)?.restOfTable === true;
}

// The table rule, ended after TABLE_ROWS rows or as many as TABLE_CELLS
// allows; the rows after them are text. A header wider than that is no
// table. Its rows and cells are written without line feeds between them,
// each of which the page would hold as a text node.
function boundedTable(table: RuleBlock): RuleBlock {
  return (state, startLine, endLine, silent) => {
    if (startLine + 2 > endLine) return false;
    const columns = delimiterColumns(state, startLine + 1);
    if (columns < 0 || columns > TABLE_CELLS) return false;
    const most = Math.min(TABLE_ROWS, Math.floor(TABLE_CELLS / Math.max(1, columns)) - 1);
    const bound = startLine + 2 + Math.max(0, most - rowsBefore(state, startLine));
    const first = state.tokens.length;
    if (!table(state, startLine, Math.min(endLine, bound), silent)) return false;
    if (silent) return true;
    for (let i = first + 1; i < state.tokens.length - 1; i++) state.tokens[i].block = false;
    if (state.line === bound) rowsAsText(state, bound, endLine);
    return true;
  };
}

const LESS_THAN = 0x3c;

// In a run of "<" only the last can open a tag or an autolink, and in a run
// of more than DELIMITER_RUN "[" only the last opens a link (no label nests
// that deep): the others are text at once, rather than a pass of every rule
// each (and for "[", a look for its "]").
function openerRun(state: StateInline, silent: boolean): boolean {
  const marker = state.src.charCodeAt(state.pos);
  const longest = marker === LESS_THAN ? 1 : marker === OPEN_BRACKET ? DELIMITER_RUN : 0;
  if (longest === 0) return false;
  let end = state.pos + 1;
  while (end < state.posMax && state.src.charCodeAt(end) === marker) end++;
  if (end - state.pos <= longest) return false;
  if (!silent) state.pending += state.src.slice(state.pos, end - 1);
  state.pos = end - 1;
  return true;
}

// The characters some inline rule starts at (with "]", which a link label's
// scan must meet, and "(" and "{", where the wiki's constructs begin), and
// an "&" that begins a character reference. From any other character that
// ends plain text, the text up to the next of them is text in one step,
// rather than one step and a try of every rule a character: "a]a]…",
// "=+=+…" or "&#x&#x…" cost as plain text does.
const STARTS_A_RULE = new Set([0x0a, 0x21, 0x28, 0x2a, 0x3a, 0x3c, 0x5b, 0x5c, 0x5d, 0x5f, 0x60, 0x7b, 0x7e]);
const AMPERSAND = 0x26;
const REFERENCE = /&(?:#(?:x[a-f0-9]{1,6}|[0-9]{1,7})|[a-z][a-z0-9]{1,31});/iy;

function startsARule(src: string, at: number): boolean {
  const code = src.charCodeAt(at);
  if (code !== AMPERSAND) return STARTS_A_RULE.has(code);
  REFERENCE.lastIndex = at;
  return REFERENCE.test(src);
}

function inertRun(state: StateInline, silent: boolean): boolean {
  const start = state.pos;
  if (startsARule(state.src, start) && state.src.charCodeAt(start) !== CLOSE_BRACKET) return false;
  let end = start + 1;
  while (end < state.posMax && !startsARule(state.src, end)) end++;
  if (!silent) state.pending += state.src.slice(start, end);
  state.pos = end;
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

function replaceRule(md: MarkdownIt, name: string, wrap: (rule: RuleBlock) => RuleBlock): void {
  const rule = md.block.ruler.__rules__[md.block.ruler.__find__(name)];
  md.block.ruler.at(name, wrap(rule.fn), { alt: rule.alt });
}

export function boundedMarkdown(md: MarkdownIt): void {
  md.block.ruler.before('table', 'too_deep', tooDeep);
  replaceRule(md, 'table', boundedTable);
  replaceRule(md, 'blockquote', counted);
  replaceRule(md, 'list', counted);
  md.inline.ruler.before('text', 'inline_budget', inlineBudget);
  md.inline.ruler.after('text', 'inert_run', inertRun);
  md.inline.ruler.before('strikethrough', 'long_run', longRun);
  md.inline.ruler.before('link', 'unclosed_bracket', unclosedBracket);
  md.inline.ruler.before('link', 'opener_run', openerRun);
  md.inline.ruler2.before('fragments_join', 'deep_emphasis', deepEmphasis);
}
