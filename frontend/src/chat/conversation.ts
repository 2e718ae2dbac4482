// The conversation view: user bubbles, assistant answers streaming in as
// Markdown with folded thinking, tool cards, dividers and notes. It follows
// the chat events of a run and can be redrawn from the agent's messages.
import { h } from '../dom';
import { announce } from '../overlay';
import { t, type TextKey, tx } from '../texts';
import type { UiMessage } from '../contract/records';
import { DeferredMarkdown } from './deferred_markdown';
import { MarkdownStream } from './markdown_stream';
import { ToolCard } from './tool_cards';
import { resultText } from './tool_values';
import { afterPaint, followEnd, holdingView, showEnd } from './view_hold';

const THINKING_OPEN = '<thinking>';
const THINKING_CLOSE = '</thinking>';
// A stored answer marks its thinking as the live reply does, each mark on a
// line of its own; the parts of an answer are joined by line feeds.
const STORED_THINKING = /(?:^|\n)<thinking>\n([\s\S]*?)\n<\/thinking>(?=\n|$)/g;
const COMPACTED = '[Context Compacted';
// About two screens of text are drawn at once when a session is redrawn
// (whole turns, the last one at least); older rows follow in slices sized
// to take about a frame and a half each, so the page answers the reader
// meanwhile, their answers as plain text at first. Each slice lays out the
// conversation again: slices of half that take twice as many frames.
const SCREENS_AT_ONCE = 2;
const MIN_FIRST_CHARS = 2000;
const MIN_SLICE_ROWS = 20;
const SLICE_MS = 24;

// Where the turn holding row `at` begins (its user row), so that a turn's
// answer and tool rows are drawn together.
function turnStart(rows: UiMessage[], at: number): number {
  let start = Math.max(0, at);
  while (start > 0 && rows[start].type !== 'user') start--;
  return start;
}

// The thinking and text parts of a stored answer, in the order they came.
function storedParts(content: string): { kind: Segment['kind']; text: string }[] {
  const parts: { kind: Segment['kind']; text: string }[] = [];
  let at = 0;
  for (const match of content.matchAll(STORED_THINKING)) {
    if (match.index > at) parts.push({ kind: 'text', text: content.slice(at, match.index) });
    parts.push({ kind: 'thinking', text: match[1] });
    at = match.index + match[0].length + 1; // past the line feed before the next part
  }
  if (at < content.length) parts.push({ kind: 'text', text: content.slice(at) });
  return parts;
}

const isCompaction = (row: UiMessage) => row.type === 'user' && row.content.startsWith(COMPACTED);

// A compaction's summary stands for the talk before the messages it kept,
// though the agent lists it after them: it is drawn first.
function summaryFirst(rows: UiMessage[]): UiMessage[] {
  const summaries = rows.filter(isCompaction);
  return summaries.length === 0 ? rows : summaries.concat(rows.filter((row) => !isCompaction(row)));
}

// About how many characters of text fill `view`: its area over that of a
// character, half an em wide and a line of 1.5 em high.
function screenChars(view: HTMLElement): number {
  const size = parseFloat(getComputedStyle(view).fontSize) || 14;
  return Math.round((view.clientWidth * view.clientHeight) / (0.75 * size * size));
}

// Where the last turns holding about `wanted` characters of text begin.
function firstScreenStart(rows: UiMessage[], wanted: number): number {
  let at = rows.length;
  let chars = 0;
  while (at > 0 && chars < wanted) {
    const start = turnStart(rows, at - 1);
    for (let i = start; i < at; i++) chars += rows[i].content?.length ?? 0;
    at = start;
  }
  return at;
}

// The rows of the next slice: as many more or fewer than `rows` as the last
// slice's time `spent` was short of or over SLICE_MS, at most twice as many.
function nextSliceRows(rows: number, spent: number): number {
  return Math.max(MIN_SLICE_ROWS, Math.min(2 * rows, Math.round((rows * SLICE_MS) / Math.max(spent, 1))));
}

const WARM_UP_ANSWER = [
  '## Heading 标题',
  'Text **bold 粗体** *italic 斜体* `code 代码` [link 链接](https://example.com).',
  '- one 一\n- two 二',
  '```cpp\nint main() { return 0; }  // 注释\n```',
  '| name 名称 | size |\n|---|---:|\n| input 输入 | 1 |',
  '> quote 引用',
].join('\n\n');

interface Deferral {
  element: HTMLElement;
  text: string;
  render(): void;
}

