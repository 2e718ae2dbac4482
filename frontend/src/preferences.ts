// The interface language and theme: applied to the page, kept in local
// storage and in the program's settings. The program keeps no theme the page
// can read back, so the theme comes from local storage alone.
import { invoke } from './bridge';

export type Language = 'en' | 'zh';
export type Theme = 'dark' | 'light';

const THEME_KEY = 'vorl_theme';
const LANGUAGE_KEY = 'vorl_language';

export function storedTheme(): Theme {
  return localStorage.getItem(THEME_KEY) === 'dark' ? 'dark' : 'light';
}

export function storedLanguage(): Language {
  return localStorage.getItem(LANGUAGE_KEY) === 'zh' ? 'zh' : 'en';
}

export function applyTheme(theme: Theme): void {
  document.documentElement.dataset.theme = theme;
}

export function applyLanguage(language: Language): void {
  document.documentElement.lang = language === 'zh' ? 'zh-CN' : 'en';
  document.documentElement.dataset.language = language;
}

// Saved by the program first (the browser's welcome page reads it there),
// then applied and stored.
export async function chooseTheme(theme: Theme): Promise<void> {
  try {
    await invoke('set_ui_theme', { theme });
  } catch (error) {
    console.warn('set_ui_theme failed:', error);
  }
  applyTheme(theme);
  localStorage.setItem(THEME_KEY, theme);
}

// Saved by the program first, then applied and stored.
export async function chooseLanguage(language: Language): Promise<void> {
  try {
    await invoke('set_ui_language', { language });
  } catch (error) {
    console.warn('set_ui_language failed:', error);
  }
  applyLanguage(language);
  localStorage.setItem(LANGUAGE_KEY, language);
}

// After initialisation the program's language wins when it is one we know.
export async function programLanguage(): Promise<Language> {
  let language = storedLanguage();
  try {
    const answer = await invoke<string>('get_ui_language');
    if (answer === 'en' || answer === 'zh') language = answer;
  } catch (error) {
    console.warn('get_ui_language failed:', error);
  }
  localStorage.setItem(LANGUAGE_KEY, language);
  return language;
}
