// The wiki tab: a folder list (daily notes first) or search hits on the
// left, the page on the right, rendered with its block badges, references,
// embeds and links, or edited as text (Ctrl+S saves). Picking a badge,
// reference or embed lists the pages that refer to that block. New page,
// today's note and the raw material (ingest, statistics, compile) sit in the
// toolbar. Every failed call shows its text; nothing typed is dropped.
import './wiki.css';
import { errorText, invoke } from '../bridge';
import { clear, h } from '../dom';
import { icon } from '../icons';
import { ListBox } from '../list_box';
import { announce, openDialog } from '../overlay';
import type { PanelContext, WorkPanel } from '../panels';
import type { Store } from '../store';
import { t, tCount, type TextKey, translateTree, tx, txLabel } from '../texts';
import { openNewPageDialog, type NewPage } from './new_page_dialog';
import { RawView } from './raw_view';
import { type ConstructActions, type Embed, fillEmbed, renderWikiPage } from './wiki_markdown';
import { childPath, dailyNoteText, linkCandidates, pageFile, pagePathOf, pageTitle, parentFolder } from './wiki_paths';
import type { WikiBacklink, WikiBlockInfo, WikiListEntry, WikiSearchHit } from './wiki_records';

// The text a read of a missing page fails with; the link chain expects it.
const MISSING_PAGE = 'Wiki page not found: ';

export interface WikiHooks {
  // Puts a text into the chat's message box, keeping what is typed there.
  compose(text: string): void;
}

interface Page {
  path: string;
  text: string; // as last read or saved
}

type Leave = 'save' | 'discard' | 'cancel';

export class WikiPanel implements WorkPanel {
  private root = '';
  private folder = 'daily';
  private page: Page | null = null;
  private editing = false;
  private searching = false;
  private query = ''; // what the hits shown answer
  private backlinkId = '';
  private started = false;
  private pageLoads = 0; // the newest page load wins
  private listLoads = 0; // the newest listing or search wins
  private backlinkLoads = 0;

  private element = h('div', { class: 'wiki-panel' });
  private problemBar = h('div', { class: 'wiki-bar error', role: 'alert', hidden: true });
  private searchInput = h('input', { type: 'search', id: 'wiki-search', class: 'wiki-search-input', autocomplete: 'off' });
  private rawButton = h('button', { type: 'button', class: 'button toggle', id: 'wiki-raw-toggle', 'aria-pressed': 'false' });
  private crumbs = h('nav', { class: 'wiki-crumbs', id: 'wiki-crumbs' });
  private listHead = h('p', { class: 'wiki-list-head', id: 'wiki-list-head', role: 'status' });
  private entries = new ListBox<WikiListEntry>({
    id: 'wiki-entries', label: 'wiki_entries', className: 'wiki-list', openOnClick: true,
    row: (entry) => [
      icon(entry.is_dir ? 'folder' : 'page'),
      entry.is_dir ? h('span', { class: 'visually-hidden' }, t('wiki_folder_entry')) : null,
      h('span', { class: 'wiki-row-name' }, entry.name),
    ],
    open: (entry) => void this.openEntry(entry),
  });
  private hits = new ListBox<WikiSearchHit>({
    id: 'wiki-hits', label: 'wiki_hits', className: 'wiki-list', openOnClick: true,
    row: (hit) => [
      h('span', { class: 'wiki-row-name' }, pagePathOf(this.root, hit.path)),
      h('span', { class: 'wiki-row-meta' }, t('wiki_lines', hit.matching_lines.join(', '))),
      h('span', { class: 'wiki-row-text' }, hit.preview),
    ],
    open: (hit) => void this.openPage(pagePathOf(this.root, hit.path)),
  });
  private title = h('h2', { class: 'wiki-title', id: 'wiki-title', tabindex: -1 });
  private pathLine = h('p', { class: 'wiki-path muted' });
  private editButton = h('button', { type: 'button', class: 'button', id: 'wiki-edit' });
  private saveButton = h('button', { type: 'button', class: 'button primary', id: 'wiki-save', 'aria-keyshortcuts': 'Control+S' });
  private doneButton = h('button', { type: 'button', class: 'button', id: 'wiki-done', 'aria-keyshortcuts': 'Escape' });
  private pageArea = h('section', { class: 'wiki-page-area', 'aria-labelledby': 'wiki-title' });
  private placeholder = h('p', { class: 'wiki-placeholder muted' });
  private view = h('div', { class: 'markdown wiki-page', id: 'wiki-page' });
  private editor = h('textarea', { class: 'wiki-editor', id: 'wiki-editor', spellcheck: 'false', hidden: true });
  private miss = h('div', { class: 'wiki-bar', id: 'wiki-miss', role: 'status', hidden: true });
  private backlinkArea = h('section', { class: 'wiki-backlinks', id: 'wiki-backlinks', 'aria-labelledby': 'wiki-backlinks-head', hidden: true });
  private backlinkHead = h('h3', { id: 'wiki-backlinks-head' });
  private backlinkState = h('p', { class: 'muted', role: 'status' });
  private backlinks = new ListBox<WikiBacklink>({
    id: 'wiki-backlink-list', label: 'wiki_backlinks', className: 'wiki-list', openOnClick: true,
    row: (link) => [
      h('span', { class: 'wiki-row-name' }, pagePathOf(this.root, link.source_path)),
      h('span', { class: 'wiki-row-meta' }, t('wiki_line', link.source_line)),
      h('span', { class: 'wiki-row-text' }, link.context),
    ],
    open: (link) => void this.openPage(pagePathOf(this.root, link.source_path)),
  });
  private raw: RawView;