interface Segment {
  kind: 'text' | 'thinking';
  stream: MarkdownStream;
}

class AssistantMessage {
  readonly element: HTMLElement;
  private body: HTMLElement;
  private segments: Segment[] = [];
  private thinking: Segment | null = null;
  private pending = new Set<Segment>();
  cards: ToolCard[] = [];
  finished = false;

  constructor() {
    this.body = h('div', { class: 'assistant-body' });
    this.element = h(
      'article',
      { class: 'message assistant', 'aria-label': t('assistant') },
      this.body,
    );
  }

  update(content: string): void {
    if (content === THINKING_OPEN) {
      this.thinking = this.newSegment('thinking');
      return;
    }
    if (content === THINKING_CLOSE) {
      this.thinking = null;
      return;
    }
    let segment = this.thinking;
    if (!segment) {
      const last = this.segments[this.segments.length - 1];
      segment = last && last.kind === 'text' && this.body.lastElementChild === last.stream.element ? last : this.newSegment('text');
    }
    segment.stream.append(content);
    this.pending.add(segment);
  }

  // Called once per frame while deltas arrive.
  render(): void {
    for (const segment of this.pending) segment.stream.render();
    this.pending.clear();
  }

  addCard(card: ToolCard): void {
    this.cards.push(card);
    this.body.append(card.element);
  }

  finish(note?: TextKey): void {
    for (const segment of this.segments) segment.stream.finish();
    this.pending.clear();
    this.thinking = null;
    this.finished = true;
    if (note) this.addNote(note);
  }

  addNote(note: TextKey): void {
    this.element.append(tx(h('p', { class: 'message-note' }), note));
  }

  text(): string {
    return this.segments.filter((s) => s.kind === 'text').map((s) => s.stream.value).join('\n');
  }

  // A stored answer, its thinking folded and its text as Markdown, as the
  // live reply showed them. With `later`, rendering them is left to whoever
  // takes them, and the text stands meanwhile.
  static whole(content: string, later?: Deferral[]): AssistantMessage {
    const message = new AssistantMessage();
    message.finished = true;
    for (const part of storedParts(content)) {
      const { stream } = message.newSegment(part.kind);
      stream.append(part.text);
      if (later) later.push({ element: stream.element, text: part.text, render: () => stream.finishWhole() });
      else stream.finishWhole();
    }
    return message;
  }

  private newSegment(kind: Segment['kind']): Segment {
    const element = h('div', { class: 'markdown' });
    const segment = { kind, stream: new MarkdownStream(element) };
    if (kind === 'thinking') {
      this.body.append(
        h('details', { class: 'thinking' }, tx(h('summary', {}), 'thinking'), element),
      );
    } else {
      this.body.append(element);
    }
    this.segments.push(segment);
    return segment;
  }
}

export interface UserMessageOptions {
  images?: string[]; // blob: addresses of the attached images
  feishu?: boolean;
}

export class Conversation {
  readonly element: HTMLElement;
  private current: AssistantMessage | null = null;
  private last: AssistantMessage | null = null;
  private cards = new Map<string, ToolCard>();
  private orphanChunks = '';
  private framePending = false;
  private empty: HTMLElement;
  // While rows are redrawn: where new elements go instead of the view.
  private target: DocumentFragment | null = null;
  // Counts the clears: a slice of older rows from before the last one is dropped.
  private fill = 0;
  private deferred: DeferredMarkdown;
  private changing = false;
  // The cards the run's events made or changed: those not settled when the
  // run stops show it.
  private runCards = new Set<ToolCard>();

  constructor() {
    this.empty = tx(h('p', { class: 'empty-chat' }), 'empty_chat');
    this.element = h('div', { id: 'messages', role: 'region', 'aria-label': t('conversation'), 'data-t-label': 'conversation', tabindex: 0 }, this.empty);
    this.deferred = new DeferredMarkdown(this.element);
    followEnd(this.element);
  }

  clear(): void {
    this.fill++;
    this.deferred.clear();
    this.element.replaceChildren(this.empty);
    this.current = null;
    this.last = null;
    this.cards.clear();
    this.runCards.clear();
    this.orphanChunks = '';
  }

  // Gets the renderer and the fonts an answer uses ready before the first
  // answer or session needs them: a turn with every construct, in Latin and
  // Chinese, is drawn and laid out out of sight, then removed.
  warmUp(): void {
    const card = new ToolCard('', 'read');
    card.setArgs({ path: '/home/用户/notes.md' });
    card.setResult('Read 读取 3 lines', false);
    card.element.open = true;
    const sample = h(
      'div',
      { class: 'warm-up', 'aria-hidden': 'true' },
      h('article', { class: 'message user' }, h('div', { class: 'user-text' }, 'Question 问题')),
      AssistantMessage.whole(WARM_UP_ANSWER).element,
      card.element,
    );
    this.element.append(sample);
    void sample.offsetHeight;
    sample.remove();
  }

