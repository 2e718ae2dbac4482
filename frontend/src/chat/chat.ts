// The chat: sending and stopping, the queue of messages sent during a run,
// and the run's events turned into the conversation.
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
}

export class Chat {
  readonly element: HTMLElement;
  readonly conversation = new Conversation();
  readonly composer: Composer;
  private queue: HTMLElement;
  private chips: QueuedChip[] = [];
  private stopSent = false;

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
      this.clearChips();
      this.setRunning(false);
    });
    listen<MessageQueued>('message_queued', () => undefined);
    listen<QueueProcess>('queue_process', (p) => this.queueProcess(p));
    listen('agent_ready', () => {
      c.messageEnd();
      this.setRunning(false);
    });
    listen<CompactionFigures>('auto_compaction', (p) =>
      c.addDivider(tCount('compacted_divider', p.entries_removed, p.entries_removed, p.tokens_saved, p.tokens_before, p.tokens_after)),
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

  redraw(rows: UiMessage[]): void {
    this.conversation.redraw(rows);
  }

  focusComposer(): void {
    this.composer.focus();
  }

  clear(): void {
    this.conversation.clear();
    this.clearChips();
  }

  private async send(text: string, attachments: Attachment[]): Promise<void> {
    if (this.noModelChosen()) {
      const bubble = this.conversation.addUser(text, { images: attachments.map((a) => a.url) });
      this.notSent(text, attachments, bubble, t('no_model_chosen'));
      return;
    }
    const queued = this.running;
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
      bubble.append(h('p', { class: 'message-note error' }, t('send_failed', reason)));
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
    const at = this.chips.findIndex((chip) => chip.text === p.content);
    const chip = this.chips[at >= 0 ? at : 0];
    if (chip && p.source !== 'feishu') this.removeChip(chip);
    this.conversation.messageEnd();
    this.conversation.addUser(p.content, { feishu: p.source === 'feishu' });
    this.setRunning(true);
  }

  private addChip(text: string): QueuedChip {
    const element = h('li', { class: 'chip' }, tx(h('span', { class: 'chip-label' }), 'queued'), h('span', { class: 'chip-text' }, text));
    this.queue.append(element);
    const chip = { element, text };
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

