// The page's start: title bar, window controls and the preference switches.
import './style.css';
import { appWindow, invoke } from './bridge';
import {
  adoptProgramPreferences,
  applyLanguage,
  applyTheme,
  chooseLanguage,
  chooseTheme,
  storedLanguage,
  storedTheme,
  type Language,
  type Theme,
} from './preferences';
import { text } from './texts';

const element = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

let language: Language = storedLanguage();
let theme: Theme = storedTheme();

function render(): void {
  applyLanguage(language);
  applyTheme(theme);
  element<HTMLSelectElement>('language-switch').value = language;
  // The button shows the theme it switches to.
  element<HTMLButtonElement>('theme-switch').textContent = text(language, theme === 'dark' ? 'light' : 'dark');
  element('welcome').textContent = text(language, 'welcome');
}

function wireTitleBar(): void {
  element('drag-region').addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    if (event.detail === 2) void appWindow.toggleMaximize();
    else void appWindow.startDragging();
  });
  element('win-minimize').addEventListener('click', () => void appWindow.minimize());
  element('win-maximize').addEventListener('click', () => void appWindow.toggleMaximize());
  element('win-close').addEventListener('click', () => void appWindow.close());
}

function wireSwitches(): void {
  element<HTMLSelectElement>('language-switch').addEventListener('change', async (event) => {
    const next = (event.target as HTMLSelectElement).value === 'zh' ? 'zh' : 'en';
    await chooseLanguage(next);
    language = next;
    render();
  });
  element('theme-switch').addEventListener('click', async () => {
    theme = theme === 'dark' ? 'light' : 'dark';
    render();
    await chooseTheme(theme);
  });
}

async function start(): Promise<void> {
  render();
  wireTitleBar();
  wireSwitches();
  try {
    await invoke('initialize');
  } catch (error) {
    console.error('initialize failed:', error);
  }
  ({ language, theme } = await adoptProgramPreferences());
  render();
}

void start();
