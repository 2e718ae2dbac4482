// The browser tab: a toolbar, the frame the program's native browser view
// is placed over, and the list of the page's elements. The view lies above
// the page, so it is hidden whenever its tab is not shown, the work pane is
// collapsed, or a menu or dialog is open (notices lie over the chat pane).
// The address field follows the view's own address; Tab and F6 reach the
// view's page through the frame.
import { errorText, invoke, listen } from '../bridge';
import type { BrowserUrlChanged, ElementInfo } from '../contract/records';
import { clear, h } from '../dom';
import { icon, type IconName } from '../icons';
import { movedByKeyboard } from '../keyboard';
import type { Layout } from '../layout';
import { notify, onOverlayChange } from '../overlay';
import type { WorkPanel } from '../panels';
import type { Store } from '../store';
import { t, type TextKey, tx, txLabel } from '../texts';
import { addressToOpen } from './address';
import { ElementsList } from './elements_list';
import { elementsWidth, PlacementSync, type SyncArgs, syncArgs } from './placement';

const NOT_INITIALIZED = 'Browser not initialized';
const URL_DELAY_MS = 500;
// Under this width of the work pane the page keeps too little room beside
// the list, so it starts collapsed.
const NARROW_PANE = 720;

type ViewState = 'unknown' | 'starting' | 'ready' | 'absent';

export class BrowserPanel implements WorkPanel {
  private layout: Layout | null = null;
  private state: ViewState = 'unknown';
  private startError = '';
  private tabShown = false;
  private overlays = 0;
  private visibleSent: boolean | null = null;
  private visibilityInFlight = false;
  // Null until the work pane first has a width to decide the default by.
  private elementsOpen: boolean | null = null;
  private placement = new PlacementSync(() => this.measure(), (error) => this.failed('browser_sync_position', error));
  private urlTimer = 0;
  private placing = false;
  private snapshotsAsked = 0;
  // The list shows a page the view has since left.
  private listStale = false;

  // A stop for Tab and a region for F6: the keyboard goes on into the view.
  private frame = h('div', {
    class: 'browser-frame', id: 'browser-frame', role: 'group', tabindex: 0, 'data-region': '',
    'data-t-label': 'browser_page', 'aria-label': t('browser_page'),
  });
  // The address the field last showed for the view; a field that differs
  // while it has the focus is being typed in.
  private shownAddress = '';
  private address = h('input', {
    type: 'text', id: 'browser-address', 'data-t-label': 'browser_address', 'data-t-placeholder': 'browser_address_placeholder',
    'aria-label': t('browser_address'), placeholder: t('browser_address_placeholder'), spellcheck: 'false', autocomplete: 'off',
  });
  private elementsPane = h('aside', { class: 'browser-elements', id: 'browser-elements' });
  private elementsBody = h('div', { class: 'elements-body' });
  private elementsToggle = this.button('list', 'browser_elements_toggle', 'browser-elements-toggle');
  private list = new ElementsList((info) => void this.click(info));

  constructor(private store: Store) {}

  // Called once the frame exists: the view's place follows every layout
  // change from then on, whether the tab was shown yet or not.
  attach(layout: Layout): void {
    this.layout = layout;
    this.chooseElementsDefault();
    layout.onChange(() => {
      this.chooseElementsDefault();
      this.placement.request();
      this.applyVisibility();
    });
    onOverlayChange((open) => {
      this.overlays = open;
      this.applyVisibility();
    });
    listen<BrowserUrlChanged>('browser_url_changed', ({ url }) => this.showAddress(url));
    this.frame.addEventListener('focus', () => {
      const move = movedByKeyboard();
      if (move) this.focusView(move.backwards);
    });
    this.store.subscribe((_, changed) => {
      if (changed.has('theme') || changed.has('language')) this.reloadWelcome();
    });
  }

  // Creates the view once after start-up.
  async start(): Promise<void> {
    if (this.state === 'starting' || this.state === 'ready') return;
    this.state = 'starting';
    this.draw();
    try {
      await invoke('browser_init');
    } catch (error) {
      this.state = 'absent';
      this.startError = errorText(error);
      console.warn('browser_init failed:', this.startError);
      this.draw();
      return;
    }
    this.ready();
  }

