// The window's shortcuts. Inside an element marked data-own-keys (the
// terminal, the editor) every key is that element's, except F6, which moves
// to the next region (any element marked data-region), and Ctrl+1 to Ctrl+6,
// which pick the work tabs. The browser panel's page takes every key while
// it has the keyboard; the program hands the window's shortcuts pressed
// there to this page as "window_key" events, and they act as pressed here.
// A window shortcut pressed while a menu is open closes the menu first.
import { listen } from './bridge';
import type { WindowKey } from './contract/records';
import { closeMenus, closeTopmost } from './overlay';

export interface ShortcutHandlers {
  stop(): boolean; // true when a streaming reply was stopped
  newSession(): void;
  searchSessions(): void;
  toggleWorkPane(): void;
  pickWorkTab(index: number): void; // Ctrl+1 … Ctrl+6, from 0
}

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// How the focus moving now was moved by Tab or F6 (backwards with Shift),
// or null for a click or the window taking the focus back: known until the
// key's task ends.
let keyboardMove: { backwards: boolean } | null = null;
export function movedByKeyboard(): { backwards: boolean } | null {
  return keyboardMove;
}
function markKeyboardMove(backwards: boolean): void {
  keyboardMove = { backwards };
  setTimeout(() => (keyboardMove = null), 0);
}

// The shortcuts of the whole window (Ctrl+, is the settings dialog's).
function isWindowShortcut(event: KeyboardEvent): boolean {
  if (!event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return false;
  return /^Digit[1-6]$/.test(event.code) || ['n', 'k', 'b', ','].includes(event.key.toLowerCase());
}

// A region inside another (the browser's page inside the work pane) is a
// stop of its own: the innermost region holding the focus is where F6 starts.
export function cycleRegion(backwards: boolean): void {
  const regions = [...document.querySelectorAll<HTMLElement>('[data-region]')].filter(
    (region) => !region.hidden && region.offsetParent !== null,
  );
  if (regions.length === 0) return;
  markKeyboardMove(backwards);
  let at = -1;
  regions.forEach((region, index) => {
    if (region.contains(document.activeElement)) at = index;
  });
  const next = regions[(at + (backwards ? -1 : 1) + regions.length) % regions.length];
  const target =
    next.querySelector<HTMLElement>('[data-region-focus]:not([disabled])') ??
    next.querySelector<HTMLElement>('[aria-selected="true"][role="tab"]') ??
    next.querySelector<HTMLElement>(FOCUSABLE);
  if (!target && !next.hasAttribute('tabindex')) next.tabIndex = -1;
  (target ?? next).focus();
}

// On the body: no element that owns its keys is in the way, as none was
// when the key was pressed.
function pressForwarded(key: WindowKey): void {
  const init = { key: key.key, code: key.code, ctrlKey: key.ctrl, shiftKey: key.shift, bubbles: true, cancelable: true };
  document.body.dispatchEvent(new KeyboardEvent('keydown', init));
}

export function installShortcuts(handlers: ShortcutHandlers): void {
  listen<WindowKey>('window_key', pressForwarded);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Tab') markKeyboardMove(event.shiftKey);
    if (isWindowShortcut(event) && !event.isComposing) closeMenus();
  }, true);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'F6') {
      event.preventDefault();
      cycleRegion(event.shiftKey);
      return;
    }
    if (event.defaultPrevented || event.isComposing) return;
    const ctrl = event.ctrlKey && !event.altKey && !event.metaKey;
    // The work tabs' keys hold everywhere: neither the shell nor the editor
    // gives Ctrl and a digit a meaning.
    if (ctrl && !event.shiftKey && /^Digit[1-6]$/.test(event.code)) {
      event.preventDefault();
      handlers.pickWorkTab(Number(event.code.slice(5)) - 1);
      return;
    }
    if ((event.target as Element | null)?.closest?.('[data-own-keys]')) return;
    if (event.key === 'Escape') {
      if (closeTopmost() || handlers.stop()) event.preventDefault();
    } else if (ctrl && !event.shiftKey && event.key.toLowerCase() === 'n') {
      event.preventDefault();
      handlers.newSession();
    } else if (ctrl && !event.shiftKey && event.key.toLowerCase() === 'k') {
      event.preventDefault();
      handlers.searchSessions();
    } else if (ctrl && !event.shiftKey && event.key.toLowerCase() === 'b') {
      event.preventDefault();
      handlers.toggleWorkPane();
    }
  });
}
