// The status line: model selector (off while a run is active; until a model
// is chosen it asks for one), plan/build
// switch, operation, status, debug line, context gauge and identity.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { notify } from '../overlay';
import type { AgentStatus } from '../contract/records';
import type { Store } from '../store';
import { t, textLanguage, tKnown, tx, txLabel } from '../texts';
import { debugText } from './debug_texts';

function compact(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1).replace(/\.0$/, '')}M`;
  if (n >= 1000) return `${(n / 1000).toFixed(1).replace(/\.0$/, '')}k`;
  return String(n);
}

export function operationText(operation: string): string {
  if (operation.startsWith('Tool: ')) return t('op_tool', operation.slice(6));
  return tKnown('op_', operation);
}

export class StatusLine {
  private model: HTMLSelectElement;
  private mode: HTMLButtonElement;
  private operation: HTMLElement;
  private state: HTMLElement;
  private debug: HTMLElement;
  private gauge: HTMLElement;
  private gaugeFill: HTMLElement;
  private gaugeText: HTMLElement;
  private identity: HTMLElement;
  private streaming: HTMLElement;
  private switching = false;

  constructor(private element: HTMLElement, private store: Store, private refresh: () => void) {
    this.model = txLabel(h('select', { id: 'model-select' }), 'model', false);
    this.mode = h('button', { type: 'button', id: 'mode-button', class: 'mode-button' });
    this.streaming = h('span', { class: 'streaming-dot', hidden: true, role: 'img' });
    this.operation = h('span', { id: 'status-operation' });
    this.state = h('span', { id: 'status-state', class: 'status-word' });
    this.debug = h('span', { id: 'status-debug', class: 'debug-line' });
    this.gaugeFill = h('span', { class: 'gauge-fill' });
    this.gaugeText = h('span', { class: 'gauge-text' });
    this.gauge = h('span', { id: 'context-gauge', class: 'gauge', role: 'meter', 'aria-valuemin': 0, 'aria-valuemax': 100 },
      h('span', { class: 'gauge-bar' }, this.gaugeFill), this.gaugeText);
    this.identity = h('span', { id: 'status-identity' });
    element.append(this.model, this.mode, this.streaming, this.state, this.operation, this.debug, this.gauge, this.identity);
    this.model.addEventListener('change', () => void this.pickModel());
    this.mode.addEventListener('click', () => void this.switchMode());
    store.subscribe(() => this.draw());
    this.draw();
  }

  private draw(): void {
    const { status, models, identity } = this.store.get();
    this.drawModels(status);
    const plan = status?.tool_mode === 'plan';
    this.mode.textContent = `${t('mode')}: ${t(plan ? 'mode_plan' : 'mode_build')}`;
    this.mode.setAttribute('aria-label', `${this.mode.textContent}. ${t('mode_switch', t(plan ? 'mode_build' : 'mode_plan'))}`);
    this.mode.disabled = status === null;
    this.streaming.hidden = status?.is_streaming !== true;
    this.streaming.setAttribute('aria-label', t('streaming_now'));
    this.state.textContent = status ? tKnown('status_', status.status) : '';
    this.state.dataset.status = status?.status ?? '';
    this.operation.textContent = this.store.get().compacting ? t('compacting') : status ? operationText(status.current_operation) : '';
    const debug = status ? debugText(status.debug_info, textLanguage()) : '';
    this.debug.textContent = debug;
    this.debug.title = debug;
    this.drawGauge(status);
    this.identity.textContent = identity ? `${t('identity')}: ${identity}` : '';
    this.model.disabled = models.length === 0 || status?.status === 'Active' || this.switching;
  }

  private drawModels(status: AgentStatus | null): void {
    const { models } = this.store.get();
    const at = models.findIndex((m) => m.provider === status?.provider && m.id === status?.model);
    // Until a model of the list is in use, the list opens with a prompt to choose one.
    const choose = models.length > 0 && at < 0;
    const key = JSON.stringify([choose, models.map((m) => [m.provider, m.id, m.name])]);
    if (this.model.dataset.key !== key) {
      this.model.dataset.key = key;
      const groups = new Map<string, HTMLOptGroupElement>();
      this.model.replaceChildren();
      if (models.length === 0) this.model.append(tx(h('option', { value: '' }), 'no_models'));
      if (choose) this.model.append(tx(h('option', { value: '', disabled: true }), 'choose_model'));
      models.forEach((m, index) => {
        if (!groups.has(m.provider)) {
          const group = h('optgroup', { label: m.provider });
          groups.set(m.provider, group);
          this.model.append(group);
        }
        groups.get(m.provider)!.append(h('option', { value: String(index) }, m.name || m.id));
      });
    }
    this.model.value = at >= 0 ? String(at) : '';
  }

  private drawGauge(status: AgentStatus | null): void {
    const stats = status?.context_stats;
    if (!stats) {
      this.gauge.hidden = status === null;
      this.gaugeFill.style.width = '0';
      this.gaugeText.textContent = t('context_unknown');
      this.gauge.setAttribute('aria-valuenow', '0');
      this.gauge.setAttribute('aria-label', `${t('context_usage')}: ${t('context_unknown')}`);
      return;
    }
    this.gauge.hidden = false;
    const percent = stats.percentage ?? 0;
    const shown = Math.min(100, Math.max(0, percent));
    this.gaugeFill.style.width = `${shown}%`;
    this.gauge.dataset.level = percent >= 80 ? 'high' : 'normal';
    const text = `${compact(stats.current_tokens)} / ${compact(stats.max_tokens)} (${Math.round(percent)}%)`;
    this.gaugeText.textContent = text;
    this.gauge.setAttribute('aria-valuenow', String(Math.round(shown)));
    this.gauge.setAttribute('aria-label', `${t('context_usage')}: ${text}`);
  }

  private async pickModel(): Promise<void> {
    const { models, status } = this.store.get();
    const model = models[Number(this.model.value)];
    if (!model) return;
    if (status?.status === 'Active') {
      notify(t('model_busy'), 'error');
      this.draw();
      return;
    }
    this.switching = true;
    this.draw();
    try {
      await invoke('set_model', { provider: model.provider, modelId: model.id });
      if (status) this.store.set({ status: { ...status, provider: model.provider, model: model.id } });
    } catch (error) {
      notify(errorText(error), 'error');
    } finally {
      this.switching = false;
      this.draw();
      this.refresh();
    }
  }

  private async switchMode(): Promise<void> {
    const status = this.store.get().status;
    const mode = status?.tool_mode === 'plan' ? 'build' : 'plan';
    try {
      await invoke('set_tool_mode', { mode });
      if (status) this.store.set({ status: { ...status, tool_mode: mode } });
    } catch (error) {
      notify(errorText(error), 'error');
    }
    this.refresh();
  }
}
