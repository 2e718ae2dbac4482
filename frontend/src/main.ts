// The page's start: the frame, the preferences, the listeners, then, once
// the frame has been drawn, the program's initialisation (listeners first:
// earlier events are lost), the
// status, what the program already holds (a page loaded again finds the
// session, perhaps a run, under way), the model list, and the status poll.
import './styles/theme.css';
import './styles/frame.css';
import './styles/chat.css';
import './styles/panels.css';
import { errorText, invoke, listen } from './bridge';
import { Chat } from './chat/chat';
import { BrowserPanel } from './browser/browser_panel';
import { editorPanel } from './editor/editor_panel';
import { FeishuChannel } from './feishu/feishu_channel';
import { openMemoryDialog } from './memory/memory_dialog';
import type { CompactionFigures } from './contract/records';
import { reloadModels } from './settings/model_catalogue';
import { SettingsDialog } from './settings/settings_dialog';
import { byId, h } from './dom';
import { installShortcuts } from './keyboard';
import { guardNavigation } from './links';
import { type MenuItem } from './overlay';
import { applyLanguage, applyTheme, chooseLanguage, chooseTheme, programLanguage, storedLanguage, storedTheme } from './preferences';
import { Sessions } from './sessions/sessions';
import { registerPanel, WORK_TABS } from './panels';
import { RunResume } from './run_resume';
import { buildShell } from './shell';
import { StatusPoll } from './status/poll';
import { StatusLine } from './status/status_line';
import { TerminalPanel } from './terminal/terminal_panel';
import { WikiPanel } from './wiki/wiki_panel';
import { SkillsPanel } from './skills/skills_panel';
import { listenTaskEvents } from './tasks/run_states';
import { scheduler } from './tasks/scheduler';
import { TasksPanel } from './tasks/tasks_panel';
import { createStore } from './store';
import { setTextLanguage, t, translateTree, tx } from './texts';

const store = createStore({
  language: storedLanguage(),
  theme: storedTheme(),
  init: 'pending',
  initError: '',
  status: null,
  identity: '',
  models: [],
  running: false,
  compacting: false,
});

const poll = new StatusPoll(store);
const chat = new Chat(store, () => void poll.refresh());
const sessions = new Sessions(store, chat, () => void poll.refresh());
const resume = new RunResume(store, chat);
const browser = new BrowserPanel(store);
registerPanel('browser', browser);
registerPanel('terminal', new TerminalPanel(store));
registerPanel('editor', editorPanel);
registerPanel('wiki', new WikiPanel(store, {
  compose: (text) => {
    chat.composer.restore(text, []);
    chat.composer.focus();
  },
}));
registerPanel('skills', new SkillsPanel(store));
registerPanel('tasks', new TasksPanel(store));
const feishu = new FeishuChannel(store, (text) => chat.showFeishu(text), () => settings.open('feishu'));
const settings = new SettingsDialog(store, { setLanguage, setTheme }, feishu);

function applyPreferences(): void {
  const { language, theme } = store.get();
  setTextLanguage(language);
  applyLanguage(language);
  applyTheme(theme);
  translateTree(document);
}

