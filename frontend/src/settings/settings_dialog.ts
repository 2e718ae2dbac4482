// The settings dialog (Ctrl+, or the menu): General, Models, Proxy and
// Feishu as tabs (arrow keys move between them). Each page is built when
// first shown and dropped with the dialog.
import { h } from '../dom';
import { type DialogHandle, openDialog } from '../overlay';
import type { Store } from '../store';
import { t, type TextKey, tx } from '../texts';
import type { FeishuChannel } from '../feishu/feishu_channel';
import { mountFeishuPage } from '../feishu/feishu_page';
import { mountGeneralPage, type PreferenceHooks } from './general_page';
import { mountModelsPage } from './models_page';
import { mountProxyPage } from './proxy_page';
import '../styles/settings.css';

export const SETTINGS_PAGES = ['general', 'models', 'proxy', 'feishu'] as const;
export type SettingsPage = (typeof SETTINGS_PAGES)[number];

export class SettingsDialog {
  private open_: { dialog: DialogHandle; show(page: SettingsPage): void } | null = null;

  constructor(
    private store: Store,
    private hooks: PreferenceHooks,
    private feishu: FeishuChannel,
  ) {}

  // Ctrl+, opens it from anywhere in the window.
  installShortcut(): void {
    document.addEventListener('keydown', (event) => {
      if (event.defaultPrevented || event.isComposing) return;
      if (event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey && event.key === ',') {
        event.preventDefault();
        this.open();
      }
    });
  }

  open(page: SettingsPage = 'general'): void {
    if (this.open_) {
      this.open_.show(page);
      return;
    }
    const cleanups: (() => void)[] = [];
    const dialog = openDialog('settings', {
      wide: true,
      onClose: () => {
        for (const cleanup of cleanups) cleanup();
        this.open_ = null;
      },
    });
    dialog.element.classList.add('settings-dialog');
    const tablist = h('div', { role: 'tablist', class: 'settings-tabs', 'aria-label': t('settings_pages'), 'data-t-label': 'settings_pages' });
    const tabs = new Map<SettingsPage, HTMLButtonElement>();
    const panels = new Map<SettingsPage, HTMLElement>();
    for (const name of SETTINGS_PAGES) {
      const tab = tx(h('button', {
        type: 'button', role: 'tab', id: `settings-tab-${name}`, 'aria-controls': `settings-page-${name}`,
        'aria-selected': 'false', tabindex: -1,
      }), `settings_${name}` as TextKey);
      const panel = h('div', { role: 'tabpanel', id: `settings-page-${name}`, 'aria-labelledby': `settings-tab-${name}`, class: 'settings-page', hidden: true });
      tab.addEventListener('click', () => show(name, true));
      tabs.set(name, tab);
      panels.set(name, panel);
      tablist.append(tab);
    }
    dialog.body.append(tablist, ...panels.values());
    let current: SettingsPage | null = null;
    const mounted = new Set<SettingsPage>();
    const mount = (name: SettingsPage, panel: HTMLElement) => {
      if (name === 'general') return mountGeneralPage(panel, this.store, this.hooks);
      if (name === 'models') return mountModelsPage(panel, this.store);
      if (name === 'proxy') return mountProxyPage(panel);
      return mountFeishuPage(panel, this.feishu);
    };
    const show = (name: SettingsPage, focus: boolean) => {
      for (const [other, tab] of tabs) {
        const on = other === name;
        tab.setAttribute('aria-selected', String(on));
        tab.tabIndex = on ? 0 : -1;
        panels.get(other)!.hidden = !on;
      }
      current = name;
      if (!mounted.has(name)) {
        mounted.add(name);
        cleanups.push(mount(name, panels.get(name)!));
      }
      if (focus) tabs.get(name)!.focus();
    };
    tablist.addEventListener('keydown', (event) => {
      const at = current ? SETTINGS_PAGES.indexOf(current) : 0;
      const next = { ArrowRight: at + 1, ArrowDown: at + 1, ArrowLeft: at - 1, ArrowUp: at - 1, Home: 0, End: SETTINGS_PAGES.length - 1 }[event.key];
      if (next === undefined) return;
      event.preventDefault();
      show(SETTINGS_PAGES[(next + SETTINGS_PAGES.length) % SETTINGS_PAGES.length], true);
    });
    show(page, false);
    queueMicrotask(() => tabs.get(page)!.focus());
    this.open_ = { dialog, show: (name) => show(name, true) };
  }
}
