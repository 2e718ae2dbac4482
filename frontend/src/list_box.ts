// A list to pick from by keyboard or mouse: one tab stop, arrow keys, Home
// and End move the selection, Enter (or a double click) opens the selected
// item, and further keys can be bound to actions on it. Items are drawn by
// the caller from text only.
import { clear, h } from './dom';
import { t, type TextKey } from './texts';

export interface ListBoxOptions<T> {
  id: string;
  label: TextKey;
  key(item: T): string;
  draw(item: T): (Node | string)[];
  selected?(item: T | null): void;
  open?(item: T): void;
  keys?: Record<string, (item: T) => void>;
}

export class ListBox<T> {
  readonly element: HTMLUListElement;
  private items: T[] = [];
  private rows: HTMLElement[] = [];
  private at = -1;

  constructor(private readonly options: ListBoxOptions<T>) {
    this.element = h('ul', { class: 'list-box', role: 'listbox', tabindex: 0, id: options.id, 'data-t-label': options.label, 'aria-label': t(options.label) });
    this.element.addEventListener('keydown', (event) => this.onKey(event));
  }

  // Shows `items`, keeping the selected item where it is still there.
  show(items: T[]): void {
    const keep = this.selected();
    const keepKey = keep === null ? null : this.options.key(keep);
    clear(this.element);
    this.items = items;
    this.rows = items.map((item, index) => {
      const row = h('li', { role: 'option', id: `${this.options.id}-${index}`, class: 'list-row', 'aria-selected': 'false' }, ...this.options.draw(item));
      row.addEventListener('click', () => this.select(index));
      row.addEventListener('dblclick', () => this.options.open?.(item));
      this.element.append(row);
      return row;
    });
    this.at = -1;
    const again = keepKey === null ? -1 : items.findIndex((item) => this.options.key(item) === keepKey);
    this.select(again >= 0 ? again : items.length > 0 ? 0 : -1);
  }

  selected(): T | null {
    return this.items[this.at] ?? null;
  }

  selectKey(key: string): void {
    const index = this.items.findIndex((item) => this.options.key(item) === key);
    if (index >= 0) this.select(index);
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
    const item = this.selected();
    if (event.key === 'Enter' && item !== null && this.options.open) {
      event.preventDefault();
      this.options.open(item);
      return;
    }
    const bound = this.options.keys?.[event.key];
    if (bound && item !== null) {
      event.preventDefault();
      bound(item);
      return;
    }
    const last = this.items.length - 1;
    const next = { ArrowDown: this.at + 1, ArrowUp: this.at - 1, Home: 0, End: last }[event.key];
    if (next === undefined || last < 0) return;
    event.preventDefault();
    this.select(Math.max(0, Math.min(last, next)));
  }
}
