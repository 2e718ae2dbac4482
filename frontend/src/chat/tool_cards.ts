// A tool call as a card: its arguments while they stream in and once they
// are whole, then running, then its result. Names, arguments and results are
// outside text and go in as text only.
import { h } from '../dom';
import { icon } from '../icons';
import { t, type TextKey, tx } from '../texts';

export type ToolState = 'streaming' | 'called' | 'running' | 'done' | 'error';

// Results longer than this are folded behind a "show all".
const FOLD_AT = 1500;

export function asText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value === undefined || value === null) return '';
  try {
    return JSON.stringify(value, null, 2);
  } catch {
    return String(value);
  }
}

export class ToolCard {
  readonly element: HTMLDetailsElement;
  private nameEl: HTMLElement;
  private stateEl: HTMLElement;
  private argsEl: HTMLElement;
  private resultBox: HTMLElement;
  private liveArgs = '';
  private argsFinal = false;
  state: ToolState = 'streaming';

  constructor(readonly id: string, name: string) {
    this.nameEl = h('span', { class: 'tool-name' }, name || t('tool'));
    this.stateEl = h('span', { class: 'tool-state' });
    this.argsEl = h('pre', { class: 'tool-args' });
    this.resultBox = h('div', { class: 'tool-result', hidden: true });
    this.element = h(
      'details',
      { class: 'tool-card', 'data-tool-call-id': id },
      h('summary', {}, icon('gear'), this.nameEl, this.stateEl),
      tx(h('div', { class: 'tool-section-title' }), 'tool_arguments'),
      this.argsEl,
      this.resultBox,
    );
    this.setState('streaming');
  }

  get hasFinalArgs(): boolean {
    return this.argsFinal;
  }

  setName(name: string): void {
    if (name) this.nameEl.textContent = name;
  }

  addChunk(chunk: string): void {
    if (this.argsFinal) return;
    this.liveArgs += chunk;
    this.argsEl.textContent = this.liveArgs;
  }

  setArgs(args: unknown): void {
    this.argsFinal = true;
    this.argsEl.textContent = asText(args);
    if (this.state === 'streaming') this.setState('called');
  }

  running(): void {
    if (this.state === 'streaming' || this.state === 'called') this.setState('running');
  }

  setResult(result: unknown, isError: boolean): void {
    const text = asText(result);
    const title = tx(h('div', { class: 'tool-section-title' }), 'tool_result');
    let body: HTMLElement;
    if (text.length > FOLD_AT) {
      body = h(
        'div',
        {},
        h('pre', { class: 'tool-output' }, text.slice(0, FOLD_AT) + '…'),
        h('details', { class: 'tool-more' }, h('summary', {}, t('show_all', text.length)), h('pre', { class: 'tool-output' }, text)),
      );
    } else {
      body = h('pre', { class: 'tool-output' }, text);
    }
    this.resultBox.replaceChildren(title, body);
    this.resultBox.hidden = false;
    this.setState(isError ? 'error' : 'done');
    if (isError) this.element.open = true;
  }

  private setState(state: ToolState): void {
    this.state = state;
    this.element.dataset.state = state;
    tx(this.stateEl, `tool_state_${state}` as TextKey);
  }
}
