// The chat: sending and stopping, the queue of messages sent during a run
// or while a session command holds the chat, and the run's events turned
// into the conversation.
import { errorText, invoke, listen } from '../bridge';
import { h } from '../dom';
import { notify } from '../overlay';
import type { Store } from '../store';
import { t, tCount, tx } from '../texts';
import type {
  CompactionFigures, MessageQueued, MessageUpdate, QueueProcess, StreamingStopped, ToolCallChunk, ToolCallEnd,
  ToolCallStart, ToolExecutionStart, ToolResult, UiMessage,
} from '../contract/records';
import { type Attachment, Composer, toImageInputs } from './composer';
import { Conversation } from './conversation';
import { kept, keeper } from '../page_keep';
import { refusedBeforeRun, showRunFailure } from './send_outcome';
import { StaleReads } from './stale_reads';

const MEMORY_NOTICE_MS = 3000;
// The texts of the messages waiting for their run, for a page loaded again.
const QUEUED_KEY = 'vorl_queued';

// A message sent while the chat was busy, whose run has not begun: shown
// as a queued chip, or, sent after a Stop, as sent (its run comes once the
// stopped run has ended).
interface Waiting {
  element: HTMLElement; // the chip, or the bubble of a message shown as sent
  text: string;
  attachments: Attachment[];
  sent: boolean;
  // Handed to the program (send_gui_message called).
  invoked: boolean;
  // The program said it queued it (message_queued); until then it may have
  // found the chat free and run it at once.
  queued: boolean;
}

export class Chat {
  readonly element: HTMLElement;
  readonly conversation = new Conversation();
  readonly composer: Composer;
  private queue: HTMLElement;
  private waiting: Waiting[] = [];
  // From the Stop until the program says the run ended: the run is over for
  // the page (its late events are dropped, Send is offered), not yet for the
  // program.
  private stopping = false;
  // The last stop_streaming: a message sent after the Stop reaches the
  // program after it, or the stop would take it from the queue.
  private stopSent: Promise<unknown> = Promise.resolve();
  // The holds of session commands under way (the program holds the chat
  // meanwhile and queues what is sent), and the runs begun, by this page or
  // not: a redraw from rows read since a run began would wipe what it draws.
  private readonly reads = new StaleReads();
  private redrawAtRunEnd = false;
  // Feishu messages shown when they came, whose run has not begun yet.
  private feishuShown: { text: string; bubble: HTMLElement }[] = [];
  private keepQueued = keeper(QUEUED_KEY, () => this.waiting.map((w) => w.text));

  constructor(private store: Store, private refreshStatus: () => void = () => undefined) {
    this.composer = new Composer({
      send: (text, images) => void this.send(text, images),
      stop: () => this.stop(),
      acceptsImages: () => this.modelAcceptsImages(),
    });
    this.queue = h('ul', { class: 'queue', 'data-t-label': 'queue_label', 'aria-label': t('queue_label') });
    this.element = h('div', { id: 'chat' }, this.conversation.element, this.queue, this.composer.element);
    store.subscribe((state, changed) => {
      if (changed.has('running')) this.composer.setRunning(state.running);
    });
  }

