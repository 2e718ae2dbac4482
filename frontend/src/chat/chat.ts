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
import { refusedBeforeRun, showRunFailure } from './send_outcome';

const MEMORY_NOTICE_MS = 3000;

interface QueuedChip {
  element: HTMLElement;
  text: string;
  // The program said it queued it (message_queued); until then it may have
  // found the chat free and run it at once.
  queued: boolean;
}

export class Chat {
  readonly element: HTMLElement;
  readonly conversation = new Conversation();
  readonly composer: Composer;
  private queue: HTMLElement;
  private chips: QueuedChip[] = [];
  private stopSent = false;
  // Session commands under way: the program holds the chat meanwhile and
  // queues what is sent.
  private holds = 0;
  // Counts the runs begun, by this page or not; `heldSince` is the count when
  // the outermost hold began. A redraw from rows read since a run began
  // would wipe what that run draws.
  private runsBegun = 0;
  private heldSince = 0;
  private redrawAtRunEnd = false;
  // Feishu messages shown when they came, whose run has not begun yet.
  private feishuShown: { text: string; bubble: HTMLElement }[] = [];

  constructor(private store: Store) {
    this.composer = new Composer({
      send: (text, images) => void this.send(text, images),
      stop: () => this.stop(),
      acceptsImages: () => this.modelAcceptsImages(),
    });
    this.queue = h('ul', { class: 'queue', 'data-t-label': 'queue_label', 'aria-label': t('queue_label') });
    this.element = h('div', { id: 'chat' }, this.conversation.element, this.queue, this.composer.element);
    store.subscribe((state, changed) => {
      if (changed.has('running')) {
        this.composer.setRunning(state.running);
        if (!state.running) this.stopSent = false;
      }
    });
  }

