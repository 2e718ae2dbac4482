// The page never navigates: a click on a link opens it with the system's
// handler, and files dropped on the window are not opened by the view.
import { openUrl } from './bridge';

const OPENABLE = /^(?:https?:|mailto:)/i;

export function guardNavigation(): void {
  const open = (event: MouseEvent) => {
    const link = (event.target as Element | null)?.closest?.('a');
    if (!link) return;
    event.preventDefault();
    const href = link.getAttribute('href') ?? '';
    if (event.type === 'click' && OPENABLE.test(href)) {
      openUrl(href).catch((error: unknown) => console.warn('open_url failed:', error));
    }
  };
  document.addEventListener('click', open);
  document.addEventListener('auxclick', open);
  for (const type of ['dragover', 'drop']) {
    document.addEventListener(type, (event) => event.preventDefault());
  }
}