function menuItems(): (MenuItem | 'separator')[] {
  const { language, theme } = store.get();
  const busy = sessions.busy();
  return [
    { label: 'new_session', shortcut: 'Ctrl+N', disabled: busy, run: () => void sessions.newSession() },
    { label: 'new_session_options', disabled: busy, run: () => void sessions.newWithOptions() },
    { label: 'open_session', shortcut: 'Ctrl+K', run: () => void sessions.openList() },
    { label: 'resume_session', disabled: busy, run: () => void sessions.resume() },
    { label: 'session_tree', run: () => void sessions.tree() },
    { label: 'fork_session', disabled: busy, run: () => void sessions.fork() },
    { label: 'compact_session', disabled: busy, run: () => void sessions.compact() },
    { label: 'export_session', run: () => void sessions.exportSession() },
    { label: 'session_info', run: () => void sessions.info() },
    'separator',
    { label: 'memory', run: () => void openMemoryDialog() },
    { label: 'settings', shortcut: 'Ctrl+,', run: () => settings.open() },
    'separator',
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
  await chooseTheme(theme);
  store.set({ theme });
}

async function loadModels(): Promise<void> {
  try {
    await reloadModels(store);
  } catch (error) {
    console.warn('get_models_config failed:', error);
  }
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
  try {
    store.set({ identity: await invoke<string>('get_current_identity') });
  } catch (error) {
    console.warn('get_current_identity failed:', error);
  }
  poll.start();
  await poll.refresh();
  await resume.start();
  await loadModels();
  void browser.start();
  scheduler.start();
  void feishu.start();
}

// The page draws its frame and "Starting…" before it sends its first call:
// on a busy machine the answers take seconds, and a page whose work goes on
// from answer to answer may not draw in between. A page that draws no frames
// (its window hidden) goes on without one, and one that draws none in
// FIRST_FRAME_WAIT_MS goes on all the same.
const FIRST_FRAME_WAIT_MS = 1000;

function afterFirstFrame(): Promise<void> {
  if (document.visibilityState === 'hidden') return Promise.resolve();
  return new Promise((done) => {
    const fallback = setTimeout(done, FIRST_FRAME_WAIT_MS);
    // A task queued from a frame's callbacks runs after that frame's paint.
    requestAnimationFrame(() => setTimeout(() => {
      clearTimeout(fallback);
      done();
    }, 0));
  });
}

// Starting, or the failed initialisation's text with Retry.
function startBanner(): HTMLElement {
  const text = h('span', {});
  const retry = tx(h('button', { type: 'button', class: 'button', id: 'retry-initialize' }), 'retry');
  const banner = h('div', { id: 'start-banner', role: 'alert' }, text, retry);
  retry.addEventListener('click', () => void initialize());
  const draw = () => {
    const { init, initError } = store.get();
    banner.hidden = init === 'ok';
    banner.className = init === 'failed' ? 'banner error' : 'banner';
    text.textContent = init === 'failed' ? t('init_failed', initError) : t('starting');
    retry.hidden = init !== 'failed';
  };
  store.subscribe((_, changed) => {
    if (changed.has('init') || changed.has('initError') || changed.has('language')) draw();
  });
  draw();
  return banner;
}

function start(): void {
  // First, so that every later listener already reads the new language.
  store.subscribe((_, changed) => {
    if (changed.has('language') || changed.has('theme')) applyPreferences();
  });
  guardNavigation();
  const shell = buildShell(byId('app'), menuItems, (redraw) => store.subscribe(redraw));
  browser.attach(shell.layout);
  shell.layout.chatPane.append(startBanner(), h('div', { id: 'notices' }), chat.element);
  new StatusLine(shell.statusLine, store, () => void poll.refresh());
  shell.statusLine.append(feishu.indicator);
  applyPreferences();
  installShortcuts({
    stop: () => chat.stop(),
    newSession: () => void sessions.newSession(),
    searchSessions: () => void sessions.openList(),
    toggleWorkPane: () => shell.layout.toggleCollapsed(),
    pickWorkTab: (index) => shell.workPane.show(WORK_TABS[index]),
  });
  chat.listen();
  resume.listen();
  editorPanel.listen();
  listenTaskEvents();
  feishu.listen();
  settings.installShortcut();
  listen<CompactionFigures>('compact_complete', (p) => {
    console.info(`compact_complete: ${p.entries_removed} entries removed, ${p.tokens_saved} tokens saved`);
    void poll.refresh();
  });
  // The first keys typed go to the composer, never to nothing.
  chat.composer.focus();
  void afterFirstFrame().then(() => {
    if (document.activeElement === document.body) chat.composer.focus();
    void initialize();
    setTimeout(() => chat.conversation.warmUp(), 0);
  });
}

start();
