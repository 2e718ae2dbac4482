// A list to pick from by keyboard or mouse: one tab stop; arrows, Home, End,
// PageUp and PageDown move the selection; Enter or Space opens the selected
// item, and further keys can be bound to actions on it. The list holds the
// focus and names its selected row (aria-activedescendant), so a screen
// reader follows it. Rows are drawn by the caller from text only.
import { clear, h } from './dom';
import { t, type TextKey } from './texts';

type Row = (Node | string | null)[];

export interface ListBoxOptions<T> {
  id: string;
  label: TextKey;
  // A class of the list's own beside "list-box", and its rows' class.
  className?: string;
  rowClass?: string;
  // Names an item across redraws, so show() keeps the selection on it.
  key?(item: T): string;
  row(item: T): Row;
  selected?(item: T | null): void;
  open?(item: T): void;
  // A click opens the item; otherwise a click selects and a double click opens.
  openOnClick?: boolean;
  keys?: Record<string, (item: T) => void>;
}

export class ListBox<T> {
  readonly element: HTMLUListElement;
  private items: T[] = [];
  private rows: HTMLElement[] = [];
  private at = -1;

  constructor(private readonly options: ListBoxOptions<T>) {
    const className = options.className ? `list-box ${options.className}` : 'list-box';
    this.element = h('ul', { class: className, role: 'listbox', tabindex: 0, id: options.id, 'data-t-label': options.label, 'aria-label': t(options.label) });
    this.element.addEventListener('keydown', (event) => this.onKey(event));
  }

  // Shows `items`, keeping the selected item where it is still there.
  show(items: readonly T[]): void {
    const keep = this.selected();
    const keepKey = keep === null || !this.options.key ? null : this.options.key(keep);
    clear(this.element);
    this.items = [...items];
    this.rows = this.items.map((item, index) => {
      const row = h('li', { role: 'option', id: `${this.options.id}-${index}`, class: this.options.rowClass ?? 'list-box-row', 'aria-selected': 'false' },
        ...this.options.row(item));
      row.addEventListener('click', () => {
        this.select(index);
        if (this.options.openOnClick) this.options.open?.(item);
      });
      if (!this.options.openOnClick) row.addEventListener('dblclick', () => this.options.open?.(item));
      this.element.append(row);
      return row;
    });
    this.at = -1;
    const again = keepKey === null ? -1 : this.items.findIndex((item) => this.options.key?.(item) === keepKey);
    this.select(again >= 0 ? again : this.items.length > 0 ? 0 : -1);
  }

  // Draws the rows again, e.g. after a change of language.
  redraw(): void {
    this.show(this.items);
  }

  get count(): number {
    return this.items.length;
  }

  selected(): T | null {
    return this.items[this.at] ?? null;
  }

  selectKey(key: string): void {
    const index = this.items.findIndex((item) => this.options.key?.(item) === key);
    if (index >= 0) this.select(index);
  }

  focus(): void {
    this.element.focus();
  }

  private select(index: number): void {
    this.rows[this.at]?.setAttribute('aria-selected', 'false');
    this.at = index;
    const row = this.rows[index];
    if (row) {
      row.setAttribute('aria-selected', 'true');
      this.element.setAttribute('aria-activedescendant', row.id);
      row.scrollIntoView({ block: 'nearest' });
    } else {
      this.element.removeAttribute('aria-activedescendant');
    }
    this.options.selected?.(this.selected());
  }

  private onKey(event: KeyboardEvent): void {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const item = this.selected();
    const bound = this.options.keys?.[event.key];
    if (bound && item !== null) {
      event.preventDefault();
      bound(item);
      return;
    }
    if ((event.key === 'Enter' || event.key === ' ') && item !== null && this.options.open) {
      event.preventDefault();
      this.options.open(item);
      return;
    }
    const last = this.items.length - 1;
    const next = { ArrowDown: this.at + 1, ArrowUp: this.at - 1, Home: 0, End: last, PageDown: this.at + 10, PageUp: this.at - 10 }[event.key];
    if (next === undefined || last < 0) return;
    event.preventDefault();
    this.select(Math.max(0, Math.min(last, next)));
  }
}