  private actions: ConstructActions = {
    backlinks: (id) => void this.showBacklinks(id),
    follow: (name) => void this.follow(name),
    openPage: (full) => void this.openPage(pagePathOf(this.root, full)),
  };

  constructor(private readonly store: Store, hooks: WikiHooks) {
    this.raw = new RawView(hooks.compose);
  }

  mount(container: HTMLElement, _context: PanelContext): void {
    const button = (id: string, label: TextKey, run: () => void) => tx(h('button', { type: 'button', class: 'button', id, onclick: run }), label);
    this.searchInput.setAttribute('data-t-placeholder', 'wiki_search');
    this.searchInput.placeholder = t('wiki_search');
    txLabel(this.searchInput, 'wiki_search', false);
    const search = h('form', { role: 'search', class: 'wiki-search' }, this.searchInput);
    search.addEventListener('submit', (event) => {
      event.preventDefault();
      void this.search(this.searchInput.value);
    });
    // Down from the field goes into the list it fills.
    this.searchInput.addEventListener('keydown', (event) => {
      if (event.key !== 'ArrowDown' || event.isComposing) return;
      event.preventDefault();
      (this.searching ? this.hits : this.entries).focus();
    });
    tx(this.rawButton, 'wiki_raw');
    this.rawButton.addEventListener('click', () => this.toggleRaw());
    txLabel(this.crumbs, 'wiki_folders', false);
    tx(this.editButton, 'wiki_edit').addEventListener('click', () => this.startEditing());
    tx(this.saveButton, 'wiki_save').addEventListener('click', () => void this.save());
    tx(this.doneButton, 'wiki_done').addEventListener('click', () => void this.stopEditing());
    tx(this.placeholder, 'wiki_no_page');
    const closeBacklinks = txLabel(h('button', { type: 'button', class: 'icon-button', id: 'wiki-backlinks-close' }, '✕'), 'wiki_close_list');
    closeBacklinks.addEventListener('click', () => this.closeBacklinks());
    this.backlinkArea.append(h('div', { class: 'wiki-section-head' }, this.backlinkHead, closeBacklinks), this.backlinkState, this.backlinks.element);
    this.pageArea.append(
      h('div', { class: 'wiki-page-head' }, h('div', { class: 'wiki-heading' }, this.title, this.pathLine),
        h('div', { class: 'wiki-actions' }, this.editButton, this.saveButton, this.doneButton)),
      this.miss, this.placeholder, this.view, this.editor,
    );
    this.element.append(
      h('div', { class: 'panel-toolbar wiki-toolbar' }, search,
        button('wiki-new-page', 'wiki_new_page', () => this.newPage({ folder: this.folder })),
        button('wiki-daily', 'wiki_daily', () => void this.daily()),
        this.rawButton),
      this.problemBar,
      h('div', { class: 'wiki-body' },
        h('div', { class: 'wiki-side' }, this.crumbs, this.listHead, this.entries.element, this.hits.element),
        h('div', { class: 'wiki-main' }, this.raw.element, this.pageArea, this.backlinkArea)),
    );
    this.element.addEventListener('keydown', (event) => this.onKey(event));
    container.append(this.element);
    // The lists were labelled before the page knew its language.
    translateTree(this.element);
    this.drawPage();
    this.store.subscribe((_, changed) => {
      if (changed.has('language')) this.relabel();
    });
  }

