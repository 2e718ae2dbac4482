// The Feishu connection as the window sees it: its status (from
// get_feishu_status and the feishu_status events), the messages received,
// and the dot in the status line that shows the state with words beside it.
// A received message is also shown in the chat as the user's, marked Feishu.
import { invoke, listen } from '../bridge';
import { h } from '../dom';
import { t, tKnown } from '../texts';
import type { Store } from '../store';
import type { FeishuConfigAnswer, FeishuMessage, FeishuStatus } from '../settings/records';

export type FeishuState = 'on' | 'off' | 'error';

export interface FeishuView {
  state: FeishuState;
  // The bot's name, the failure, or the reason for being off.
  detail: string | null;
}

const MESSAGES_KEPT = 200;
const REASONS = new Set(['Stopped', 'Disconnected']);

// What a status means to the user. The event that ends a connection carries
// no error, so a failure just before it stays on show.
export function feishuView(status: FeishuStatus, before: FeishuView | null, fromEvent: boolean): FeishuView {
  if (status.connected) return { state: 'on', detail: status.bot_name };
  if (status.error && !REASONS.has(status.error)) return { state: 'error', detail: status.error };
  if (!status.error && fromEvent && before?.state === 'error') return before;
  return { state: 'off', detail: status.error };
}

export function viewText(view: FeishuView): string {
  if (view.state === 'on') return view.detail ? t('feishu_connected_as', view.detail) : t('feishu_connected');
  if (view.state === 'error') return t('feishu_failed', view.detail ?? '');
  return view.detail ? t('feishu_off_reason', tKnown('feishu_reason_', view.detail)) : t('feishu_not_connected');
}

export class FeishuChannel {
  readonly indicator: HTMLButtonElement;
  messages: FeishuMessage[] = [];
  view: FeishuView = { state: 'off', detail: null };
  private status: FeishuStatus = { connected: false, bot_name: null, bot_open_id: null, error: null };
  private events = 0;
  private enabled = false;
  private listeners = new Set<() => void>();

  constructor(
    private store: Store,
    private showInChat: (text: string) => void,
    openPage: () => void,
  ) {
    this.indicator = h('button', { type: 'button', id: 'feishu-indicator', class: 'feishu-indicator', hidden: true },
      h('span', { class: 'feishu-dot', 'aria-hidden': 'true' }), h('span', { class: 'feishu-indicator-text' }));
    this.indicator.addEventListener('click', openPage);
    store.subscribe((_, changed) => {
      if (changed.has('language')) this.redraw();
    });
  }

  listen(): void {
    listen<FeishuStatus>('feishu_status', (status) => {
      this.events++;
      this.show(status, true);
    });
    listen<FeishuMessage>('feishu_message', (message) => this.received(message));
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // Asks the program; an event that came meanwhile is newer and wins.
  async refresh(): Promise<void> {
    const seen = this.events;
    try {
      const status = await invoke<FeishuStatus>('get_feishu_status');
      if (this.events === seen) this.show(status, false);
    } catch (error) {
      console.warn('get_feishu_status failed:', error);
    }
  }

  // At start: the status, and whether the channel is on (the dot shows then).
  async start(): Promise<void> {
    try {
      const config = await invoke<FeishuConfigAnswer | null>('get_feishu_config');
      this.enabled = config?.enabled === true;
    } catch (error) {
      console.warn('get_feishu_config failed:', error);
    }
    await this.refresh();
  }

  configured(enabled: boolean): void {
    this.enabled = enabled;
    this.redraw();
  }

  private show(status: FeishuStatus, fromEvent: boolean): void {
    this.status = status;
    this.view = feishuView(status, this.view, fromEvent);
    if (fromEvent) this.enabled = true;
    this.redraw();
  }

  private redraw(): void {
    const words = { on: 'feishu_dot_on', off: 'feishu_dot_off', error: 'feishu_dot_error' } as const;
    this.indicator.dataset.state = this.view.state;
    this.indicator.querySelector('.feishu-indicator-text')!.textContent = t(words[this.view.state]);
    const text = viewText(this.view);
    this.indicator.title = text;
    this.indicator.setAttribute('aria-label', `${t(words[this.view.state])}. ${text}`);
    this.indicator.hidden = !(this.enabled || this.status.connected || this.view.state === 'error');
    for (const listener of [...this.listeners]) listener();
  }

  private received(message: FeishuMessage): void {
    console.info(`Feishu message from ${message.sender_name ?? message.sender_id}`);
    this.messages = [...this.messages, message].slice(-MESSAGES_KEPT);
    // While a run is on, the program queues the message and the chat shows it when its turn comes.
    if (!this.store.get().running) this.showInChat(message.content);
    for (const listener of [...this.listeners]) listener();
  }
}