  // Listeners go in before `initialize` runs: earlier events are lost.
  listen(): void {
    const c = this.conversation;
    listen('message_start', () => {
      if (!this.running) this.runBegunElsewhere();
      this.setRunning(true);
      c.messageStart();
    });
    listen<MessageUpdate>('message_update', (p) => c.messageUpdate(p.content));
    listen('message_end', () => c.messageEnd());
    listen<ToolCallStart>('tool_call_start', (p) => c.toolCallStart(p.toolCallId, p.toolName));
    listen<ToolCallChunk>('tool_call_chunk', (p) => c.toolCallChunk(p.toolCallId, p.chunk));
    listen<ToolCallEnd>('tool_call_end', (p) => c.toolCallEnd(p.toolCallId, p.args));
    listen<ToolExecutionStart>('tool_execution_start', (p) => c.toolExecutionStart(p.toolCallId, p.toolName, p.args));
    listen<ToolResult>('tool_result', (p) => c.toolResult(p.toolCallId, p.toolName, p.result, p.isError));
    listen<StreamingStopped>('streaming_stopped', (p) => {
      c.stopped(p.reason);
      this.unsentBack();
      this.runEnded();
    });
    listen<MessageQueued>('message_queued', () => {
      const chip = this.chips.find((c) => !c.queued);
      if (chip) chip.queued = true;
    });
    listen<QueueProcess>('queue_process', (p) => this.queueProcess(p));
    listen('agent_ready', () => {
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

  // Esc and the stop button: one stop_streaming per run.
  stop(): boolean {
    if (!this.running) return false;
    if (!this.stopSent) {
      this.stopSent = true;
      invoke('stop_streaming').catch((error: unknown) => notify(errorText(error), 'error'));
    }
    return true;
  }

  // A session command's work: messages sent meanwhile are queued, as the
  // program queues them.
  async held<T>(work: () => Promise<T>): Promise<T> {
    if (this.holds++ === 0) this.heldSince = this.runsBegun;
    try {
      return await work();
    } finally {
      this.holds--;
    }
  }

  // Draws the session from the agent's messages. Rows read after a run
  // began (since the hold of the command that asks, if any) may lack what
  // it has drawn: while it goes on, what it draws stays and the session is
  // drawn again once it ends; when it has ended already, they are read again.
  async redrawSession(): Promise<void> {
    let since = this.holds > 0 ? this.heldSince : this.runsBegun;
    for (;;) {
      const rows = await invoke<UiMessage[]>('get_agent_messages');
      if (this.runsBegun === since) {
        this.feishuShown = [];
        this.conversation.redraw(rows);
        return;
      }
      if (this.running) {
        this.redrawAtRunEnd = true;
        return;
      }
      since = this.runsBegun;
    }
  }

  focusComposer(): void {
    this.composer.focus();
  }

  // An empty conversation for a new session, unless a run has begun in it
  // meanwhile: then the session is drawn as it is.
  clear(): void {
    if (this.holds > 0 && this.runsBegun !== this.heldSince) {
      this.redrawLater();
      return;
    }
    this.feishuShown = [];
    this.conversation.clear();
    this.clearChips();
  }

  // A message received by the Feishu bridge. While the chat is busy the
  // program queues it, and it shows when its turn comes.
  showFeishu(text: string): void {
    if (this.running || this.holds > 0) return;
    this.feishuShown.push({ text, bubble: this.conversation.addUser(text, { feishu: true }) });
  }

  private async send(text: string, attachments: Attachment[]): Promise<void> {
    if (this.noModelChosen()) {
      const bubble = this.conversation.addUser(text, { images: attachments.map((a) => a.url) });
      this.notSent(text, attachments, bubble, t('no_model_chosen'));
      return;
    }
    const queued = this.running || this.holds > 0;
    let images;
    try {
      images = attachments.length > 0 ? await toImageInputs(attachments) : undefined;
    } catch (error) {
      notify(t('image_unreadable', errorText(error)), 'error');
      this.composer.restore(text, attachments);
      return;
    }
    let chip: QueuedChip | undefined;
    let bubble: HTMLElement | undefined;
    if (queued) {
      chip = this.addChip(text);
    } else {
      bubble = this.conversation.addUser(text, { images: attachments.map((a) => a.url) });
      this.runsBegun++;
      this.setRunning(true);
    }
    try {
      await invoke('send_gui_message', images ? { message: text, images } : { message: text });
    } catch (error) {
      const reason = errorText(error);
      if (chip) this.removeChip(chip);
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
    } else {
      const at = this.chips.findIndex((chip) => chip.text === p.content);
      const chip = this.chips[at >= 0 ? at : 0];
      if (chip) this.removeChip(chip);
    }
    this.runsBegun++;
    this.conversation.messageEnd();
    this.conversation.addUser(p.content, { feishu });
    this.setRunning(true);
  }

  // A run the page did not see begin: a message shown as queued that the
  // program found the chat free for (the hold or the run had just ended),
  // else the Feishu bridge's.
  private runBegunElsewhere(): void {
    this.runsBegun++;
    const chip = this.chips.find((c) => !c.queued);
    if (!chip) {
      this.feishuShown.shift();
      return;
    }
    this.removeChip(chip);
    this.conversation.addUser(chip.text);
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

  // A stop empties the program's queue: what was typed into it goes back
  // to the composer, in its order, after what is typed there now.
  private unsentBack(): void {
    const texts = this.chips.map((chip) => chip.text);
    this.clearChips();
    if (texts.length === 0) return;
    this.composer.append(texts);
    notify(tCount('queued_not_sent', texts.length, texts.length));
  }

  private addChip(text: string): QueuedChip {
    const element = h('li', { class: 'chip' }, tx(h('span', { class: 'chip-label' }), 'queued'), h('span', { class: 'chip-text' }, text));
    this.queue.append(element);
    const chip = { element, text, queued: false };
    this.chips.push(chip);
    return chip;
  }

  private removeChip(chip: QueuedChip): void {
    chip.element.remove();
    this.chips = this.chips.filter((c) => c !== chip);
  }

  private clearChips(): void {
    for (const chip of this.chips) chip.element.remove();
    this.chips = [];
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