  // Listeners go in before `initialize` runs: earlier events are lost.
  listen(): void {
    const c = this.conversation;
    // What a stopped run still sent, in flight when Stop was pressed, is not drawn.
    const ofTheRun = <T>(event: string, handle: (payload: T) => void) =>
      listen<T>(event, (payload) => {
        if (!this.stopping) handle(payload);
      });
    ofTheRun('message_start', () => {
      if (!this.running) this.runBegunElsewhere();
      this.setRunning(true);
      c.messageStart();
    });
    ofTheRun<MessageUpdate>('message_update', (p) => c.messageUpdate(p.content));
    ofTheRun('message_end', () => c.messageEnd());
    ofTheRun<ToolCallStart>('tool_call_start', (p) => c.toolCallStart(p.toolCallId, p.toolName));
    ofTheRun<ToolCallChunk>('tool_call_chunk', (p) => c.toolCallChunk(p.toolCallId, p.chunk));
    ofTheRun<ToolCallEnd>('tool_call_end', (p) => c.toolCallEnd(p.toolCallId, p.args));
    ofTheRun<ToolExecutionStart>('tool_execution_start', (p) => c.toolExecutionStart(p.toolCallId, p.toolName, p.args));
    ofTheRun<ToolResult>('tool_result', (p) => c.toolResult(p.toolCallId, p.toolName, p.result, p.isError));
    listen<StreamingStopped>('streaming_stopped', (p) => {
      // A Stop pressed here marked its turn at once.
      if (!this.stopping) c.stopped(p.reason);
      this.stopping = false;
      this.unsentBack(p.unsent);
      // What is still waiting runs next: the program goes on to it.
      if (this.waiting.length === 0) this.runEnded();
    });
    // Only the oldest message waiting can have found the chat free (the
    // program runs them oldest first): a message queued is the newest one
    // handed over and not known to be queued.
    listen<MessageQueued>('message_queued', () => {
      const waiting = this.waiting.filter((w) => w.invoked && !w.queued).pop();
      if (waiting) waiting.queued = true;
    });
    listen<QueueProcess>('queue_process', (p) => {
      this.stopping = false;
      this.queueProcess(p);
    });
    listen('agent_ready', () => {
      this.stopping = false;
      // The program's queue is empty now: a chip still shown as queued ran unseen.
      for (const waiting of this.waiting.filter((w) => w.queued)) this.removeWaiting(waiting);
      c.messageEnd();
      this.runEnded();
    });
    listen<CompactionFigures>('auto_compaction', (p) =>
      c.addDivider(p.tokens_after > p.tokens_before
        ? tCount('compacted_grew_divider', p.entries_removed, p.entries_removed, p.tokens_before, p.tokens_after)
        : tCount('compacted_divider', p.entries_removed, p.entries_removed, p.tokens_saved, p.tokens_before, p.tokens_after)),
    );
    // The event's own text is always Chinese; the page says it in the
    // interface language.
    listen('memory_saved', () => notify(t('memory_saved'), 'info', MEMORY_NOTICE_MS));
  }

  get running(): boolean {
    return this.store.get().running;
  }

  // Esc and the stop button: one stop_streaming per run. The run is over
  // for the page at once: its turn is marked and Send offered, as the
  // status the stop leaves says; the program's end of it follows.
  stop(): boolean {
    if (!this.running) return false;
    this.stopping = true;
    this.conversation.stopped('interrupted');
    this.setRunning(false);
    this.stopSent = invoke('stop_streaming').then(this.refreshStatus, (error: unknown) => {
      this.stopping = false;
      this.setRunning(true);
      notify(errorText(error), 'error');
    });
    return true;
  }

  // A session command's work: messages sent meanwhile are queued, as the
  // program queues them.
  held<T>(work: () => Promise<T>): Promise<T> {
    return this.reads.held(work);
  }

  // Draws the session from the agent's messages. Rows read after a run
  // began (since the hold of the command that asks, if any) may lack what
  // it has drawn: while it goes on, what it draws stays and the session is
  // drawn again once it ends; when it has ended already, they are read again.
  async redrawSession(): Promise<void> {
    let read = this.reads.mark();
    for (;;) {
      const rows = await invoke<UiMessage[]>('get_agent_messages');
      if (!this.reads.staleSince(read)) {
        this.feishuShown = [];
        this.conversation.redraw(rows);
        return;
      }
      if (this.running) {
        this.redrawAtRunEnd = true;
        return;
      }
      read = this.reads.markNow();
    }
  }

  async redrawLoadedAgain(): Promise<void> {
    const rows = await invoke<UiMessage[]>('get_agent_messages');
    this.feishuShown = [];
    this.conversation.redraw(rows);
    if (this.reads.anyRunBegun || this.running) this.redrawAtRunEnd = true;
  }

