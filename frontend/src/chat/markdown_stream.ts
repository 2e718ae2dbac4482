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
    const rest = this.rest;
    const parsed = parseMarkdown(rest);
    if (Object.keys(parsed.env.references ?? {}).length > 0 || parsed.tokens.some((token) => token.type === 'html_block')) {
      this.whole = true;
      const all = this.done === '';
      this.rest = this.done + this.rest;
      this.done = '';
      this.renderWhole(all ? parsed : undefined);
      return;
    }
    // Every block before the last one is final: the parser ended it because
    // something else began.
    const all = blocks(parsed.tokens);
    const last = all.length - 1;
    const cut = last > 0 ? lineStart(rest, all[last].line) : -1;
    for (const node of this.tail) node.remove();
    let tail = parsed.tokens;
    if (cut > 0) {
      const frozen = all.slice(0, last).flatMap((block) => block.tokens);
      this.element.append(renderBlocks(frozen, parsed));
      this.done += rest.slice(0, cut);
      this.rest = rest.slice(cut);
      tail = all[last].tokens;
    }
    const fragment = renderBlocks(tail, parsed);
    this.tail = [...fragment.childNodes];
    this.element.append(fragment);
  }
}
