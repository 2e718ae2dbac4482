// The page's start: the frame, the preferences, then the program's
// initialisation (listeners first, so no event is lost).
import './styles/theme.css';
import './styles/frame.css';
import { errorText, invoke } from './bridge';
import { byId, h } from './dom';
import { installShortcuts } from './keyboard';
import { guardNavigation } from './links';
import type { MenuItem } from './overlay';
import { applyLanguage, applyTheme, chooseLanguage, chooseTheme, programLanguage, storedLanguage, storedTheme } from './preferences';
import { buildShell } from './shell';
import { createStore } from './store';
import { setTextLanguage, translateTree } from './texts';

const store = createStore({
  language: storedLanguage(),
  theme: storedTheme(),
  init: 'pending',
  initError: '',
  status: null,
  identity: '',
  models: [],
  running: false,
});

function applyPreferences(): void {
  const { language, theme } = store.get();
  setTextLanguage(language);
  applyLanguage(language);
  applyTheme(theme);
  translateTree(document);
}

function menuItems(): (MenuItem | 'separator')[] {
  const { language, theme } = store.get();
  return [
    { label: 'light', checked: theme === 'light', run: () => void setTheme('light') },
    { label: 'dark', checked: theme === 'dark', run: () => void setTheme('dark') },
    'separator',
    { label: 'lang_en', checked: language === 'en', run: () => void setLanguage('en') },
    { label: 'lang_zh', checked: language === 'zh', run: () => void setLanguage('zh') },
    'separator',
    { label: 'quit', run: () => void invoke('quit_app').catch((e: unknown) => console.warn(errorText(e))) },
  ];
}

async function setLanguage(language: 'en' | 'zh'): Promise<void> {
  await chooseLanguage(language);
  store.set({ language });
}

async function setTheme(theme: 'light' | 'dark'): Promise<void> {
  store.set({ theme });
  await chooseTheme(theme);
}

async function initialize(): Promise<void> {
  store.set({ init: 'pending', initError: '' });
  try {
    await invoke('initialize');
    store.set({ init: 'ok' });
  } catch (error) {
    store.set({ init: 'failed', initError: errorText(error) });
  }
  store.set({ language: await programLanguage() });
}

function start(): void {
  guardNavigation();
  const shell = buildShell(byId('app'), menuItems);
  byId('layers').append(h('div', { id: 'notices' }));
  store.subscribe((_, changed) => {
    if (changed.has('language') || changed.has('theme')) applyPreferences();
  });
  applyPreferences();
  installShortcuts({
    stop: () => false,
    newSession: () => undefined,
    searchSessions: () => undefined,
    toggleWorkPane: () => shell.layout.toggleCollapsed(),
  });
  void initialize();
}

start();
