// Markdown that grows while it streams in. Blocks that later text can no
// longer change are rendered once and kept; only the unfinished tail is
// rendered again, so a long reply costs about its last block per frame.
// A tail that is dear to render (one long paragraph, say) is rendered again
// only after three times what its last render took, and the text that came
// meanwhile stands after it as plain text until then: rendering takes at
// most a quarter of the time while the text grows, and a growing tail costs
// time linear in its length. The final DOM equals a one-shot render of the
// whole text.
import type { Token } from 'markdown-it';
import { type Parsed, parseMarkdown, renderBlocks, renderMarkdown } from '../markdown';
import { holdingView } from './view_hold';

// A render this quick runs on every call: a busy machine takes that long
// for a short text now and then.
const CHEAP_MS = 50;
const WAIT_PER_COST = 3;

// The top-level blocks of a parse: each one's tokens and first line.
function blocks(tokens: Token[]): { tokens: Token[]; line: number }[] {
  const out: { tokens: Token[]; line: number }[] = [];
  let start = 0;
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.level !== 0 || token.nesting === 1) continue;
    out.push({ tokens: tokens.slice(start, i + 1), line: tokens[start].map?.[0] ?? -1 });
    start = i + 1;
  }
  return out;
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

  private renderTail(): void {
    let parsed = parseMarkdown(this.rest);
    if (this.changesWhatCameBefore(parsed)) return;
    const cut = this.finalEnd(parsed);
    for (const node of this.tail) node.remove();
    if (cut.length > 0) {
      this.element.append(renderBlocks(cut.tokens, cut.parsed));
      this.done += this.rest.slice(0, cut.length);
      this.rest = this.rest.slice(cut.length);
      parsed = parseMarkdown(this.rest);
      if (this.changesWhatCameBefore(parsed)) return;
    }
    const fragment = renderBlocks(parsed.tokens, parsed);
    this.tail = [...fragment.childNodes];
    this.element.append(fragment);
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
    const complete = this.rest.lastIndexOf('\n') + 1;
    const lines = complete === this.rest.length ? parsed : parseMarkdown(this.rest.slice(0, complete));
    const all = blocks(lines.tokens);
    if (all.length < 2) return none;
    const last = all[all.length - 1];
    const length = lineStart(this.rest, last.line);
    if (length <= 0) return none;
    return { length, tokens: all.slice(0, -1).flatMap((block) => block.tokens), parsed: lines };
  }
}