  // The program still holds what was queued while its run goes on; the
  // chips show it again (their images stayed with the page that ended).
  // With no run, those messages have run or were dropped meanwhile.
  restoreKept(runGoing: boolean): void {
    const texts = kept<string[]>(QUEUED_KEY) ?? [];
    if (!runGoing || !Array.isArray(texts)) {
      this.keepQueued();
      return;
    }
    for (const text of texts) {
      if (typeof text !== 'string') continue;
      const waiting = this.addChip(text, []);
      waiting.invoked = waiting.queued = true;
    }
  }

  focusComposer(): void {
    this.composer.focus();
  }

  // An empty conversation for a new session, unless a run has begun in it
  // meanwhile: then the session is drawn as it is.
  clear(): void {
    if (this.reads.staleSinceHold()) {
      this.redrawLater();
      return;
    }
    this.feishuShown = [];
    this.conversation.clear();
    this.clearWaiting();
  }

  // A message received by the Feishu bridge. While the chat is busy the
  // program queues it, and it shows when its turn comes.
  showFeishu(text: string): void {
    if (this.running || this.reads.holding) return;
    this.feishuShown.push({ text, bubble: this.conversation.addUser(text, { feishu: true }) });
  }

  private async send(text: string, attachments: Attachment[]): Promise<void> {
    if (this.noModelChosen()) {
      const bubble = this.conversation.addUser(text, { images: attachments.map((a) => a.url) });
      this.notSent(text, attachments, bubble, t('no_model_chosen'));
      return;
    }
    const queued = this.running || this.reads.holding || this.stopping;
    let images;
    try {
      images = attachments.length > 0 ? await toImageInputs(attachments) : undefined;
    } catch (error) {
      notify(t('image_unreadable', errorText(error)), 'error');
      this.composer.restore(text, attachments);
      return;
    }
    let waiting: Waiting | undefined;
    let bubble: HTMLElement | undefined;
    if (this.stopping) {
      // The user's next message: it runs once the stopped run has ended.
      bubble = this.conversation.addUser(text, { images: attachments.map((a) => a.url) });
      waiting = this.addWaiting(bubble, text, attachments, true);
      await this.stopSent;
    } else if (queued) {
      waiting = this.addChip(text, attachments);
    } else {
      bubble = this.conversation.addUser(text, { images: attachments.map((a) => a.url) });
      this.reads.runBegan();
      this.setRunning(true);
    }
    if (waiting) waiting.invoked = true;
    try {
      await invoke('send_gui_message', images ? { message: text, images } : { message: text });
    } catch (error) {
      const reason = errorText(error);
      if (waiting && !waiting.sent) this.removeWaiting(waiting);
      else if (waiting) this.forget(waiting);
      // The run's own end (agent_ready or streaming_stopped) tells when the chat is free.
      if (!refusedBeforeRun(reason)) showRunFailure(this.conversation.element, bubble, reason);
      else this.notSent(text, attachments, bubble, reason);
    }
  }

  // A message the program never took: marked in its bubble, back in the composer.
  private notSent(text: string, attachments: Attachment[], bubble: HTMLElement | undefined, reason: string): void {
    if (bubble) {
      bubble.classList.add('failed');
      bubble.append(tx(h('p', { class: 'message-note error' }), 'send_failed', reason));
      this.conversation.messageEnd();
      this.setRunning(false);
    }
    notify(reason, 'error');
    this.composer.restore(text, attachments);
  }

  // The program would run a message without a model and fail it, so the page
  // holds it back; with no status yet, the program decides.
  private noModelChosen(): boolean {
    const { status } = this.store.get();
    return status !== null && !(status.provider && status.model);
  }

  private queueProcess(p: QueueProcess): void {
    const feishu = p.source === 'feishu';
    if (feishu) {
      // Shown when it came, it now moves to where its run begins.
      const shown = this.feishuShown.findIndex((m) => m.text === p.content);
      if (shown >= 0) this.feishuShown.splice(shown, 1)[0].bubble.remove();
    }
    const at = feishu ? -1 : this.waiting.findIndex((w) => w.text === p.content);
    const waiting = feishu ? undefined : this.waiting[at >= 0 ? at : 0];
    this.reads.runBegan();
    this.conversation.messageEnd();
    if (waiting?.sent) {
      this.sentRunBegins(waiting);
    } else {
      if (waiting) this.removeWaiting(waiting);
      this.conversation.addUser(p.content, { feishu, images: waiting?.attachments.map((a) => a.url) });
    }
    this.setRunning(true);
  }

