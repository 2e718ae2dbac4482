// The editor tab: files in tabs keyed by path, one CodeMirror view that
// shows the active one, Open, Save (also Ctrl+S) and Save As. The agent's
// editor tool reaches it through editor_state_changed; other panels through
// openTab. Each tab's file is watched (editor_watch): a change on disk comes
// as editor_file_changed, a clean tab takes it at once and says so, a
// modified one offers it, and a save over a change not taken asks first.
import { type EditorState, Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { errorText, invoke, listen } from '../bridge';
import type { EditorFileChanged, OpenedFile } from '../contract/records';
import { append, clear, h } from '../dom';
import { openDialog } from '../overlay';
import { type PanelContext, showWorkTab, type WorkPanel } from '../panels';
import { kept, keeper } from '../page_keep';
import { t, tx, txLabel } from '../texts';
import { editorState, languageSlot } from './codemirror_setup';
import { baseName, languageForPath, loadLanguage } from './languages';
import { activeAfterClose, type EditorFile, type EditorStateChanged, tabSteps } from './tab_rules';

// The tabs with unsaved edits, for a page loaded again: the text on disk as
// the tab knew it, and the edited one.
const UNSAVED_KEY = 'vorl_editor_unsaved';
interface KeptTab extends EditorFile {
  edited: string;
}

interface Tab {
  path: string;
  name: string;
  language: string;
  state: EditorState;
  saved: Text; // the text as it is on disk, as far as the tab knows
  disk: string; // the same, as the program read or wrote it (line ends kept)
  offered: string | null; // a newer text from disk the user has not taken yet
  note: 'reloaded' | 'deleted' | null; // what the disk did that the tab says
  button: HTMLButtonElement;
}

// The reasons a save refuses to write over the disk (app/commands/editor/watched_files.hpp).
const CHANGED_ON_DISK = 'the file changed on disk since the editor read it';
const DELETED_ON_DISK = 'the file was deleted on disk';

function textOf(content: string): Text {
  return Text.of(content.split(/\r\n?|\n/));
}

export class EditorPanel implements WorkPanel {
  private tabs: Tab[] = [];
  private active: Tab | null = null;
  private view: EditorView | null = null;
  private strip = h('div', { class: 'editor-tabs', role: 'tablist', 'data-t-label': 'editor_files', 'aria-label': t('editor_files') });
  private host = h('div', { class: 'editor-host', 'data-own-keys': '' });
  private empty = tx(h('p', { class: 'editor-empty' }), 'editor_empty');
  private offerBar = h('div', { class: 'editor-bar', role: 'alert', hidden: true });
  private errorBar = h('div', { class: 'editor-bar error', role: 'alert', hidden: true });
  private saveButton = tx(h('button', { type: 'button', class: 'button', id: 'editor-save', 'aria-keyshortcuts': 'Control+S' }), 'editor_save');
  private saveAsButton = tx(h('button', { type: 'button', class: 'button', id: 'editor-save-as' }), 'editor_save_as');
  private closeButton = tx(h('button', { type: 'button', class: 'button', id: 'editor-close' }), 'editor_close');
  private mounted = false;
  private waiting: (() => void)[] = [];
  private keepUnsaved = keeper(UNSAVED_KEY, () => this.unsaved());

  // Listening starts with the page, before the tab was ever shown.
  listen(): void {
    listen<EditorStateChanged>('editor_state_changed', (event) => this.onEvent(event));
    listen<EditorFileChanged>('editor_file_changed', (change) => this.onDiskChange(change));
    this.restoreUnsaved();
  }

  // What the page before had edited and not saved comes back, still unsaved.
  private restoreUnsaved(): void {
    const tabs = kept<KeptTab[]>(UNSAVED_KEY);
    if (!Array.isArray(tabs) || tabs.length === 0) return;
    const restore = () => {
      for (const file of tabs) {
        if (typeof file?.path !== 'string' || typeof file.content !== 'string' || typeof file.edited !== 'string') continue;
        if (!this.find(file.path)) this.add({ path: file.path, name: String(file.name ?? ''), content: file.content, language: String(file.language ?? '') });
        this.edit(this.find(file.path)!, file.edited);
      }
      this.draw();
    };
    if (this.mounted) restore();
    else {
      this.waiting.push(restore);
      showWorkTab('editor');
    }
  }

  private unsaved(): KeptTab[] {
    return this.tabs.filter((tab) => this.modified(tab)).map((tab) => ({
      path: tab.path, name: tab.name, language: tab.language, content: tab.disk, edited: this.stateOf(tab).doc.toString(),
    }));
  }

  private stateOf(tab: Tab): EditorState {
    return tab === this.active && this.view ? this.view.state : tab.state;
  }

  mount(container: HTMLElement, _context: PanelContext): void {
    const open = tx(h('button', { type: 'button', class: 'button', id: 'editor-open' }), 'editor_open');
    open.addEventListener('click', () => void this.openDialog());
    this.saveButton.addEventListener('click', () => void this.save());
    this.saveAsButton.addEventListener('click', () => void this.saveAs());
    this.closeButton.addEventListener('click', () => this.active && void this.close(this.active.path));
    this.strip.addEventListener('keydown', (event) => this.onStripKey(event));
    const actions = h('div', { class: 'editor-actions' }, open, this.saveButton, this.saveAsButton, this.closeButton);
    container.append(
      h('div', { class: 'editor-panel' }, h('div', { class: 'panel-toolbar editor-toolbar' }, this.strip, actions),
        this.offerBar, this.errorBar, this.empty, this.host),
    );
    this.mounted = true;
    for (const run of this.waiting.splice(0)) run();
    this.draw();
  }

  shown(): void {
    this.view?.requestMeasure();
  }

  // Opens a file in a tab as the agent's "open" does, and brings the editor
  // forward.
  openFile(file: EditorFile): void {
    this.onEvent({ action: 'open', file });
  }

  private onEvent(event: EditorStateChanged): void {
    if (!this.mounted) {
      // The tab's DOM is built on first showing; the steps wait for it.
      if (event.action === 'close') return;
      this.waiting.push(() => this.onEvent(event));
      showWorkTab('editor');
      return;
    }
    const views = this.tabs.map((tab) => ({ path: tab.path, modified: this.modified(tab) }));
    for (const step of tabSteps(views, this.active?.path ?? null, event)) {
      switch (step.kind) {
        case 'add': this.add(step.file); break;
        case 'activate': this.activate(this.find(step.path)!); break;
        case 'replace': this.replace(this.find(step.path)!, step.content); break;
        case 'offer': this.find(step.path)!.offered = step.content; break;
        case 'close': void this.close(step.path); break;
        case 'bring_forward': showWorkTab('editor'); break;
      }
    }
    this.draw();
  }

  // The file of a tab changed on disk, or is gone.
  private onDiskChange(change: EditorFileChanged): void {
    const tab = this.find(change.path);
    if (!tab) return;
    if (change.deleted) {
      tab.note = 'deleted';
      tab.offered = null;
    } else if (change.content === tab.disk) {
      if (tab.note === 'deleted') tab.note = null;
      tab.offered = null;
    } else if (!this.modified(tab)) {
      this.replace(tab, change.content);
      tab.note = 'reloaded';
    } else {
      tab.offered = change.content;
      tab.note = null;
    }
    this.draw();
  }

  // The program watches the file for the tab, which holds `disk` as its text.
  private watch(tab: Tab): void {
    invoke('editor_watch', { path: tab.path, content: tab.disk }).catch(() => {});
  }

  private find(path: string): Tab | undefined {
    return this.tabs.find((tab) => tab.path === path);
  }

  private modified(tab: Tab): boolean {
    return !this.stateOf(tab).doc.eq(tab.saved);
  }

  private add(file: EditorFile): void {
    const button = h('button', { type: 'button', role: 'tab', class: 'editor-tab', tabindex: -1 });
    const tab: Tab = {
      path: file.path, name: file.name || baseName(file.path), language: file.language,
      state: editorState(file.content, () => void this.save()), saved: Text.empty, disk: file.content, offered: null, note: null, button,
    };
    tab.saved = tab.state.doc;
    this.watch(tab);
    button.addEventListener('click', (event) => {
      if ((event.target as Element).closest('.editor-tab-close')) void this.close(tab.path);
      else this.activate(tab);
      this.draw();
    });
    this.tabs.push(tab);
    this.activate(tab);
    void this.colour(tab);
  }

  private async colour(tab: Tab): Promise<void> {
    const language = await loadLanguage(tab.language);
    const effects = languageSlot.reconfigure(language);
    if (tab === this.active && this.view) this.view.dispatch({ effects });
    else tab.state = tab.state.update({ effects }).state;
  }

  private activate(tab: Tab): void {
    if (this.active === tab) return;
    if (this.active && this.view) this.active.state = this.view.state;
    this.active = tab;
    if (!this.view) {
      this.view = new EditorView({
        state: tab.state,
        parent: this.host,
        dispatchTransactions: (transactions, view) => {
          view.update(transactions);
          if (transactions.some((tr) => tr.docChanged)) {
            this.drawTab(this.active!);
            this.keepUnsaved();
          }
        },
      });
    } else {
      this.view.setState(tab.state);
    }
    this.view.contentDOM.setAttribute('aria-label', tab.name);
  }

  // The tab takes `content`, the file's text on disk.
  private replace(tab: Tab, content: string): void {
    this.edit(tab, content);
    tab.saved = this.stateOf(tab).doc;
    tab.disk = content;
    tab.offered = null;
    tab.note = null;
    this.watch(tab);
  }

  // The user keeps the tab's text over the disk's `content`: the tab now
  // differs from the file, and a save writes over it without asking.
  private keep(tab: Tab, content: string): void {
    tab.saved = textOf(content);
    tab.disk = content;
    tab.offered = null;
    this.watch(tab);
  }

  private edit(tab: Tab, content: string): void {
    const state = this.stateOf(tab);
    if (state.doc.toString() === content) return;
    const change = { changes: { from: 0, to: state.doc.length, insert: content } };
    if (tab === this.active && this.view) this.view.dispatch(change);
    else tab.state = state.update(change).state;
  }

  private remove(path: string): void {
    const tab = this.find(path);
    if (!tab) return;
    const next = activeAfterClose(this.tabs.map((t) => t.path), this.active?.path ?? null, path);
    this.tabs = this.tabs.filter((t) => t !== tab);
    tab.button.remove();
    invoke('editor_unwatch', { path }).catch(() => {});
    if (this.active === tab) {
      this.active = null;
      const successor = next ? this.find(next) : undefined;
      if (successor) this.activate(successor);
      else {
        this.view?.destroy();
        this.view = null;
      }
    }
    this.errorBar.hidden = true;
  }

  // Closing a modified tab asks first: save, discard, or keep it open.
  private async close(path: string): Promise<void> {
    const tab = this.find(path);
    if (!tab) return;
    if (this.modified(tab) && !(await this.confirmClose(tab))) return;
    this.remove(path);
    this.draw();
  }

  private confirmClose(tab: Tab): Promise<boolean> {
    return new Promise((resolve) => {
      let answer = false;
      const dialog = openDialog('editor_unsaved_title', { onClose: () => resolve(answer) });
      dialog.body.append(h('p', {}, t('editor_unsaved', tab.name)));
      const choose = (label: 'editor_save' | 'editor_discard' | 'cancel', run: () => Promise<boolean> | boolean) => {
        const button = tx(h('button', { type: 'button', class: label === 'editor_save' ? 'button primary' : 'button' }), label);
        button.addEventListener('click', async () => {
          answer = await run();
          dialog.close();
        });
        return button;
      };
      dialog.actions.append(
        choose('editor_save', async () => {
          this.activate(tab);
          return this.save();
        }),
        choose('editor_discard', () => true),
        choose('cancel', () => false),
      );
    });
  }

  private async openDialog(): Promise<void> {
    let file: OpenedFile | null;
    try {
      file = await invoke<OpenedFile | null>('open_file_dialog');
    } catch (error) {
      this.showError(errorText(error), false);
      return;
    }
    if (!file) return;
    this.errorBar.hidden = true;
    this.openFile({ path: file.path, name: baseName(file.path), content: file.content, language: file.language });
  }

  private text(): string {
    return this.view?.state.doc.toString() ?? '';
  }

  // Writes the active tab; true when it is saved. Over a change on disk the
  // tab has not taken, or a file deleted meanwhile, only once the user says so.
  private async save(): Promise<boolean> {
    const tab = this.active;
    if (!tab || !this.view) return false;
    const doc = this.view.state.doc;
    const content = doc.toString();
    const untaken = tab.note === 'deleted' ? DELETED_ON_DISK : tab.offered !== null ? CHANGED_ON_DISK : null;
    if (untaken !== null && !(await this.confirmOverwrite(tab, untaken))) return false;
    try {
      await invoke(untaken === null ? 'save_file' : 'overwrite_file', { path: tab.path, content });
    } catch (error) {
      const text = errorText(error);
      const refusal = [CHANGED_ON_DISK, DELETED_ON_DISK].find((reason) => text.endsWith(reason));
      if (refusal === undefined) {
        this.showError(text, true);
        return false;
      }
      if (!(await this.confirmOverwrite(tab, refusal))) return false;
      try {
        await invoke('overwrite_file', { path: tab.path, content });
      } catch (again) {
        this.showError(errorText(again), true);
        return false;
      }
    }
    Object.assign(tab, { saved: doc, disk: content, offered: null, note: null });
    this.errorBar.hidden = true;
    this.draw();
    return true;
  }

  // Whether the user wants the tab's text written over the disk's change.
  private confirmOverwrite(tab: Tab, reason: string): Promise<boolean> {
    return new Promise((resolve) => {
      let answer = false;
      const dialog = openDialog('editor_disk_title', { onClose: () => resolve(answer) });
      dialog.body.append(h('p', {}, t(reason === DELETED_ON_DISK ? 'editor_recreate' : 'editor_overwrite', tab.name)));
      const choose = (label: 'editor_overwrite_save' | 'editor_save' | 'cancel', yes: boolean) => {
        const button = tx(h('button', { type: 'button', class: yes ? 'button primary' : 'button' }), label);
        button.addEventListener('click', () => {
          answer = yes;
          dialog.close();
        });
        return button;
      };
      dialog.actions.append(choose(reason === DELETED_ON_DISK ? 'editor_save' : 'editor_overwrite_save', true), choose('cancel', false));
    });
  }

  private async saveAs(): Promise<boolean> {
    const tab = this.active;
    if (!tab) return false;
    const content = this.text();
    let path: string | null;
    try {
      path = await invoke<string | null>('save_file_dialog', { defaultName: tab.name, content });
    } catch (error) {
      this.showError(errorText(error), false);
      return false;
    }
    if (!path) return false;
    try {
      await invoke('save_file', { path, content });
    } catch (error) {
      this.showError(errorText(error), true);
      return false;
    }
    const other = this.find(path);
    if (other && other !== tab) this.remove(path);
    if (path !== tab.path) invoke('editor_unwatch', { path: tab.path }).catch(() => {});
    Object.assign(tab, { path, name: baseName(path), saved: this.view!.state.doc, disk: content, offered: null, note: null });
    this.watch(tab);
    this.view?.contentDOM.setAttribute('aria-label', tab.name);
    const language = languageForPath(path);
    if (language !== tab.language) {
      tab.language = language;
      void this.colour(tab);
    }
    this.errorBar.hidden = true;
    this.draw();
    return true;
  }

  private showError(text: string, offerSaveAs: boolean): void {
    clear(this.errorBar);
    const saveAs = tx(h('button', { type: 'button', class: 'button' }), 'editor_save_as');
    saveAs.addEventListener('click', () => void this.saveAs());
    const dismiss = txLabel(h('button', { type: 'button', class: 'icon-button' }, '✕'), 'close');
    dismiss.addEventListener('click', () => (this.errorBar.hidden = true));
    append(this.errorBar, h('span', {}, text), offerSaveAs ? saveAs : null, dismiss);
    this.errorBar.hidden = false;
  }

  private drawOffer(): void {
    const tab = this.active;
    this.offerBar.hidden = !tab || (tab.offered === null && tab.note === null);
    if (!tab || this.offerBar.hidden) return;
    clear(this.offerBar);
    this.offerBar.dataset.state = tab.offered !== null ? 'offered' : tab.note ?? '';
    if (tab.offered === null) {
      this.drawNote(tab);
      return;
    }
    const reload = tx(h('button', { type: 'button', class: 'button primary', id: 'editor-reload' }), 'editor_reload');
    const keep = tx(h('button', { type: 'button', class: 'button', id: 'editor-keep' }), 'editor_keep');
    reload.addEventListener('click', () => {
      this.replace(tab, tab.offered ?? '');
      this.draw();
      this.view?.focus();
    });
    keep.addEventListener('click', () => {
      this.keep(tab, tab.offered ?? tab.disk);
      this.draw();
      this.view?.focus();
    });
    this.offerBar.append(h('span', {}, t('editor_changed_on_disk', tab.name)), reload, keep);
  }

  // What the disk did to the tab's file: reloaded (dismissed), or deleted
  // (said until the file is back or saved again).
  private drawNote(tab: Tab): void {
    if (tab.note === 'deleted') {
      const close = tx(h('button', { type: 'button', class: 'button', id: 'editor-close-deleted' }), 'editor_close');
      close.addEventListener('click', () => void this.close(tab.path));
      this.offerBar.append(h('span', {}, t('editor_deleted_on_disk', tab.name)), close);
      return;
    }
    const dismiss = txLabel(h('button', { type: 'button', class: 'icon-button', id: 'editor-note-dismiss' }, '✕'), 'close');
    dismiss.addEventListener('click', () => {
      tab.note = null;
      this.draw();
      this.view?.focus();
    });
    this.offerBar.append(h('span', {}, t('editor_reloaded', tab.name)), dismiss);
  }

  private drawTab(tab: Tab): void {
    const modified = this.modified(tab);
    const selected = tab === this.active;
    clear(tab.button);
    append(
      tab.button,
      h('span', {}, tab.name),
      modified ? h('span', { class: 'editor-modified', 'aria-hidden': 'true' }, ' ●') : null,
      h('span', { class: 'editor-tab-close', 'aria-hidden': 'true', title: t('editor_close') }, '✕'),
    );
    tab.button.setAttribute('aria-label', modified ? t('editor_tab_modified', tab.name) : tab.name);
    tab.button.title = tab.path;
    tab.button.dataset.path = tab.path;
    tab.button.setAttribute('aria-selected', String(selected));
    tab.button.tabIndex = selected ? 0 : -1;
  }

  private draw(): void {
    if (!this.mounted) return;
    this.keepUnsaved();
    for (const tab of this.tabs) {
      if (tab.button.parentElement !== this.strip) this.strip.append(tab.button);
      this.drawTab(tab);
    }
    const none = this.tabs.length === 0;
    this.empty.hidden = !none;
    this.host.hidden = none;
    this.saveButton.disabled = none;
    this.saveAsButton.disabled = none;
    this.closeButton.disabled = none;
    this.drawOffer();
  }

  private onStripKey(event: KeyboardEvent): void {
    const at = this.tabs.findIndex((tab) => tab === this.active);
    if (at < 0) return;
    const next = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: this.tabs.length - 1 }[event.key];
    if (event.key === 'Delete') {
      event.preventDefault();
      void this.close(this.tabs[at].path);
      return;
    }
    if (next === undefined) return;
    event.preventDefault();
    const tab = this.tabs[(next + this.tabs.length) % this.tabs.length];
    this.activate(tab);
    this.draw();
    tab.button.focus();
  }
}

export const editorPanel = new EditorPanel();

// Opens a file in the editor tab and shows it, for any panel of the page.
export function openTab(file: EditorFile): void {
  editorPanel.openFile(file);
}
