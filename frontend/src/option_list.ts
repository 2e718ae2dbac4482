// A short list to pick from: options drawn from text, one of them active,
// the arrows move round it, Enter opens the active one. A click opens its
// option too, or, with `openOnDoubleClick`, selects it and a double click
// opens it. Further keys can act on the active option. The list names its
// active option (aria-activedescendant), so a screen reader follows it.
import { h } from './dom';

export interface OptionListHooks<T> {
  idPrefix: string;
  row(item: T): (Node | string | null)[];
  // `byKey`: opened with Enter rather than the mouse.
  open(item: T, index: number, byKey: boolean): void;
  openOnDoubleClick?: boolean;
  keys?: Record<string, (item: T) => void>;
}

export class OptionList<T> {
  items: T[] = [];
  active = 0;

  constructor(readonly element: HTMLElement, private hooks: OptionListHooks<T>) {
    element.addEventListener('keydown', (event) => this.onKey(event));
  }

  show(items: T[], active = this.active): void {
    this.items = items;
    this.active = active;
    this.draw();
  }

  activeItem(): T | undefined {
    return this.items[this.active];
  }

  // Draws the options again, the active one kept within the list.
  draw(): void {
    const { idPrefix } = this.hooks;
    this.active = Math.min(this.active, Math.max(0, this.items.length - 1));
    this.element.replaceChildren(...this.items.map((item, index) => {
      const option = h('li', { role: 'option', id: `${idPrefix}-${index}`, 'aria-selected': String(index === this.active), class: 'session-row' },
        ...this.hooks.row(item));
      option.addEventListener('click', () => {
        this.show(this.items, index);
        if (!this.hooks.openOnDoubleClick) this.hooks.open(item, index, false);
      });
      if (this.hooks.openOnDoubleClick) option.addEventListener('dblclick', () => this.hooks.open(item, index, false));
      return option;
    }));
    if (this.items.length === 0) {
      this.element.removeAttribute('aria-activedescendant');
      return;
    }
    this.element.setAttribute('aria-activedescendant', `${idPrefix}-${this.active}`);
    this.element.querySelector(`#${idPrefix}-${this.active}`)?.scrollIntoView({ block: 'nearest' });
  }

  private onKey(event: KeyboardEvent): void {
    const n = this.items.length;
    if (n === 0) return;
    const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
    const bound = this.hooks.keys?.[event.key];
    if (step) {
      event.preventDefault();
      this.show(this.items, (this.active + step + n) % n);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      this.hooks.open(this.items[this.active], this.active, true);
    } else if (bound) {
      event.preventDefault();
      bound(this.items[this.active]);
    }
  }
}