  // A message shown as sent after a Stop begins its run, and its answer
  // follows it: the messages sent after it wait behind that run, and are
  // shown so (queued chips) until their turn, rather than above its answer.
  private sentRunBegins(waiting: Waiting): void {
    this.forget(waiting);
    for (const later of this.waiting.filter((w) => w.sent)) {
      later.element.remove();
      later.element = this.chip(later.text, later.attachments);
      later.sent = false;
    }
  }

  // A run the page did not see begin: a message shown as queued that the
  // program found the chat free for (the hold or the run had just ended),
  // else the Feishu bridge's.
  private runBegunElsewhere(): void {
    this.reads.runBegan();
    const waiting = this.waiting.find((w) => !w.queued);
    if (!waiting) {
      this.feishuShown.shift();
      return;
    }
    if (waiting.sent) {
      this.sentRunBegins(waiting);
      return;
    }
    this.removeWaiting(waiting);
    this.conversation.addUser(waiting.text, { images: waiting.attachments.map((a) => a.url) });
  }

  private runEnded(): void {
    this.setRunning(false);
    if (this.redrawAtRunEnd) this.redrawLater();
  }

  private redrawLater(): void {
    this.redrawAtRunEnd = false;
    if (this.running) {
      this.redrawAtRunEnd = true;
      return;
    }
    this.redrawSession().catch((error: unknown) => notify(errorText(error), 'error'));
  }

  // A stop empties the program's queue, and the program names the texts it
  // took: those go back to the composer with their images, in their order,
  // after what is typed there now. The rest it runs.
  private unsentBack(unsent: string[]): void {
    const back: Waiting[] = [];
    for (const text of unsent) {
      const waiting = this.waiting.find((w) => w.text === text && !back.includes(w));
      if (waiting) back.push(waiting);
    }
    if (back.length === 0) return;
    back.sort((a, b) => this.waiting.indexOf(a) - this.waiting.indexOf(b));
    for (const waiting of back) this.removeWaiting(waiting);
    this.composer.append(back);
    notify(tCount('queued_not_sent', back.length, back.length));
  }

  private addChip(text: string, attachments: Attachment[]): Waiting {
    return this.addWaiting(this.chip(text, attachments), text, attachments, false);
  }

  // A queued message's chip: its text and its images.
  private chip(text: string, attachments: Attachment[]): HTMLElement {
    const element = h('li', { class: 'chip' }, tx(h('span', { class: 'chip-label' }), 'queued'), h('span', { class: 'chip-text', dir: 'auto' }, text));
    if (attachments.length > 0) {
      element.append(h('span', { class: 'chip-images' }, ...attachments.map((a) => h('img', { src: a.url, alt: '' }))));
    }
    this.queue.append(element);
    return element;
  }

  private addWaiting(element: HTMLElement, text: string, attachments: Attachment[], sent: boolean): Waiting {
    const waiting = { element, text, attachments, sent, invoked: false, queued: false };
    this.waiting.push(waiting);
    this.keepQueued();
    return waiting;
  }

  private removeWaiting(waiting: Waiting): void {
    waiting.element.remove();
    this.forget(waiting);
  }

  // Its run began, or it is not the program's to run any more.
  private forget(waiting: Waiting): void {
    this.waiting = this.waiting.filter((w) => w !== waiting);
    this.keepQueued();
  }

  private clearWaiting(): void {
    for (const waiting of this.waiting) waiting.element.remove();
    this.waiting = [];
    this.keepQueued();
  }

  private setRunning(running: boolean): void {
    this.store.set({ running });
  }

  private modelAcceptsImages(): boolean {
    const { status, models } = this.store.get();
    const model = models.find((m) => m.provider === status?.provider && m.id === status?.model);
    return model?.vision === true;
  }
}

