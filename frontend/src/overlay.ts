// What lies over the page: menus and dialogs in one stack (Esc closes the
// topmost; focus stays inside and returns where it came from), notices at
// the top of the chat pane, and a live region that announces finished things to
// screen readers.
import { h } from './dom';
import { t, type TextKey } from './texts';

interface Layer {
  element: HTMLElement;
  close(): void;
  modal: boolean;
}

type MenuEntries = (MenuItem | 'separator')[];

const stack: Layer[] = [];
const overlayListeners = new Set<(open: number) => void>();

// Told how many overlays are open after each change (the browser panel's
// native view must step aside while one is).
export function onOverlayChange(listener: (open: number) => void): () => void {
  overlayListeners.add(listener);
  return () => overlayListeners.delete(listener);
}

function changed(): void {
  for (const listener of [...overlayListeners]) listener(stack.length);
}

export function hasOverlay(): boolean {
  return stack.length > 0;
}

export function closeTopmost(): boolean {
  const top = stack[stack.length - 1];
  if (!top) return false;
  top.close();
  return true;
}

// Closes the open menus, not the dialogs: a window shortcut acts on the
// window, not inside a menu that would stay open over what it opened.
export function closeMenus(): void {
  for (const layer of [...stack].reverse()) if (!layer.modal) layer.close();
}

function layerRoot(): HTMLElement {
  return document.getElementById('layers') ?? document.body;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// The elements Tab reaches in `root`: enabled, and drawn.
function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (e) => !e.closest('[hidden]') && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden',
  );
}

function push(element: HTMLElement, modal: boolean, onClose?: () => void): Layer {
  const returnTo = document.activeElement as HTMLElement | null;
  const layer: Layer = {
    element,
    modal,
    close: () => {
      const at = stack.indexOf(layer);
      if (at < 0) return;
      stack.splice(at, 1);
      element.remove();
      onClose?.();
      if (returnTo?.isConnected) returnTo.focus();
      changed();
    },
  };
  stack.push(layer);
  layerRoot().append(element);
  changed();
  return layer;
}

// Tab and Shift+Tab cycle inside the topmost layer, or else inside the
// page: past its last control comes its first, never a stop on nothing.
document.addEventListener('keydown', (event) => {
  if (event.key !== 'Tab' || event.defaultPrevented) return;
  const root = stack[stack.length - 1]?.element ?? document.body;
  const items = focusables(root);
  if (items.length === 0) return;
  const first = items[0];
  const last = items[items.length - 1];
  const inside = root.contains(document.activeElement);
  if (event.shiftKey && (document.activeElement === first || !inside)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (document.activeElement === last || !inside)) {
    event.preventDefault();
    first.focus();
  }
});

export interface DialogHandle {
  element: HTMLElement;
  body: HTMLElement;
  actions: HTMLElement;
  close(): void;
}

let dialogs = 0;

