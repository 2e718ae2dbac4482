// Stored answers of a long session, shown first as their plain text and
// rendered as Markdown later: at once when they come within a screen of the
// view, the others a few milliseconds at a time between frames, newest
// first (the reader starts at the end and scrolls up). A rendered answer
// changes its height, so the view is held on what it shows.
import { afterPaint, holdingView } from './view_hold';

const SLICE_MS = 8;

interface Waiting {
  element: HTMLElement;
  render(): void;
}

export class DeferredMarkdown {
  private waiting: Waiting[] = []; // oldest first; slices take from the end
  private byElement = new Map<Element, Waiting>();
  private observer: IntersectionObserver;
  private scheduled = false;
  private generation = 0;

  constructor(private view: HTMLElement) {
    this.observer = new IntersectionObserver(
      (entries) => {
        const near = entries.filter((entry) => entry.isIntersecting).map((entry) => this.byElement.get(entry.target));
        this.renderHeld(near.filter((item): item is Waiting => item !== undefined));
      },
      { root: view, rootMargin: '100% 0px' },
    );
  }

  // `element` shows `text` as it stands until `render` fills it, or until
  // it comes near the view. The answers of one call are in page order and
  // older than those before.
  addOlder(items: { element: HTMLElement; text: string; render(): void }[]): void {
    const added = items.map(({ element, text, render }) => {
      element.textContent = text;
      element.classList.add('pending');
      const item = { element, render };
      this.byElement.set(element, item);
      this.observer.observe(element);
      return item;
    });
    this.waiting = added.concat(this.waiting);
  }

  // Renders the others between frames, once every older row is in.
  start(): void {
    this.schedule();
  }

  clear(): void {
    this.generation++;
    this.scheduled = false;
    this.observer.disconnect();
    this.waiting = [];
    this.byElement.clear();
  }

  private schedule(): void {
    if (this.scheduled || this.waiting.length === 0) return;
    this.scheduled = true;
    const generation = this.generation;
    afterPaint(() => {
      if (generation !== this.generation) return;
      this.scheduled = false;
      this.slice();
      this.schedule();
    });
  }

  private slice(): void {
    if (this.waiting.length === 0) return; // those near the view took them all
    const start = performance.now();
    holdingView(this.view, () => {
      while (this.waiting.length > 0) {
        this.renderOne(this.waiting[this.waiting.length - 1]);
        if (performance.now() - start >= SLICE_MS) break;
      }
    });
  }

  private renderHeld(items: Waiting[]): void {
    if (items.length > 0) holdingView(this.view, () => items.forEach((item) => this.renderOne(item)));
  }

  private renderOne(item: Waiting): void {
    if (!this.byElement.delete(item.element)) return;
    this.observer.unobserve(item.element);
    item.element.classList.remove('pending');
    item.render();
    const at = this.waiting.lastIndexOf(item);
    if (at >= 0) this.waiting.splice(at, 1);
  }
}
