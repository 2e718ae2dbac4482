// The memory dialog: MEMORY.md to edit and save (Ctrl+S), the daily files to
// read, and a search (never of blank text, five hits) whose hits open their
// file at the line. An unsaved draft of MEMORY.md outlives the dialog, so
// closing it loses nothing typed.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { openDialog } from '../overlay';
import { statusLine, onCtrlS } from '../settings/form';
import type { MemoryHit } from '../settings/records';
import { t, tx } from '../texts';
import '../styles/settings.css';

const LONG_TERM = 'MEMORY.md';
const SEARCH_LIMIT = 5;

let draft: string | null = null;

// The offsets of line `line` (from 1) of `text`.
export function lineRange(text: string, line: number): [number, number] {
  let start = 0;
  for (let n = 1; n < line; n++) {
    const next = text.indexOf('\n', start);
    if (next < 0) return [text.length, text.length];
    start = next + 1;
  }
  const end = text.indexOf('\n', start);
  return [start, end < 0 ? text.length : end];
}

export async function openMemoryDialog(): Promise<void> {
  const dialog = openDialog('memory', { wide: true });
  dialog.element.classList.add('memory-dialog');
  const search = h('input', { type: 'search', class: 'search', id: 'memory-search', 'aria-label': t('memory_search'), placeholder: t('memory_search'), 'aria-describedby': 'memory-search-hint' });
  const hint = h('p', { class: 'muted', id: 'memory-search-hint', hidden: true }, t('memory_search_hint'));
  const hits = h('ul', { id: 'memory-hits', role: 'listbox', tabindex: 0, class: 'session-list memory-hits', 'aria-label': t('memory_hits'), hidden: true });
  const noHits = h('p', { class: 'muted', role: 'status', hidden: true });
  const files = h('ul', { id: 'memory-files', role: 'listbox', tabindex: 0, class: 'session-list memory-files', 'aria-label': t('memory_files') });
  const title = h('h3', { class: 'page-heading', id: 'memory-file-title' });
  const text = h('textarea', { id: 'memory-text', class: 'input memory-text', spellcheck: 'false', 'aria-labelledby': 'memory-file-title', 'aria-describedby': 'memory-file-note' });
  const note = h('p', { class: 'muted', id: 'memory-file-note' });
  const problem = statusLine();
  const save = tx(h('button', { type: 'button', class: 'button primary', id: 'memory-save' }), 'save');
  const revert = tx(h('button', { type: 'button', class: 'button', id: 'memory-revert' }), 'revert');
  dialog.body.append(
    search, hint, hits, noHits,
    h('div', { class: 'memory-columns' }, files, h('div', { class: 'memory-file' }, title, text, note, problem.element)),
  );
  dialog.actions.append(revert, save);

  let references: string[] = [LONG_TERM];
  // Nothing is shown until the first file has been read.
  let shown = '';
  let saved = '';
  let active = 0;
  let found: MemoryHit[] = [];
  let hitActive = 0;

  const modified = () => shown === LONG_TERM && text.value !== saved;
  const drawState = () => {
    const longTerm = shown === LONG_TERM || shown === '';
    text.readOnly = !longTerm;
    save.hidden = revert.hidden = !longTerm;
    save.disabled = revert.disabled = !modified();
    note.textContent = longTerm ? (modified() ? t('memory_unsaved') : '') : t('memory_daily_note');
    title.textContent = longTerm ? `${t('memory_long_term')} (${LONG_TERM})` : shown;
  };
  const drawFiles = () => {
    files.replaceChildren(...references.map((reference, index) => {
      const option = h('li', { role: 'option', id: `memory-file-${index}`, 'aria-selected': String(index === active), class: 'session-row' },
        h('span', { class: 'session-name' }, reference === LONG_TERM ? t('memory_long_term') : reference.replace(/^memory\//, '')));
      option.addEventListener('click', () => void show(index));
      return option;
    }));
    files.setAttribute('aria-activedescendant', `memory-file-${active}`);
    files.querySelector(`#memory-file-${active}`)?.scrollIntoView({ block: 'nearest' });
  };
  const keepDraft = () => {
    if (shown === LONG_TERM) draft = modified() ? text.value : null;
  };

  // Opens entry `index`; with `line`, selects that line.
  const show = async (index: number, line?: number) => {
    keepDraft();
    active = index;
    drawFiles();
    const reference = references[index];
    problem.show(null);
    try {
      if (reference === LONG_TERM) {
        saved = await invoke<string>('read_memory');
        text.value = draft ?? saved;
      } else {
        text.value = await invoke<string>('read_memory_file', { path: reference });
      }
      shown = reference;
    } catch (error) {
      problem.show(errorText(error));
    }
    drawState();
    if (line !== undefined) {
      const [start, end] = lineRange(text.value, line);
      text.focus();
      text.setSelectionRange(start, end);
      // Puts the selected line in view: a textarea scrolls to its caret only as it is typed in.
      const height = text.scrollHeight / Math.max(1, text.value.split('\n').length);
      text.scrollTop = Math.max(0, (line - 3) * height);
    }
  };

  const drawHits = () => {
    hits.replaceChildren(...found.map((hit, index) => {
      const option = h('li', { role: 'option', id: `memory-hit-${index}`, 'aria-selected': String(index === hitActive), class: 'session-row' },
        h('span', { class: 'session-meta' }, t('memory_hit_line', hit.path, hit.from_line)),
        h('span', { class: 'session-name' }, hit.snippet));
      option.addEventListener('click', () => void openHit(hit));
      return option;
    }));
    hits.hidden = found.length === 0;
    if (found.length > 0) hits.setAttribute('aria-activedescendant', `memory-hit-${hitActive}`);
  };
  const openHit = async (hit: MemoryHit) => {
    let index = references.indexOf(hit.path);
    if (index < 0) {
      references = [...references, hit.path];
      drawFiles();
      index = references.length - 1;
    }
    await show(index, hit.from_line);
  };
  const runSearch = async () => {
    const query = search.value;
    hint.hidden = query.trim() !== '';
    if (query.trim() === '') {
      found = [];
      noHits.hidden = true;
      drawHits();
      return;
    }
    try {
      found = await invoke<MemoryHit[]>('search_memory', { query, limit: SEARCH_LIMIT });
      hitActive = 0;
      noHits.textContent = found.length === 0 ? t('memory_no_hits') : '';
      noHits.hidden = found.length > 0;
    } catch (error) {
      found = [];
      noHits.textContent = errorText(error);
      noHits.hidden = false;
    }
    drawHits();
  };

  const listKeys = (list: HTMLElement, count: () => number, get: () => number, set: (i: number) => void, open: () => void) => {
    list.addEventListener('keydown', (event) => {
      const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
      const n = count();
      if (step && n > 0) {
        event.preventDefault();
        set((get() + step + n) % n);
      } else if (event.key === 'Enter' && n > 0) {
        event.preventDefault();
        open();
      }
    });
  };
  listKeys(files, () => references.length, () => active, (i) => {
    active = i;
    drawFiles();
  }, () => void show(active).then(() => text.focus()));
  listKeys(hits, () => found.length, () => hitActive, (i) => {
    hitActive = i;
    drawHits();
  }, () => found[hitActive] && void openHit(found[hitActive]));
  search.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void runSearch().then(() => found.length > 0 && hits.focus());
    }
  });
  search.addEventListener('input', () => {
    if (search.value.trim() === '') void runSearch();
  });

  let saving = false;
  const write = async () => {
    if (shown !== LONG_TERM || saving) return;
    const content = text.value;
    saving = true;
    save.disabled = true;
    try {
      await invoke('write_memory', { content });
      saved = content;
      draft = text.value === content ? null : text.value;
      problem.show(t('memory_saved_note'), 'ok');
    } catch (error) {
      problem.show(errorText(error));
    } finally {
      saving = false;
      drawState();
    }
  };
  save.addEventListener('click', () => void write());
  revert.addEventListener('click', () => {
    text.value = saved;
    draft = null;
    drawState();
  });
  text.addEventListener('input', () => {
    keepDraft();
    drawState();
  });
  onCtrlS(dialog.element, () => void write());

  drawFiles();
  await show(0);
  try {
    references = [LONG_TERM, ...(await invoke<string[]>('list_memory_files'))];
  } catch (error) {
    problem.show(errorText(error));
  }
  drawFiles();
}
