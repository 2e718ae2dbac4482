// A list the keyboard walks: arrows, Home, End, PageUp and PageDown move the
// selection, Enter or a click opens the selected item. The list holds the
// focus and names its selected row (aria-activedescendant), so a screen
// reader follows it.
import { clear, h } from './dom';
import { t, type TextKey } from './texts';

type Row = (Node | string | null)[];

export interface ListBoxOptions<T> {
  id: string;
  label: TextKey;
  className: string;
  rowClass?: string;
  row(item: T): Row;
  open(item: T): void;
}

export class ListBox<T> {
  readonly element: HTMLUListElement;
  private rows: { item: T; row: HTMLElement }[] = [];
  private at = -1;

  constructor(private options: ListBoxOptions<T>) {
    this.element = h('ul', { class: `list-box ${options.className}`, role: 'listbox', tabindex: 0, id: options.id });
    this.element.dataset.tLabel = options.label;
    this.element.setAttribute('aria-label', t(options.label));
    this.element.addEventListener('keydown', (event) => this.onKey(event));
  }

  show(items: readonly T[]): void {
    clear(this.element);
    this.rows = items.map((item, index) => {
      const row = h('li', { role: 'option', id: `${this.options.id}-${index}`, class: this.options.rowClass ?? 'list-box-row', 'aria-selected': 'false' },
        ...this.options.row(item));
      row.addEventListener('click', () => {
        this.select(index);
        this.options.open(item);
      });
      this.element.append(row);
      return { item, row };
    });
    this.at = -1;
    this.select(this.rows.length > 0 ? 0 : -1);
  }

  get count(): number {
    return this.rows.length;
  }

  focus(): void {
    this.element.focus();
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
    if (last < 0 || event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      const current = this.rows[this.at];
      if (current) this.options.open(current.item);
      return;
    }
    const next = { ArrowDown: this.at + 1, ArrowUp: this.at - 1, Home: 0, End: last, PageDown: this.at + 10, PageUp: this.at - 10 }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    this.select(Math.max(0, Math.min(last, next)));
  }
}
