// Markdown that grows while it streams in. Blocks that later text can no
// longer change are rendered once and kept; only the unfinished tail is
// rendered again, so a long reply costs about its last block per frame.
// A table that is the last block keeps its rows alike: those on complete
// lines are drawn once, into its body, and only the row still arriving is
// drawn again.
// A tail that is dear to render (one long paragraph, say) is rendered again
// only after three times what its last render took, and the text that came
// meanwhile stands after it as plain text until then: rendering takes at
// most a quarter of the time while the text grows, and a growing tail costs
// time linear in its length. The final DOM equals a one-shot render of the
// whole text.
import type { Token } from 'markdown-it';
import { type Parsed, parseMarkdown, renderBlocks, renderMarkdown } from '../markdown';
import { isRestOfTable } from '../markdown_limits';
import { leadingTable, renderRows, rowEnd } from './stream_table';
import { holdingView } from './view_hold';

// A render this quick runs on every call: a busy machine takes that long
// for a short text now and then.
const CHEAP_MS = 50;
const WAIT_PER_COST = 3;

// The top-level blocks of a parse: each one's tokens and first line. The
// rows past a table's bound are text only after it: they go with it.
function blocks(tokens: Token[]): { tokens: Token[]; line: number }[] {
  const out: { tokens: Token[]; line: number }[] = [];
  let start = 0;
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.level !== 0 || token.nesting === 1) continue;
    const block = tokens.slice(start, i + 1);
    if (out.length > 0 && isRestOfTable(block[0])) out[out.length - 1].tokens.push(...block);
    else out.push({ tokens: block, line: block[0].map?.[0] ?? -1 });
    start = i + 1;
  }
  return out;
}

// How many line feeds `text` holds.
function lineFeeds(text: string): number {
  let count = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) count++;
  return count;
}

// A table drawn with some of its rows, which goes on after them.
interface OpenTable {
  // Its header and delimiter row: what follows them is parsed after these.
  head: string;
  rows: number;
  body: HTMLElement;
}

// Where line `line` of `text` begins.
function lineStart(text: string, line: number): number {
  let at = 0;
  for (let n = 0; n < line; n++) {
    const end = text.indexOf('\n', at);
    if (end < 0) return -1;
    at = end + 1;
  }
  return at;
}

export class MarkdownStream {
  // The text rendered as final blocks, and the rest after it: only the rest
  // is read while streaming, so a frame's work does not grow with the
  // answer (slicing the whole would copy it every frame).
  private done = '';
  private rest = '';
  private pendingCr = false;
  private tail: ChildNode[] = [];
  // The table that `rest` goes on with, if its first rows were drawn.
  private table: OpenTable | null = null;
  // How much of `rest` the tail shows, rendered or as plain text after it.
  private shown = 0;
  private readyAt = 0;
  private catchUp = 0;
  // Reference definitions and raw HTML blocks can change what came before
  // them: a text that has any is rendered whole from then on.
  private whole = false;
  private dirty = false;

  constructor(readonly element: HTMLElement) {}

  get value(): string {
    return this.done + this.rest + (this.pendingCr ? '\n' : '');
  }

  // Line ends are kept as the renderer reads them ("\r\n" and "\r" as "\n"),
  // so that lines match the text.
  append(delta: string): void {
    if (delta === '') return;
    let piece = (this.pendingCr ? '\r' : '') + delta;
    this.pendingCr = piece.endsWith('\r');
    if (this.pendingCr) piece = piece.slice(0, -1);
    this.rest += piece.replace(/\r\n?/g, '\n');
    this.dirty = true;
  }

  // Renders what changed since the last call, or shows it as plain text
  // while the last render's wait lasts.
  render(): void {
    if (!this.dirty) return;
    const wait = this.readyAt - performance.now();
    if (wait > 0) {
      this.showPlain();
      // The text may stop coming for a while: the render happens anyway.
      if (this.catchUp === 0) this.catchUp = window.setTimeout(() => this.renderLate(), wait);
      return;
    }
    this.dirty = false;
    const start = performance.now();
    if (this.whole) this.renderWhole();
    else this.renderTail();
    this.shown = this.rest.length;
    const cost = performance.now() - start;
    this.readyAt = cost > CHEAP_MS ? performance.now() + cost * WAIT_PER_COST : 0;
  }

  // The text is complete: render what is left.
  finish(): void {
    if (this.pendingCr) {
      this.pendingCr = false;
      this.rest += '\n';
      this.dirty = true;
    }
    this.readyAt = 0;
    this.render();
  }

  // The text is complete and none of it was shown as Markdown yet (a stored
  // answer): one pass over the whole, replacing whatever the element held.
  finishWhole(): void {
    this.whole = true;
    this.dirty = true;
    this.finish();
  }

  // Holds the conversation's view as its own changes do.
  private renderLate(): void {
    this.catchUp = 0;
    const view = this.element.closest<HTMLElement>('#messages');
    if (view) holdingView(view, () => this.render());
    else this.render();
  }