  get streaming(): boolean {
    return this.current !== null;
  }

  addUser(text: string, options: UserMessageOptions = {}): HTMLElement {
    const bubble = h(
      'article',
      { class: options.feishu ? 'message user feishu' : 'message user', 'aria-label': t('you') },
      options.feishu ? tx(h('span', { class: 'badge' }), 'from_feishu') : null,
      text ? h('div', { class: 'user-text', dir: 'auto' }, text) : null,
    );
    if (options.images?.length) {
      bubble.append(h('div', { class: 'user-images' }, ...options.images.map((src) => h('img', { src, alt: '' }))));
    }
    this.add(bubble);
    // A new turn: a stop before its first answer marks this turn, not the one before.
    this.last = null;
    return bubble;
  }

  addDivider(text: string): void {
    this.add(h('div', { class: 'divider', role: 'separator' }, h('span', {}, text)));
  }

  addNote(text: string, kind: 'error' | 'info' = 'info'): void {
    this.add(h('p', { class: `chat-note ${kind}` }, text));
  }

  // --- events of a run ---

  messageStart(): void {
    this.finishCurrent();
    this.current = new AssistantMessage();
    this.last = this.current;
    this.add(this.current.element);
  }

  messageUpdate(content: string): void {
    if (!this.current) this.messageStart();
    this.current!.update(content);
    this.schedule();
  }

  messageEnd(): void {
    const message = this.current;
    this.finishCurrent();
    if (message) {
      const text = message.text().trim();
      if (text) announce(t('reply_finished', text.length > 200 ? `${text.slice(0, 200)}…` : text));
    }
  }

  // The run ended: stopped by the user or cut off.
  stopped(reason: string): void {
    const note: TextKey = reason === 'interrupted' ? 'reply_stopped' : 'reply_ended_early';
    const message = this.current ?? this.last;
    this.renderNow();
    this.change(() => {
      for (const card of this.runCards) card.stopped();
      this.runCards.clear();
      if (this.current) {
        this.current.finish(note);
        this.current = null;
      } else if (message && !message.element.querySelector('.message-note')) {
        message.addNote(note);
      } else {
        this.addNote(t(note));
      }
    });
    announce(t(note));
  }

  toolCallStart(id: string, name: string): void {
    this.change(() => {
      const card = this.card(id, name);
      if (this.orphanChunks && !card.hasFinalArgs) {
        card.addChunk(this.orphanChunks);
        this.orphanChunks = '';
      }
    });
  }

  toolCallChunk(id: string, chunk: string): void {
    this.change(() => {
      const card = id ? this.card(id, '') : this.openCard();
      if (card) card.addChunk(chunk);
      else this.orphanChunks += chunk;
    });
  }

  toolCallEnd(id: string, args: unknown): void {
    this.change(() => this.card(id, '').setArgs(args));
  }

  toolExecutionStart(id: string, name: string, args: unknown): void {
    this.change(() => {
      const card = this.card(id, name);
      if (!card.hasFinalArgs) card.setArgs(args);
      card.running();
    });
  }

  toolResult(id: string, name: string, result: unknown, isError: boolean): void {
    this.change(() => this.card(id, name).setResult(result, isError));
  }

  // --- redraw from the agent's message view ---

  // The last turns are drawn at once, so the first screen shows without
  // waiting for a long session; the older ones are put in above them a
  // slice at a time after each paint, the view staying where it was, and
  // their answers' Markdown is rendered after that.
  redraw(stored: UiMessage[]): void {
    this.clear();
    const rows = summaryFirst(stored);
    const at = firstScreenStart(rows, Math.max(MIN_FIRST_CHARS, SCREENS_AT_ONCE * screenChars(this.element)));
    this.element.append(this.renderRows(rows.slice(at)));
    showEnd(this.element);
    this.prependOlder(rows.slice(0, at), this.fill);
  }

