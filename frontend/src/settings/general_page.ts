// The General page: interface language and theme, the compaction switch
// (read from the program's settings) and the identity in use.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import type { Language, Theme } from '../preferences';
import type { Store } from '../store';
import { t, tx } from '../texts';
import { checkbox, field, select, statusLine } from './form';
import type { SettingsAnswer } from './records';

export interface PreferenceHooks {
  setLanguage(language: Language): Promise<void>;
  setTheme(theme: Theme): Promise<void>;
}

// Returns what undoes its subscriptions when the dialog closes.
export function mountGeneralPage(container: HTMLElement, store: Store, hooks: PreferenceHooks): () => void {
  const language = field('language', select([['en', 'lang_en'], ['zh', 'lang_zh']]), 'settings-language');
  const theme = field('theme', select([['light', 'light'], ['dark', 'dark']]), 'settings-theme');
  const compaction = checkbox('compaction_switch', 'settings-compaction');
  const problem = statusLine();
  const identity = h('dd', { id: 'settings-identity' });
  const { language: lang, theme: look } = store.get();
  language.input.value = lang;
  theme.input.value = look;
  compaction.input.disabled = true;
  container.append(
    language.row, theme.row, compaction.row, problem.element,
    h('dl', { class: 'facts' }, tx(h('dt', {}), 'identity_label'), identity),
  );
  const drawIdentity = () => (identity.textContent = store.get().identity || 'default');
  drawIdentity();
  const unsubscribe = store.subscribe((state, changed) => {
    if (changed.has('identity')) drawIdentity();
    if (changed.has('language')) language.input.value = state.language;
    if (changed.has('theme')) theme.input.value = state.theme;
  });
  language.input.addEventListener('change', () => void hooks.setLanguage(language.input.value === 'zh' ? 'zh' : 'en'));
  theme.input.addEventListener('change', () => void hooks.setTheme(theme.input.value === 'dark' ? 'dark' : 'light'));

  compaction.input.addEventListener('change', async () => {
    const enabled = compaction.input.checked;
    compaction.input.disabled = true;
    try {
      await invoke('set_compaction_enabled', { enabled });
      problem.show(null);
    } catch (error) {
      compaction.input.checked = !enabled;
      problem.show(errorText(error));
    } finally {
      compaction.input.disabled = false;
    }
  });

  void (async () => {
    try {
      const settings = await invoke<SettingsAnswer>('get_settings');
      compaction.input.checked = settings.compaction?.enabled !== false;
      compaction.input.disabled = false;
    } catch (error) {
      problem.show(t('settings_unavailable', errorText(error)));
    }
  })();
  return unsubscribe;
}
