// A tool call as a card: its arguments while they stream in and once they
// are whole, then running, then its result. Names, arguments and results are
// outside text and go in as text only.
import { h } from '../dom';
import { icon } from '../icons';
import { t, type TextKey, tx } from '../texts';
import { argumentsView, callSubject, resultText } from './tool_values';

export type ToolState = 'streaming' | 'called' | 'running' | 'done' | 'error' | 'stopped';

// Results longer than this, in characters or lines, are folded behind a
// "show all".
const FOLD_AT = 1500;
const FOLD_LINES = 20;

// Where a long result's first part ends, or null when it is short.
function foldPoint(text: string): number | null {
  let end = Math.min(text.length, FOLD_AT);
  let lines = 0;
  for (let at = text.indexOf('\n'); at >= 0 && at < end; at = text.indexOf('\n', at + 1)) {
    if (++lines === FOLD_LINES) end = at;
  }
  return end < text.trimEnd().length ? end : null;
}

export class ToolCard {
  readonly element: HTMLDetailsElement;
  private nameEl: HTMLElement;
  private subjectEl: HTMLElement;
  private stateEl: HTMLElement;
  private argsEl: HTMLElement;
  private resultBox: HTMLElement;
  private liveArgs = '';
  private argsFinal = false;
  state: ToolState = 'streaming';

  constructor(readonly id: string, name: string) {
    this.nameEl = h('span', { class: 'tool-name' }, name || t('tool'));
    this.subjectEl = h('span', { class: 'tool-subject' });
    this.stateEl = h('span', { class: 'tool-state' });
    this.argsEl = h('div', { class: 'tool-args' });
    this.resultBox = h('div', { class: 'tool-result', hidden: true });
    this.element = h(
      'details',
      { class: 'tool-card', 'data-tool-call-id': id },
      h('summary', {}, icon('gear'), this.nameEl, this.subjectEl, this.stateEl),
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
    this.argsEl.replaceChildren(argumentsView(args));
    this.subjectEl.textContent = callSubject(args, this.nameEl.textContent ?? '');
    if (this.state === 'streaming') this.setState('called');
  }

  running(): void {
    if (this.state === 'streaming' || this.state === 'called') this.setState('running');
  }

  // The run stopped before this call had its result.
  stopped(): void {
    if (this.state !== 'done' && this.state !== 'error') this.setState('stopped');
  }

  setResult(result: unknown, isError: boolean): void {
    const text = resultText(result);
    const title = tx(h('div', { class: 'tool-section-title' }), 'tool_result');
    const fold = foldPoint(text);
    let body: HTMLElement;
    if (fold !== null) {
      body = h(
        'div',
        {},
        h('pre', { class: 'tool-output' }, text.slice(0, fold) + '…'),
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
