// The page's interactive elements as a listbox: arrow keys move, Enter or a
// click activates the element in the page. Every field is shown as text.
import type { ElementInfo } from '../contract/records';
import { clear, h } from '../dom';
import { t } from '../texts';

export class ElementsList {
  readonly element = h('ul', { class: 'elements-list', role: 'listbox', tabindex: 0, id: 'browser-elements-list' });
  private rows: { info: ElementInfo; row: HTMLElement }[] = [];
  private at = -1;

  constructor(private activate: (info: ElementInfo) => void) {
    this.element.setAttribute('aria-label', t('browser_elements'));
    this.element.dataset.tLabel = 'browser_elements';
    this.element.addEventListener('keydown', (event) => this.onKey(event));
  }

  show(elements: readonly ElementInfo[]): void {
    clear(this.element);
    this.rows = elements.map((info, index) => {
      const meta = [info.type, info.name].filter((part): part is string => !!part).join(' · ');
      const row = h(
        'li',
        { role: 'option', id: `browser-element-${index}`, class: 'element-row', 'aria-selected': 'false' },
        h('span', { class: 'element-ref' }, info.ref),
        h('span', { class: 'element-tag' }, info.tag),
        meta ? h('span', { class: 'element-meta' }, meta) : null,
        info.text ? h('span', { class: 'element-text' }, info.text) : null,
      );
      row.addEventListener('click', () => {
        this.select(index);
        this.activate(info);
      });
      this.element.append(row);
      return { info, row };
    });
    this.at = -1;
    this.select(this.rows.length > 0 ? 0 : -1);
  }

  get count(): number {
    return this.rows.length;
  }

  private select(index: number): void {
    this.rows[this.at]?.row.setAttribute('aria-selected', 'false');
    this.at = index;
    const current = this.rows[index];
    if (!current) {
      this.element.removeAttribute('aria-activedescendant');
      return;
    }
    current.row.setAttribute('aria-selected', 'true');
    this.element.setAttribute('aria-activedescendant', current.row.id);
    current.row.scrollIntoView({ block: 'nearest' });
  }

  private onKey(event: KeyboardEvent): void {
    const last = this.rows.length - 1;
    if (last < 0) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      const current = this.rows[this.at];
      if (current) this.activate(current.info);
      return;
    }
    const next = { ArrowDown: this.at + 1, ArrowUp: this.at - 1, Home: 0, End: last, PageDown: this.at + 10, PageUp: this.at - 10 }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    this.select(Math.max(0, Math.min(last, next)));
  }
}
