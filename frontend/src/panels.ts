// The work pane's tabs. Each tab's panel is registered by its own module;
// a tab without one shows an empty panel. A panel is mounted the first time
// its tab is shown and told when it is shown and hidden.
import { h } from './dom';
import type { Layout } from './layout';
import { type TextKey, tx } from './texts';

export const WORK_TABS = ['browser', 'terminal', 'editor', 'wiki', 'skills', 'tasks'] as const;
export type WorkTab = (typeof WORK_TABS)[number];

export interface PanelContext {
  layout: Layout;
  pane: WorkPane;
}

export interface WorkPanel {
  // Fills the panel's container once, before it is first shown.
  mount(container: HTMLElement, context: PanelContext): void;
  // The tab became visible (picked, or the pane opened again).
  shown?(): void;
  // Another tab was picked, or the pane collapsed.
  hidden?(): void;
}

const registry = new Map<WorkTab, WorkPanel>();
let workPane: WorkPane | null = null;

// Brings a work tab forward from anywhere in the page (the pane opens if it
// was collapsed). Before the frame exists it does nothing.
export function showWorkTab(tab: WorkTab, focus = false): void {
  if (!workPane) return;
  if (workPane.layout.collapsed) workPane.layout.toggleCollapsed();
  workPane.show(tab, focus);
}

export function registerPanel(tab: WorkTab, panel: WorkPanel): void {
  registry.set(tab, panel);
}

export class WorkPane {
  private tabs = new Map<WorkTab, HTMLButtonElement>();
  private containers = new Map<WorkTab, HTMLElement>();
  private mounted = new Set<WorkTab>();
  private current: WorkTab | null = null;
  private collapsed: boolean;

  constructor(readonly layout: Layout) {
    workPane = this;
    this.collapsed = layout.collapsed;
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
    layout.onChange((info) => this.onLayout(info.collapsed));
  }

  private onLayout(collapsed: boolean): void {
    if (collapsed === this.collapsed) return;
    this.collapsed = collapsed;
    const panel = this.current ? registry.get(this.current) : undefined;
    if (collapsed) panel?.hidden?.();
    else panel?.shown?.();
  }

  get shownTab(): WorkTab | null {
    return this.current;
  }

  show(tab: WorkTab, focus = true): void {
    if (this.current === tab) {
      if (focus) this.tabs.get(tab)!.focus();
      return;
    }
    if (this.current) {
      this.select(this.current, false);
      if (!this.collapsed) registry.get(this.current)?.hidden?.();
    }
    this.current = tab;
    this.select(tab, true);
    const container = this.containers.get(tab)!;
    const panel = registry.get(tab);
    if (panel && !this.mounted.has(tab)) {
      this.mounted.add(tab);
      panel.mount(container, { layout: this.layout, pane: this });
    }
    if (!this.collapsed) panel?.shown?.();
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