  // What the panel writes itself, rather than through a labelled element,
  // follows a change of language.
  private relabel(): void {
    this.drawCrumbs();
    this.drawListHead();
    this.entries.redraw();
    this.hits.redraw();
    this.backlinks.redraw();
    if (!this.page) this.title.textContent = t('tab_wiki');
    if (!this.backlinkArea.hidden) this.backlinkHead.textContent = t('wiki_backlinks_heading', this.backlinkId);
  }

  shown(): void {
    if (this.started) return;
    this.started = true;
    void this.start();
  }

  private async start(): Promise<void> {
    try {
      this.root = await invoke<string>('wiki_root');
    } catch (error) {
      this.showProblem(errorText(error));
    }
    await this.list(this.folder);
  }

  // Errors

  private showProblem(text: string | null): void {
    this.problemBar.hidden = text === null;
    if (text === null) return;
    const dismiss = txLabel(h('button', { type: 'button', class: 'icon-button' }, '✕'), 'close');
    dismiss.addEventListener('click', () => (this.problemBar.hidden = true));
    this.problemBar.replaceChildren(h('span', {}, text), dismiss);
  }

  // The folder list and the search hits

  private async list(folder: string, focus = false): Promise<void> {
    const load = ++this.listLoads;
    let entries: WikiListEntry[];
    try {
      entries = await invoke<WikiListEntry[]>('wiki_list', { path: folder });
    } catch (error) {
      if (load === this.listLoads) this.showProblem(errorText(error));
      return;
    }
    if (load !== this.listLoads) return;
    this.folder = folder;
    // Folders first, each group in the program's order.
    this.entries.show([...entries.filter((e) => e.is_dir), ...entries.filter((e) => !e.is_dir)]);
    this.showListing(false);
    this.drawListHead();
    this.drawCrumbs();
    if (focus) this.entries.focus();
  }

  private showListing(searching: boolean): void {
    this.searching = searching;
    this.entries.element.hidden = searching;
    this.hits.element.hidden = !searching;
    this.crumbs.hidden = searching;
  }

  private drawCrumbs(): void {
    clear(this.crumbs);
    const parts = this.folder === '' ? [] : this.folder.split('/');
    const crumb = (label: string, path: string, last: boolean) =>
      h('button', {
        type: 'button', class: 'wiki-crumb', 'aria-current': last ? 'location' : null,
        onclick: () => void this.list(path, true),
      }, label);
    this.crumbs.append(crumb(t('wiki_root'), '', parts.length === 0));
    parts.forEach((part, at) => {
      this.crumbs.append(h('span', { class: 'muted', 'aria-hidden': 'true' }, '/'), crumb(part, parts.slice(0, at + 1).join('/'), at === parts.length - 1));
    });
  }

  private openEntry(entry: WikiListEntry): Promise<void> {
    return entry.is_dir ? this.list(childPath(this.folder, entry.name), true) : this.openPage(pageFile(this.folder, entry.name));
  }

  private async search(query: string): Promise<void> {
    if (query.trim() === '') {
      this.endSearch();
      return;
    }
    const load = ++this.listLoads;
    let hits: WikiSearchHit[];
    try {
      hits = await invoke<WikiSearchHit[]>('wiki_search', { query });
    } catch (error) {
      if (load === this.listLoads) this.showProblem(errorText(error));
      return;
    }
    if (load !== this.listLoads) return;
    this.query = query;
    this.hits.show(hits);
    this.showListing(true);
    this.drawListHead();
  }

  private endSearch(): void {
    ++this.listLoads;
    this.showListing(false);
    this.drawListHead();
  }

  private drawListHead(): void {
    if (!this.searching) this.listHead.textContent = this.entries.count === 0 ? t('wiki_folder_empty') : '';
    else if (this.hits.count === 0) this.listHead.textContent = t('wiki_no_hits', this.query);
    else this.listHead.textContent = tCount('wiki_hits_heading', this.hits.count, this.query, this.hits.count);
  }

  // The page

