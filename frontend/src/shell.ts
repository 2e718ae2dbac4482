// The page's frame: title bar with the menu and window controls, the layout
// between them and the status line, and the layers that lie over it all.
import { appWindow } from './bridge';
import { h } from './dom';
import { Layout } from './layout';
import { type MenuItem, openMenu } from './overlay';
import { WorkPane } from './panels';
import { icon } from './icons';
import { txLabel } from './texts';

export interface Shell {
  layout: Layout;
  workPane: WorkPane;
  titleActions: HTMLElement;
  statusLine: HTMLElement;
  menuButton: HTMLButtonElement;
}

// `menuFollows` calls back whenever what the menu's items depend on changes.
export function buildShell(app: HTMLElement, menuItems: () => (MenuItem | 'separator')[],
  menuFollows?: (redraw: () => void) => () => void): Shell {
  const menuButton = txLabel(
    h('button', { type: 'button', id: 'menu-button', class: 'icon-button', 'aria-haspopup': 'menu', 'aria-expanded': 'false' }, icon('menu')),
    'menu',
  );
  const paneButton = txLabel(h('button', { type: 'button', id: 'pane-button', class: 'icon-button', 'aria-keyshortcuts': 'Control+B' }, icon('pane')), 'toggle_work_pane');
  const drag = h('div', { id: 'drag-region', class: 'drag-region' }, h('span', { class: 'app-name' }, 'DazeRuvuv'));
  const titleActions = h('div', { class: 'title-actions' });
  const controls = h(
    'div',
    { class: 'window-controls' },
    txLabel(h('button', { type: 'button', id: 'win-minimize', onclick: () => void appWindow.minimize() }, '–'), 'minimize'),
    txLabel(h('button', { type: 'button', id: 'win-maximize', onclick: () => void appWindow.toggleMaximize() }, '□'), 'maximize'),
    txLabel(h('button', { type: 'button', id: 'win-close', onclick: () => void appWindow.close() }, '✕'), 'close_window'),
  );
  const titlebar = h('header', { id: 'titlebar', 'data-region': '' }, menuButton, paneButton, drag, titleActions, controls);
  const main = h('main', { id: 'main' });
  const statusLine = h('footer', { id: 'statusline', 'data-region': '' });
  app.append(titlebar, main, statusLine);

  drag.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    if (event.detail === 2) void appWindow.toggleMaximize();
    else void appWindow.startDragging();
  });
  menuButton.addEventListener('click', () => openMenu(menuButton, menuItems, 'menu-button', menuFollows));

  const layout = new Layout(main);
  paneButton.addEventListener('click', () => layout.toggleCollapsed());
  const workPane = new WorkPane(layout);
  layout.workPane.dataset.region = '';
  layout.chatPane.dataset.region = '';
  return { layout, workPane, titleActions, statusLine, menuButton };
}
