// The window's layout: title bar, work pane, split, chat pane and status
// line. Wider windows put the work pane left of the chat, tall ones (taller
// than 1.2 times wide) above it. The split, the shown tab and whether the
// work pane is collapsed are kept under one local-storage key.
import { h } from './dom';
import { txLabel } from './texts';

export interface LayoutState {
  split: number; // the work pane's share of the window, 0.2 to 0.8
  tab: string;
  collapsed: boolean;
}

export interface LayoutInfo {
  stacked: boolean;
  collapsed: boolean;
  // The work pane's box in the page, in CSS pixels.
  work: DOMRect;
}

const LAYOUT_KEY = 'vorl_layout';
const MIN_SPLIT = 0.2;
const MAX_SPLIT = 0.8;
const DEFAULTS: LayoutState = { split: 0.5, tab: 'browser', collapsed: false };

export function loadLayout(): LayoutState {
  try {
    const stored = JSON.parse(localStorage.getItem(LAYOUT_KEY) ?? '{}') as Partial<LayoutState>;
    return {
      split: typeof stored.split === 'number' ? clamp(stored.split) : DEFAULTS.split,
      tab: typeof stored.tab === 'string' ? stored.tab : DEFAULTS.tab,
      collapsed: stored.collapsed === true,
    };
  } catch {
    return { ...DEFAULTS };
  }
}

function clamp(split: number): number {
  return Math.min(MAX_SPLIT, Math.max(MIN_SPLIT, split));
}

export function isStacked(width = window.innerWidth, height = window.innerHeight): boolean {
  return height > 1.2 * width;
}

type LayoutListener = (info: LayoutInfo) => void;

export class Layout {
  readonly main: HTMLElement;
  readonly workPane: HTMLElement;
  readonly chatPane: HTMLElement;
  readonly split: HTMLElement;
  private state: LayoutState;
  private listeners = new Set<LayoutListener>();
  private framePending = false;

  constructor(main: HTMLElement) {
    this.main = main;
    this.state = loadLayout();
    this.workPane = h('section', { id: 'work-pane', class: 'pane' });
    this.split = txLabel(
      h('div', { id: 'split', role: 'separator', tabindex: 0, 'aria-valuemin': 20, 'aria-valuemax': 80 }),
      'split',
    );
    this.chatPane = h('section', { id: 'chat-pane', class: 'pane' });
    main.append(this.workPane, this.split, this.chatPane);
    this.wireSplit();
    window.addEventListener('resize', () => this.apply());
    this.apply();
  }

  get tab(): string {
    return this.state.tab;
  }

  get collapsed(): boolean {
    return this.state.collapsed;
  }

  setTab(tab: string): void {
    this.update({ tab });
  }

  toggleCollapsed(): void {
    this.update({ collapsed: !this.state.collapsed });
  }

  // Called with the new layout after every change, at most once per frame.
  onChange(listener: LayoutListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  info(): LayoutInfo {
    return { stacked: isStacked(), collapsed: this.state.collapsed, work: this.workPane.getBoundingClientRect() };
  }

  private update(patch: Partial<LayoutState>): void {
    this.state = { ...this.state, ...patch, split: clamp(patch.split ?? this.state.split) };
    localStorage.setItem(LAYOUT_KEY, JSON.stringify(this.state));
    this.apply();
  }

  private apply(): void {
    const stacked = isStacked();
    this.main.dataset.stacked = String(stacked);
    this.main.dataset.collapsed = String(this.state.collapsed);
    this.main.style.setProperty('--split', `${this.state.split * 100}%`);
    this.split.setAttribute('aria-orientation', stacked ? 'horizontal' : 'vertical');
    this.split.setAttribute('aria-valuenow', String(Math.round(this.state.split * 100)));
    this.split.hidden = this.state.collapsed;
    this.workPane.hidden = this.state.collapsed;
    if (this.framePending) return;
    this.framePending = true;
    requestAnimationFrame(() => {
      this.framePending = false;
      const info = this.info();
      for (const listener of [...this.listeners]) listener(info);
    });
  }

  private wireSplit(): void {
    const share = (event: PointerEvent) => {
      const box = this.main.getBoundingClientRect();
      return isStacked() ? (event.clientY - box.top) / box.height : (event.clientX - box.left) / box.width;
    };
    this.split.addEventListener('pointerdown', (event) => {
      this.split.setPointerCapture(event.pointerId);
      const move = (e: PointerEvent) => this.update({ split: share(e) });
      const end = () => {
        this.split.removeEventListener('pointermove', move);
        this.split.removeEventListener('pointerup', end);
      };
      this.split.addEventListener('pointermove', move);
      this.split.addEventListener('pointerup', end);
    });
    this.split.addEventListener('keydown', (event) => {
      const step = event.key === 'ArrowLeft' || event.key === 'ArrowUp' ? -0.02
        : event.key === 'ArrowRight' || event.key === 'ArrowDown' ? 0.02 : 0;
      if (step === 0) return;
      event.preventDefault();
      this.update({ split: this.state.split + step });
    });
  }
}
