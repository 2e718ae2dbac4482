// Times as the user reads them: local, in the interface language.
import { textLanguage } from './texts';

// A task's times: weekday, date and minute.
export function formatTime(at: number | string): string {
  const time = typeof at === 'string' ? Date.parse(at) : at;
  if (!Number.isFinite(time)) return String(at);
  const locale = textLanguage() === 'zh' ? 'zh-CN' : 'en-GB';
  return new Intl.DateTimeFormat(locale, { weekday: 'short', year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' }).format(time);
}

// A session's and an entry's times, in the locale's own long form; a text
// that is no time is shown as it stands.
export function localTime(text: string): string {
  const time = new Date(text);
  return Number.isNaN(time.getTime()) ? text : time.toLocaleString(textLanguage() === 'zh' ? 'zh-CN' : 'en');
}
