// The page never navigates: a click on a link opens it with the system's
// handler (a failure says so in a notice), and files dropped on the window
// are not opened by the view.
import { errorText, openUrl } from './bridge';
import { notify } from './overlay';
import { t } from './texts';

const OPENABLE = /^(?:https?:|mailto:)/i;

export function guardNavigation(): void {
  const open = (event: MouseEvent) => {
    const link = (event.target as Element | null)?.closest?.('a');
    if (!link) return;
    event.preventDefault();
    const href = link.getAttribute('href') ?? '';
    if (event.type === 'click' && OPENABLE.test(href)) {
      openUrl(href).catch((error: unknown) => {
        console.warn('open_url failed:', error);
        notify(t('link_open_failed', errorText(error)), 'error');
      });
    }
  };
  document.addEventListener('click', open);
  document.addEventListener('auxclick', open);
  for (const type of ['dragover', 'drop']) {
    document.addEventListener(type, (event) => event.preventDefault());
  }
}
