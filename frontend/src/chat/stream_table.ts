// The rows of a table that streams in, drawn a few at a time into the body
// of the table drawn already. Each row is a line of its own that no later
// line changes, so a row on a complete line is final.
import type { Token } from 'markdown-it';
import { type Parsed, renderBlocks } from '../markdown';

// The tokens of a table that a parse starts with: from its opening to its
// body's opening (if it has a body), each row's, and its closing.
export interface TableTokens {
  open: Token[];
  rows: Token[][];
  close: Token[];
  // The index of the first token after the table.
  end: number;
}

export function leadingTable(tokens: Token[]): TableTokens | null {
  if (tokens[0]?.type !== 'table_open') return null;
  let end = 1;
  while (tokens[end].type !== 'table_close' || tokens[end].level !== 0) end++;
  const body = tokens.findIndex((token, at) => at < end && token.type === 'tbody_open');
  const open = body < 0 ? end : body + 1;
  const close = body < 0 ? end : end - 1;
  const rows: Token[][] = [];
  for (let at = open; at < close; ) {
    let next = at + 1;
    while (tokens[next].type !== 'tr_close') next++;
    rows.push(tokens.slice(at, next + 1));
    at = next + 1;
  }
  return { open: tokens.slice(0, open), rows, close: tokens.slice(close, end + 1), end: end + 1 };
}

// The line after `row`.
export function rowEnd(row: Token[]): number {
  return row[0].map?.[1] ?? 0;
}

// Some rows of `table`, rendered as the whole table renders them, to go
// into the body of a table drawn already.
export function renderRows(table: TableTokens, rows: Token[][], parsed: Parsed): Element[] {
  if (rows.length === 0) return [];
  const tokens = [table.open[0], table.open[table.open.length - 1], ...rows.flat(), ...table.close];
  return [...(renderBlocks(tokens, parsed).querySelector('tbody')?.children ?? [])];
}
