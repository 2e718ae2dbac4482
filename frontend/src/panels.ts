// The work pane's tabs. Each tab's panel is registered by its own module;
// a tab without one shows an empty panel. A panel is mounted the first time
// its tab is shown and told when it is shown and hidden.
import { h } from './dom';
import type { Layout } from './layout';
import { type TextKey, tx } from './texts';

export const WORK_TABS = ['browser', 'terminal', 'editor', 'wiki', 'skills', 'tasks'] as const;
export type WorkTab = (typeof WORK_TABS)[number];

export interface WorkPanel {
  // Fills the panel's container once, before it is first shown.
  mount(container: HTMLElement): void;
  shown?(): void;
  hidden?(): void;
}

const registry = new Map<WorkTab, WorkPanel>();

export function registerPanel(tab: WorkTab, panel: WorkPanel): void {
  registry.set(tab, panel);
}

export class WorkPane {
  private tabs = new Map<WorkTab, HTMLButtonElement>();
  private containers = new Map<WorkTab, HTMLElement>();
  private mounted = new Set<WorkTab>();
  private current: WorkTab | null = null;

  constructor(private layout: Layout) {
    const tablist = h('div', { id: 'work-tabs', role: 'tablist', 'data-t-label': 'work_tabs' });
    const panels = h('div', { id: 'work-panels' });
    for (const tab of WORK_TABS) {
      const button = tx(
        h('button', {
          type: 'button', role: 'tab', id: `tab-${tab}`, 'aria-controls': `panel-${tab}`,
          'aria-selected': 'false', tabindex: -1, onclick: () => this.show(tab),
        }),
        `tab_${tab}` as TextKey,
      );
      const container = h('div', {
        id: `panel-${tab}`, role: 'tabpanel', 'aria-labelledby': `tab-${tab}`, class: 'work-panel', hidden: true,
      });
      this.tabs.set(tab, button);
      this.containers.set(tab, container);
      tablist.append(button);
      panels.append(container);
    }
    tablist.addEventListener('keydown', (event) => this.onKey(event));
    layout.workPane.append(tablist, panels);
    const stored = WORK_TABS.find((tab) => tab === layout.tab) ?? 'browser';
    this.show(stored, false);
  }

  get shownTab(): WorkTab | null {
    return this.current;
  }

  show(tab: WorkTab, focus = true): void {
    if (this.current === tab) return;
    if (this.current) {
      this.select(this.current, false);
      registry.get(this.current)?.hidden?.();
    }
    this.current = tab;
    this.select(tab, true);
    const container = this.containers.get(tab)!;
    const panel = registry.get(tab);
    if (panel && !this.mounted.has(tab)) {
      this.mounted.add(tab);
      panel.mount(container);
    }
    panel?.shown?.();
    this.layout.setTab(tab);
    if (focus) this.tabs.get(tab)!.focus();
  }

  private select(tab: WorkTab, on: boolean): void {
    const button = this.tabs.get(tab)!;
    button.setAttribute('aria-selected', String(on));
    button.tabIndex = on ? 0 : -1;
    this.containers.get(tab)!.hidden = !on;
  }

  private onKey(event: KeyboardEvent): void {
    const index = this.current ? WORK_TABS.indexOf(this.current) : 0;
    const last = WORK_TABS.length - 1;
    const next = { ArrowRight: index + 1, ArrowLeft: index - 1, Home: 0, End: last }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    this.show(WORK_TABS[(next + WORK_TABS.length) % WORK_TABS.length]);
  }
}