  private prependOlder(rows: UiMessage[], fill: number, count = MIN_SLICE_ROWS): void {
    if (rows.length === 0) {
      this.deferred.start();
      return;
    }
    afterPaint(() => {
      if (fill !== this.fill) return;
      const began = performance.now();
      const at = turnStart(rows, rows.length - count);
      const later: Deferral[] = [];
      const older = this.renderRows(rows.slice(at), later);
      this.deferred.addOlder(later);
      holdingView(this.element, () => this.element.insertBefore(older, this.element.firstChild));
      this.prependOlder(rows.slice(0, at), fill, nextSliceRows(rows.length - at, performance.now() - began));
    });
  }

  // Rows as they are shown, built apart from the page (so no layout runs
  // meanwhile); a reply that streams keeps its place. With `later`, the
  // answers' Markdown is left there to be rendered.
  private renderRows(rows: UiMessage[], later?: Deferral[]): DocumentFragment {
    const fragment = document.createDocumentFragment();
    const { current, last } = this;
    this.current = null;
    this.last = null;
    this.target = fragment;
    let previous = '';
    for (const row of rows) {
      if (row.type === 'tool_call' && previous !== 'assistant' && previous !== 'tool_call') {
        // A message of tool calls only has no answer row of its own.
        this.last = AssistantMessage.whole('');
        this.add(this.last.element);
      }
      previous = row.type;
      switch (row.type) {
        case 'user':
          this.redrawUser(row.content);
          break;
        case 'assistant': {
          const message = AssistantMessage.whole(row.content, later);
          // Drawn as the live stop drew it.
          if (row.stopped === true) message.addNote('reply_stopped');
          this.last = message;
          this.add(message.element);
          break;
        }
        case 'tool_call': {
          const card = this.card(row.tool_call_id ?? '', row.tool_name ?? '');
          card.setArgs(row.tool_args);
          // An answer of calls only, stopped: under the message its cards stand in.
          if (row.stopped === true) this.last?.addNote('reply_stopped');
          break;
        }
        case 'tool_result':
          this.card(row.tool_call_id ?? '', row.tool_name ?? '').setResult(row.content || resultText(row.tool_result), row.is_error === true);
          break;
        default:
          this.add(this.folded('system_row', row.content));
      }
    }
    this.target = null;
    this.current = current;
    this.last = last;
    return fragment;
  }

  private redrawUser(content: string): void {
    if (content.startsWith(COMPACTED)) this.add(this.folded('context_compacted_row', content));
    else if (content.startsWith('[Branch Summary]')) this.add(this.folded('branch_summary_row', content));
    else this.addUser(content);
  }

  private folded(title: TextKey, content: string): HTMLElement {
    const body = h('div', { class: 'markdown' });
    const stream = new MarkdownStream(body);
    stream.append(content);
    stream.finishWhole();
    return h('details', { class: 'message summary' }, tx(h('summary', {}), title), body);
  }

  // The card of a call id, made where the call belongs when it is new: in
  // the answer that streams, else the last answer (a call the model wrote as
  // text is known only when it runs), else on its own.
  private card(id: string, name: string): ToolCard {
    let card = id ? this.cards.get(id) : undefined;
    if (!card) {
      card = new ToolCard(id, name);
      if (id) this.cards.set(id, card);
      const owner = this.current ?? this.last;
      if (owner) owner.addCard(card);
      else this.add(h('div', { class: 'message assistant tools-only' }, card.element));
    } else {
      card.setName(name);
    }
    if (!this.target) this.runCards.add(card);
    return card;
  }

  // A chunk without an id belongs to the call whose arguments still stream.
  private openCard(): ToolCard | undefined {
    const cards = (this.current ?? this.last)?.cards ?? [];
    for (let i = cards.length - 1; i >= 0; i--) if (!cards[i].hasFinalArgs) return cards[i];
    return undefined;
  }

  private finishCurrent(): void {
    const message = this.current;
    if (!message) return;
    this.renderNow();
    this.change(() => message.finish());
    this.current = null;
  }

  private schedule(): void {
    if (this.framePending) return;
    this.framePending = true;
    requestAnimationFrame(() => this.renderNow());
  }

  private renderNow(): void {
    this.framePending = false;
    const message = this.current;
    if (message) this.change(() => message.render());
  }

  // Every change of the view: one that was at its end stays there, else its
  // top row stays put. Rows built apart from the page (a redraw) and a
  // change within a change need no holding of their own.
  private change(work: () => void): void {
    if (this.target || this.changing) {
      work();
      return;
    }
    this.changing = true;
    try {
      holdingView(this.element, work);
    } finally {
      this.changing = false;
    }
  }

  private add(element: HTMLElement): void {
    this.empty.remove();
    this.change(() => (this.target ?? this.element).append(element));
  }
}