export function openDialog(title: TextKey, options: { wide?: boolean; onClose?: () => void } = {}): DialogHandle {
  const id = `dialog-title-${++dialogs}`;
  const body = h('div', { class: 'dialog-body' });
  const actions = h('div', { class: 'dialog-actions' });
  const closeButton = h('button', { type: 'button', class: 'icon-button', 'data-t-label': 'close', 'aria-label': t('close') }, '✕');
  const dialog = h(
    'div',
    { class: options.wide ? 'dialog wide' : 'dialog', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': id },
    // A menu's label names the dialog, without its ellipsis.
    h('div', { class: 'dialog-head' }, h('h2', { id }, t(title).replace(/…$/, '')), closeButton),
    body,
    actions,
  );
  const backdrop = h('div', { class: 'backdrop' }, dialog);
  const layer = push(backdrop, true, options.onClose);
  closeButton.addEventListener('click', () => layer.close());
  backdrop.addEventListener('mousedown', (event) => {
    if (event.target === backdrop) layer.close();
  });
  queueMicrotask(() => (focusables(body)[0] ?? closeButton).focus());
  return { element: dialog, body, actions, close: layer.close };
}

export interface MenuItem {
  label: TextKey;
  shortcut?: string;
  disabled?: boolean;
  checked?: boolean;
  run(): void;
}

// A menu under `anchor`: arrow keys move, Enter or a click runs, Esc closes.
// Items given as a function are asked again each time `follow` calls back
// (what they depend on changed), so a greyed item comes back while the menu
// is open; `follow` answers how to stop.
export function openMenu(anchor: HTMLElement, items: MenuEntries | (() => MenuEntries), labelledBy: string,
  follow?: (redraw: () => void) => () => void): void {
  const read = () => (typeof items === 'function' ? items() : items);
  const menu = h('div', { class: 'menu', role: 'menu', 'aria-labelledby': labelledBy });
  const entries: HTMLElement[] = [];
  const shown: MenuItem[] = [];
  let layer: Layer;
  for (const item of read()) {
    if (item === 'separator') {
      menu.append(h('div', { role: 'separator', class: 'menu-separator' }));
      continue;
    }
    const entry = h(
      'div',
      {
        role: item.checked === undefined ? 'menuitem' : 'menuitemradio',
        'aria-checked': item.checked === undefined ? null : String(item.checked),
        'aria-disabled': item.disabled ? 'true' : null,
        tabindex: -1,
        class: 'menu-item',
      },
      h('span', {}, t(item.label)),
      item.shortcut ? h('span', { class: 'shortcut' }, item.shortcut) : null,
    );
    const at = shown.push(item) - 1;
    const run = () => {
      const now = shown[at];
      if (now.disabled) return;
      layer.close();
      now.run();
    };
    entry.addEventListener('click', run);
    entry.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        run();
      }
    });
    entries.push(entry);
    menu.append(entry);
  }
  menu.addEventListener('keydown', (event) => {
    const at = entries.indexOf(document.activeElement as HTMLElement);
    const next = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: entries.length - 1 }[event.key];
    if (next === undefined) {
      if (event.key === 'Tab') {
        event.preventDefault();
        layer.close();
      }
      return;
    }
    event.preventDefault();
    entries[(next + entries.length) % entries.length].focus();
  });
  const box = anchor.getBoundingClientRect();
  menu.style.left = `${Math.max(0, Math.min(box.left, window.innerWidth - 280))}px`;
  menu.style.top = `${box.bottom + 2}px`;
  const redraw = () => {
    read().filter((item): item is MenuItem => item !== 'separator').forEach((item, at) => {
      if (at >= shown.length) return;
      shown[at] = item;
      if (item.disabled) entries[at].setAttribute('aria-disabled', 'true');
      else entries[at].removeAttribute('aria-disabled');
      if (item.checked !== undefined) entries[at].setAttribute('aria-checked', String(item.checked));
    });
  };
  const stop = follow?.(redraw);
  anchor.setAttribute('aria-expanded', 'true');
  layer = push(menu, false, () => {
    stop?.();
    anchor.setAttribute('aria-expanded', 'false');
  });
  const away = (event: MouseEvent) => {
    if (!menu.contains(event.target as Node) && event.target !== anchor) {
      document.removeEventListener('mousedown', away, true);
      layer.close();
    }
  };
  document.addEventListener('mousedown', away, true);
  entries[0]?.focus();
}

// How long a notice stays; errors longer, to be read.
const NOTICE_MS = { info: 4000, error: 10000 };
const MAX_NOTICES = 3;

// A short notice at the top of the chat pane, above its rows (it covers
// none of them), where the browser's native view never lies: it is no
// overlay, the view stays. It closes after `ms`, counted
// again from when the pointer and the focus have left it.
export function notify(text: string, kind: 'info' | 'error' = 'info', ms = NOTICE_MS[kind]): void {
  const area = document.getElementById('notices');
  if (!area) return;
  const close = h('button', { type: 'button', class: 'icon-button', 'aria-label': t('close') }, '✕');
  const notice = h('div', { class: `notice ${kind}`, role: kind === 'error' ? 'alert' : 'status' }, h('span', {}, text), close);
  let timer = 0;
  const hold = () => clearTimeout(timer);
  const count = () => {
    clearTimeout(timer);
    timer = window.setTimeout(() => notice.remove(), ms);
  };
  close.addEventListener('click', () => notice.remove());
  notice.addEventListener('mouseenter', hold);
  notice.addEventListener('mouseleave', () => {
    if (!notice.contains(document.activeElement)) count();
  });
  notice.addEventListener('focusin', hold);
  notice.addEventListener('focusout', (event) => {
    if (!notice.contains(event.relatedTarget as Node | null) && !notice.matches(':hover')) count();
  });
  area.append(notice);
  while (area.children.length > MAX_NOTICES) area.firstElementChild?.remove();
  count();
}

export function announce(text: string): void {
  const region = document.getElementById('announcer');
  if (!region) return;
  region.textContent = '';
  // A new text node in a cleared region is read out even when it repeats.
  setTimeout(() => (region.textContent = text), 30);
}