  private async openPage(path: string): Promise<void> {
    if (!(await this.leaveEditor())) return;
    const load = ++this.pageLoads;
    try {
      const text = await invoke<string>('wiki_read', { path });
      if (load === this.pageLoads) this.showPage(path, text);
    } catch (error) {
      if (load === this.pageLoads) this.showProblem(errorText(error));
    }
  }

  // A [[link]]: the name as a page of the root, then in pages, concepts,
  // sources and daily; the first that reads is shown. When none does, the
  // page may be made.
  private async follow(name: string): Promise<void> {
    if (!(await this.leaveEditor())) return;
    const load = ++this.pageLoads;
    let unexpected: string | null = null;
    for (const path of linkCandidates(name)) {
      try {
        const text = await invoke<string>('wiki_read', { path });
        if (load === this.pageLoads) this.showPage(path, text);
        return;
      } catch (error) {
        const text = errorText(error);
        if (!text.startsWith(MISSING_PAGE)) unexpected ??= text;
      }
      if (load !== this.pageLoads) return;
    }
    if (unexpected !== null) this.showProblem(unexpected);
    const create = tx(h('button', { type: 'button', class: 'button', id: 'wiki-create-missing' }), 'wiki_create_it');
    create.addEventListener('click', () => this.newPage({ folder: 'pages', name }));
    this.miss.replaceChildren(h('span', {}, t('wiki_link_missing', name)), create);
    this.miss.hidden = false;
    create.focus();
  }

  private showPage(path: string, text: string): void {
    const focusWasInPage = this.pageArea.contains(document.activeElement);
    this.page = { path, text };
    this.editing = false;
    this.miss.hidden = true;
    this.showProblem(null);
    this.toggleRaw(false);
    this.drawPage();
    if (focusWasInPage) this.title.focus();
  }

  private drawPage(): void {
    const page = this.page;
    this.placeholder.hidden = page !== null;
    this.title.textContent = page ? pageTitle(page.path) : t('tab_wiki');
    this.pathLine.textContent = page?.path ?? '';
    this.editButton.hidden = !page || this.editing;
    this.saveButton.hidden = !this.editing;
    this.doneButton.hidden = !this.editing;
    this.editor.hidden = !this.editing;
    this.view.hidden = !page || this.editing;
    clear(this.view);
    if (!page || this.editing) return;
    const { fragment, embeds } = renderWikiPage(page.text, this.actions);
    this.view.append(fragment);
    void this.fillEmbeds(embeds, this.pageLoads);
  }

  // One look-up per block, however often the page embeds it.
  private async fillEmbeds(embeds: Embed[], load: number): Promise<void> {
    const ids = [...new Set(embeds.map((embed) => embed.id))];
    const answers = await Promise.all(
      ids.map((id) => invoke<WikiBlockInfo | null>('wiki_block_info', { id }).then((info) => ({ info }), (error: unknown) => ({ error: errorText(error) }))),
    );
    if (load !== this.pageLoads) return;
    const byId = new Map(ids.map((id, at) => [id, answers[at]]));
    for (const embed of embeds) fillEmbed(embed, byId.get(embed.id)!, (full) => pagePathOf(this.root, full), this.actions);
  }

  // Editing

  private modified(): boolean {
    return this.editing && this.page !== null && this.editor.value !== this.page.text;
  }

  private startEditing(): void {
    if (!this.page) return;
    this.editing = true;
    this.editor.value = this.page.text;
    this.editor.setAttribute('aria-label', t('wiki_editor_label', this.page.path));
    this.drawPage();
    this.editor.focus();
  }

  private async save(): Promise<boolean> {
    const page = this.page;
    if (!this.editing || !page) return false;
    const content = this.editor.value;
    try {
      await invoke('wiki_write', { path: page.path, content });
    } catch (error) {
      this.showProblem(errorText(error));
      return false;
    }
    page.text = content;
    this.showProblem(null);
    announce(t('wiki_saved', page.path));
    return true;
  }

  private async stopEditing(): Promise<void> {
    if (!(await this.leaveEditor())) return;
    this.drawPage();
    this.editButton.focus();
  }

  // True when the editor may go: nothing changed, or saved, or discarded.
  private async leaveEditor(): Promise<boolean> {
    if (!this.editing) return true;
    if (this.modified()) {
      const choice = await this.askLeave();
      if (choice === 'cancel' || (choice === 'save' && !(await this.save()))) {
        this.editor.focus();
        return false;
      }
    }
    this.editing = false;
    return true;
  }

