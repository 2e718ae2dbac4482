// The page's texts in both interface languages.
import type { Language } from './preferences';

const TEXTS = {
  en: { welcome: 'Welcome to DazeRuvuv.', dark: 'Dark', light: 'Light' },
  zh: { welcome: '欢迎使用 DazeRuvuv。', dark: '深色', light: '浅色' },
} as const;

export function text(language: Language, key: keyof (typeof TEXTS)['en']): string {
  return TEXTS[language][key];
}