  private showPlain(): void {
    const text = this.rest.slice(this.shown);
    if (text === '') return;
    const plain = document.createElement('p');
    plain.className = 'streaming-text';
    plain.textContent = text;
    this.element.append(plain);
    this.tail.push(plain);
    this.shown = this.rest.length;
  }

  // The whole text, or its tokens where they were parsed already.
  private renderWhole(parsed?: Parsed): void {
    this.tail = [];
    this.element.replaceChildren(parsed ? renderBlocks(parsed.tokens, parsed) : renderMarkdown(this.rest));
  }

  // What is parsed of the text: `rest`, after the head of the open table.
  private source(): string {
    return (this.table?.head ?? '') + this.rest;
  }

  private parse(text = this.source()): Parsed {
    return parseMarkdown(text, this.table?.rows ?? 0);
  }

  private keep(length: number): void {
    this.done += this.rest.slice(0, length);
    this.rest = this.rest.slice(length);
  }

  private renderTail(): void {
    let parsed = this.parse();
    if (this.changesWhatCameBefore(parsed)) return;
    const cut = this.finalEnd(parsed);
    for (const node of this.tail) node.remove();
    this.tail = [];
    if (cut.length > 0) {
      this.draw(cut.tokens, cut.parsed);
      this.keep(cut.length);
      this.table = null;
      parsed = this.parse();
      if (this.changesWhatCameBefore(parsed)) return;
    }
    this.tail = this.draw(this.keepRows(parsed), parsed);
  }

  // Draws whole blocks at the end, the first of them the rest of the open
  // table if there is one (its rows go into its body); returns what it
  // added.
  private draw(tokens: Token[], parsed: Parsed): ChildNode[] {
    const table = this.table ? leadingTable(tokens) : null;
    const rows = table && this.table ? renderRows(table, table.rows, parsed) : [];
    this.table?.body.append(...rows);
    const after = tokens.slice(table?.end ?? 0);
    if (after.length === 0) return rows;
    const fragment = renderBlocks(after, parsed);
    const added = [...rows, ...fragment.childNodes];
    this.element.append(fragment);
    return added;
  }

  // The rows on complete lines of a table that `rest` starts with, or goes
  // on with, are final: they are drawn once, and `rest` goes on after them.
  // Returns the tokens left to draw.
  private keepRows(parsed: Parsed): Token[] {
    const table = leadingTable(parsed.tokens);
    if (!table) return parsed.tokens;
    const source = this.source();
    const complete = lineFeeds(source);
    let count = 0;
    while (count < table.rows.length && rowEnd(table.rows[count]) <= complete) count++;
    if (count === 0) return parsed.tokens;
    const final = table.rows.slice(0, count);
    const length = lineStart(source, rowEnd(final[count - 1])) - (this.table?.head.length ?? 0);
    if (this.table) {
      this.table.body.append(...renderRows(table, final, parsed));
    } else {
      const fragment = renderBlocks([...table.open, ...final.flat(), ...table.close], parsed);
      const body = fragment.querySelector('tbody');
      if (!body) return parsed.tokens;
      const first = table.open[0].map?.[0] ?? 0;
      this.table = { head: source.slice(lineStart(source, first), lineStart(source, first + 2)), rows: 0, body };
      this.element.append(fragment);
    }
    this.table.rows += count;
    this.keep(length);
    return [...table.open, ...table.rows.slice(count).flat(), ...table.close, ...parsed.tokens.slice(table.end)];
  }

  // Reference definitions and raw HTML blocks: from then on the text is
  // rendered whole.
  private changesWhatCameBefore(parsed: Parsed): boolean {
    if (Object.keys(parsed.env.references ?? {}).length === 0 && !parsed.tokens.some((token) => token.type === 'html_block')) {
      return false;
    }
    this.whole = true;
    const all = this.done === '';
    this.rest = this.done + this.rest;
    this.done = '';
    this.table = null;
    this.renderWhole(all ? parsed : undefined);
    return true;
  }

  // The blocks at the start of `rest` that no further text can change, and
  // how much of it they hold. The last line may be half received ("2" of
  // "2. Step", "#" of "#tag"), and the last block of the complete lines may
  // go on with the next line: the blocks before that one are final, since
  // the parser ended each with a whole line that nothing after it changes.
  private finalEnd(parsed: Parsed): { length: number; tokens: Token[]; parsed: Parsed } {
    const none = { length: 0, tokens: [], parsed };
    if (blocks(parsed.tokens).length < 2) return none;
    const source = this.source();
    const complete = source.lastIndexOf('\n') + 1;
    const lines = complete === source.length ? parsed : this.parse(source.slice(0, complete));
    const all = blocks(lines.tokens);
    if (all.length < 2) return none;
    const last = all[all.length - 1];
    const length = lineStart(source, last.line) - (this.table?.head.length ?? 0);
    if (length <= 0) return none;
    return { length, tokens: all.slice(0, -1).flatMap((block) => block.tokens), parsed: lines };
  }
}