  private askLeave(): Promise<Leave> {
    return new Promise((resolve) => {
      let answer: Leave = 'cancel';
      const dialog = openDialog('wiki_unsaved_title', { onClose: () => resolve(answer) });
      dialog.body.append(h('p', {}, t('wiki_unsaved', this.page?.path ?? '')));
      const choose = (label: TextKey, value: Leave, primary = false) => {
        const button = tx(h('button', { type: 'button', class: primary ? 'button primary' : 'button' }), label);
        button.addEventListener('click', () => {
          answer = value;
          dialog.close();
        });
        return button;
      };
      dialog.actions.append(choose('wiki_save', 'save', true), choose('editor_discard', 'discard'), choose('cancel', 'cancel'));
    });
  }

  // Backlinks

  private async showBacklinks(id: string): Promise<void> {
    const load = ++this.backlinkLoads;
    this.backlinkArea.hidden = false;
    this.backlinkId = id;
    this.backlinkHead.textContent = t('wiki_backlinks_heading', id);
    this.backlinkState.textContent = t('loading');
    this.backlinkState.hidden = false;
    this.backlinks.show([]);
    let links: WikiBacklink[];
    try {
      links = await invoke<WikiBacklink[]>('wiki_backlinks', { id });
    } catch (error) {
      if (load === this.backlinkLoads) this.backlinkState.textContent = t('error', errorText(error));
      return;
    }
    if (load !== this.backlinkLoads) return;
    this.backlinks.show(links);
    this.backlinkState.textContent = links.length === 0 ? t('wiki_backlinks_empty', id) : '';
    this.backlinkState.hidden = links.length > 0;
    if (links.length > 0) this.backlinks.focus();
  }

  private closeBacklinks(): void {
    ++this.backlinkLoads;
    this.backlinkArea.hidden = true;
    this.title.focus();
  }

  // The toolbar's actions

  private newPage(preset: { folder: string; name?: string }): void {
    openNewPageDialog(preset, (page) => this.createPage(page), (page) => void this.created(page));
  }

  // Writes a new page unless one of that path exists: a new page never
  // replaces a stored one.
  private async createPage(page: NewPage): Promise<string | null> {
    try {
      await invoke<string>('wiki_read', { path: page.path });
      return t('wiki_page_exists', page.path);
    } catch (error) {
      const text = errorText(error);
      if (!text.startsWith(MISSING_PAGE)) return text;
    }
    try {
      await invoke('wiki_write', { path: page.path, content: page.content });
      return null;
    } catch (error) {
      return errorText(error);
    }
  }

  private async created(page: NewPage): Promise<void> {
    if (!(await this.leaveEditor())) return;
    ++this.pageLoads;
    this.showPage(page.path, page.content);
    await this.list(parentFolder(page.path));
  }

  private async daily(): Promise<void> {
    let path: string;
    try {
      path = await invoke<string>('wiki_new_daily', { content: dailyNoteText(new Date()) });
    } catch (error) {
      this.showProblem(errorText(error));
      return;
    }
    await this.list('daily');
    await this.openPage(pagePathOf(this.root, path));
  }

  private toggleRaw(show = this.raw.element.hidden): void {
    if (show === !this.raw.element.hidden) return;
    this.raw.element.hidden = !show;
    this.pageArea.hidden = show;
    this.rawButton.setAttribute('aria-pressed', String(show));
    if (show) void this.raw.load();
  }

  // Esc closes the innermost thing open: the editor, the backlinks, the
  // search hits, the raw view. Ctrl+S saves the page being edited.
  private onKey(event: KeyboardEvent): void {
    if (event.defaultPrevented || event.isComposing) return;
    const ctrl = event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey;
    if (ctrl && event.key.toLowerCase() === 's') {
      event.preventDefault();
      if (this.editing) void this.save();
      return;
    }
    if (event.key !== 'Escape') return;
    const from = event.target as Node;
    if (this.editing && this.editor.contains(from)) void this.stopEditing();
    else if (!this.backlinkArea.hidden) this.closeBacklinks();
    else if (!this.miss.hidden) this.miss.hidden = true;
    else if (this.searching) {
      this.endSearch();
      this.entries.focus();
    } else if (!this.raw.element.hidden) this.toggleRaw(false);
    else return;
    event.preventDefault();
  }
}
