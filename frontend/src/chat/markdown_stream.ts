// Markdown that grows while it streams in. Blocks that later text can no
// longer change are rendered once and kept; only the unfinished tail is
// rendered again, so a long reply costs about its last block per frame.
// The final DOM equals a one-shot render of the whole text.
import type { Tokens } from 'marked';
import { lex, renderMarkdown, renderTokens } from '../markdown';

export class MarkdownStream {
  // The text rendered as final blocks, and the rest after it: only the rest
  // is read while streaming, so a frame's work does not grow with the
  // answer (slicing the whole would copy it every frame).
  private done = '';
  private rest = '';
  private pendingCr = false;
  private tail: ChildNode[] = [];
  // Reference definitions and raw HTML blocks can change what came before
  // them: a text that has any is rendered whole from then on.
  private whole = false;
  private dirty = false;

  constructor(readonly element: HTMLElement) {}

  get value(): string {
    return this.done + this.rest + (this.pendingCr ? '\n' : '');
  }

  // Line ends are kept as the renderer reads them ("\r\n" and "\r" as "\n"),
  // so that block lengths match the text.
  append(delta: string): void {
    if (delta === '') return;
    let piece = (this.pendingCr ? '\r' : '') + delta;
    this.pendingCr = piece.endsWith('\r');
    if (this.pendingCr) piece = piece.slice(0, -1);
    this.rest += piece.replace(/\r\n?/g, '\n');
    this.dirty = true;
  }

  // Renders what changed since the last call.
  render(): void {
    if (!this.dirty) return;
    this.dirty = false;
    if (this.whole) {
      this.element.replaceChildren(renderMarkdown(this.rest));
      return;
    }
    const rest = this.rest;
    const tokens = lex(rest);
    if (Object.keys(tokens.links).length > 0 || tokens.some((token) => token.type === 'html')) {
      this.whole = true;
      this.rest = this.done + this.rest;
      this.done = '';
      this.dirty = true;
      this.tail = [];
      this.render();
      return;
    }
    // Every block before the last one with content is final: the lexer ended
    // it because something else began.
    let last = tokens.length - 1;
    while (last >= 0 && tokens[last].type === 'space') last--;
    let keep = Math.max(0, last);
    const length = (list: Tokens.Generic[]) => list.reduce((sum, token) => sum + token.raw.length, 0);
    if (length(tokens) !== rest.length) keep = 0;
    for (const node of this.tail) node.remove();
    if (keep > 0) {
      this.element.append(renderTokens(tokens.slice(0, keep), tokens));
      const frozen = length(tokens.slice(0, keep));
      this.done += rest.slice(0, frozen);
      this.rest = rest.slice(frozen);
    }
    const tail = renderTokens(tokens.slice(keep), tokens);
    this.tail = [...tail.childNodes];
    this.element.append(tail);
  }

  // The text is complete: render what is left.
  finish(): void {
    if (this.pendingCr) {
      this.pendingCr = false;
      this.rest += '\n';
      this.dirty = true;
    }
    this.render();
  }

  // The text is complete and none of it was shown as Markdown yet (a stored
  // answer): one pass over the whole, replacing whatever the element held.
  finishWhole(): void {
    this.whole = true;
    this.dirty = true;
    this.finish();
  }
}