  mount(container: HTMLElement): void {
    const back = this.button('back', 'browser_back', 'browser-back');
    const forward = this.button('forward', 'browser_forward', 'browser-forward');
    const up = this.button('up', 'browser_scroll_up', 'browser-scroll-up');
    const down = this.button('down', 'browser_scroll_down', 'browser-scroll-down');
    const snapshot = this.button('camera', 'browser_snapshot', 'browser-snapshot');
    back.addEventListener('click', () => void this.act('browser_back', {}, true));
    forward.addEventListener('click', () => void this.act('browser_forward', {}, true));
    up.addEventListener('click', () => void this.act('browser_scroll', { direction: 'up' }, false));
    down.addEventListener('click', () => void this.act('browser_scroll', { direction: 'down' }, false));
    snapshot.addEventListener('click', () => void this.snapshot());
    this.elementsToggle.setAttribute('aria-controls', 'browser-elements');
    this.elementsToggle.addEventListener('click', () => this.toggleElements());
    this.address.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || event.isComposing) return;
      event.preventDefault();
      void this.open(this.address.value);
    });
    const toolbar = h(
      'div',
      { class: 'panel-toolbar browser-toolbar', role: 'toolbar', 'data-t-label': 'browser_toolbar', 'aria-label': t('browser_toolbar') },
      back, forward, this.address, up, down, snapshot, this.elementsToggle,
    );
    const head = tx(h('div', { class: 'elements-head', id: 'browser-elements-head' }), 'browser_elements');
    this.elementsPane.append(head, this.elementsBody);
    this.elementsBody.append(this.list.element);
    this.elementsBody.prepend(tx(h('p', { class: 'elements-stale', id: 'browser-elements-stale', role: 'status' }), 'browser_elements_stale'));
    this.elementsBody.append(tx(h('p', { class: 'elements-empty' }), 'browser_elements_empty'));
    container.append(h('div', { class: 'browser-panel' }, toolbar, this.frame, this.elementsPane));
    this.draw();
  }

  shown(): void {
    this.tabShown = true;
    // Before start() has run the view is on its way; after a failed start
    // the agent may have made one meanwhile.
    if (this.state === 'absent') void this.checkView();
    this.placement.request();
    this.applyVisibility();
  }

  hidden(): void {
    this.tabShown = false;
    this.applyVisibility();
  }

  private button(name: IconName, label: TextKey, id: string): HTMLButtonElement {
    return txLabel(h('button', { type: 'button', class: 'icon-button', id }, icon(name)), label);
  }

  private async checkView(): Promise<void> {
    try {
      if (await invoke<boolean>('browser_is_initialized')) {
        this.ready();
        return;
      }
    } catch (error) {
      console.warn('browser_is_initialized failed:', errorText(error));
    }
    if (this.state !== 'starting') {
      this.state = 'absent';
      this.draw();
    }
  }

  private ready(): void {
    if (this.state === 'ready') return;
    this.state = 'ready';
    this.startError = '';
    this.visibleSent = null;
    this.draw();
    this.reloadWelcome();
    this.showHeldAddress();
    // Placed first, then shown: the new view stands off-screen until then.
    this.placing = true;
    void this.placement.now().finally(() => {
      this.placing = false;
      this.applyVisibility();
    });
  }

  private get elementsShown(): boolean {
    return this.elementsOpen ?? false;
  }

  // Once, by the width the tab really has: a wide window with a narrow
  // work pane still leaves the page little room beside an open list.
  private chooseElementsDefault(): void {
    const width = this.layout?.workPane.clientWidth ?? 0;
    if (this.elementsOpen !== null || width <= 0) return;
    this.elementsOpen = width >= NARROW_PANE;
    this.draw();
  }

  private measure(): SyncArgs | null {
    if (this.state !== 'ready' || !this.layout) return null;
    const args = syncArgs(this.layout.workPane, this.elementsShown);
    if (args) this.placeFrame(args);
    return args;
  }

  // The frame takes exactly the box the view is given.
  private placeFrame(args: SyncArgs): void {
    this.frame.style.width = `${Math.max(0, args.leftPanelWidth - args.elementsPanelWidth)}px`;
    this.frame.style.height = `${args.webviewHeight}px`;
    this.elementsPane.style.width = `${args.elementsPanelWidth}px`;
  }

  private wantVisible(): boolean {
    return this.state === 'ready' && this.tabShown && !(this.layout?.collapsed ?? false) && this.overlays === 0;
  }

  // One show or hide in flight at a time, so that they arrive in order and
  // the last one wins.
  private applyVisibility(): void {
    if (this.visibilityInFlight || this.placing || this.state !== 'ready') return;
    const want = this.wantVisible();
    if (want === this.visibleSent) return;
    this.visibilityInFlight = true;
    invoke(want ? 'browser_show' : 'browser_hide')
      .catch((error: unknown) => this.failed(want ? 'browser_show' : 'browser_hide', error))
      .finally(() => {
        this.visibleSent = want;
        this.visibilityInFlight = false;
        this.applyVisibility();
      });
  }

  private reloadWelcome(): void {
    if (this.state !== 'ready') return;
    invoke('browser_reload_welcome').catch((error: unknown) => console.warn('browser_reload_welcome failed:', errorText(error)));
  }

  // A view that went away (closed, or replaced by a proxy change) offers
  // the Start button again; other failures are the command's own texts.
  private failed(command: string, error: unknown): void {
    const text = errorText(error);
    if (text === NOT_INITIALIZED) {
      this.state = 'absent';
      this.startError = '';
      this.visibleSent = null;
      this.draw();
      return;
    }
    console.warn(`${command} failed:`, text);
  }

  private async act(command: 'browser_back' | 'browser_forward' | 'browser_scroll' | 'browser_open' | 'browser_click',
    args: Record<string, string>, followUrl: boolean): Promise<boolean> {
    try {
      await invoke(command, args);
    } catch (error) {
      this.failed(command, error);
      if (errorText(error) !== NOT_INITIALIZED) notify(errorText(error), 'error');
      return false;
    }
    if (followUrl) {
      this.listStale = this.list.count > 0;
      this.draw();
      this.followUrl();
    }
    return true;
  }

  private async open(input: string): Promise<void> {
    const address = addressToOpen(input);
    if (address === null) return;
    if ('refused' in address) {
      notify(t(address.refused === 'scheme' ? 'browser_scheme_refused' : 'browser_not_url', input.trim()), 'error');
      return;
    }
    this.address.value = address.url;
    this.shownAddress = address.url;
    await this.act('browser_open', { url: address.url }, true);
  }

  private click(info: ElementInfo): Promise<boolean> {
    return this.act('browser_click', { refElem: info.ref }, true);
  }

  private followUrl(): void {
    clearTimeout(this.urlTimer);
    this.urlTimer = window.setTimeout(() => {
      invoke<string>('browser_get_url')
        .then((url) => {
          if (typeof url === 'string') this.showAddress(/^https?:/i.test(url) ? url : '');
        })
        .catch(() => {});
    }, URL_DELAY_MS);
  }

  // The view's address in the field, unless the user is typing one there.
  private showAddress(url: string): void {
    const typing = document.activeElement === this.address && this.address.value !== this.shownAddress;
    this.shownAddress = url;
    if (!typing) this.address.value = url;
  }

  // The keyboard goes into the view's page while the view is shown, at its
  // first element (its last when moving backwards).
  private focusView(backwards: boolean): void {
    if (this.visibleSent !== true || !this.wantVisible()) return;
    invoke('browser_focus', { backwards }).catch((error: unknown) => this.failed('browser_focus', error));
  }

  // The view outlives the page (a page loaded again after its web process
  // ended finds it showing a page): the field shows that page's web address.
  private showHeldAddress(): void {
    invoke<string>('browser_get_url')
      .then((url) => {
        if (typeof url === 'string' && /^https?:/i.test(url) && this.address.value === '') this.address.value = url;
      })
      .catch(() => {});
  }

  private async snapshot(): Promise<void> {
    // Snapshots asked in quick succession may settle in any order; the list
    // shows the page as it was last asked about.
    const asked = ++this.snapshotsAsked;
    let elements: ElementInfo[];
    try {
      elements = await invoke<ElementInfo[]>('browser_snapshot');
    } catch (error) {
      if (asked !== this.snapshotsAsked) return;
      this.failed('browser_snapshot', error);
      if (errorText(error) !== NOT_INITIALIZED) notify(errorText(error), 'error');
      return;
    }
    if (asked !== this.snapshotsAsked) return;
    this.list.show(Array.isArray(elements) ? elements : []);
    this.listStale = false;
    if (!this.elementsShown) this.toggleElements();
    this.draw();
    this.list.element.focus();
  }

  private toggleElements(): void {
    this.elementsOpen = !this.elementsShown;
    this.draw();
    this.placement.request();
  }

  private draw(): void {
    this.elementsPane.dataset.collapsed = String(!this.elementsShown);
    this.elementsToggle.setAttribute('aria-expanded', String(this.elementsShown));
    const width = elementsWidth(this.layout?.workPane.clientWidth ?? 0, this.elementsShown);
    this.elementsPane.style.width = `${width}px`;
    if (!this.frame.style.width) this.frame.style.right = `${width}px`;
    const empty = this.elementsBody.querySelector<HTMLElement>('.elements-empty');
    if (empty) empty.hidden = this.list.count > 0;
    const stale = this.elementsBody.querySelector<HTMLElement>('.elements-stale');
    if (stale) stale.hidden = !this.listStale;
    this.list.element.hidden = this.list.count === 0;
    clear(this.frame);
    if (this.state === 'absent') {
      const start = tx(h('button', { type: 'button', class: 'button primary', id: 'browser-start' }), 'browser_start');
      start.addEventListener('click', () => void this.start());
      this.frame.append(h('div', { class: 'browser-frame-message', role: 'status' },
        h('span', {}, this.startError || t('browser_not_started')), start));
    }
  }
}
