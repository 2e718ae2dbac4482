// The memory dialog's file column: MEMORY.md to edit, save (Ctrl+S) and
// revert, or a daily file to read. An unsaved draft of MEMORY.md outlives
// the dialog, so closing it loses nothing typed.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { statusLine } from '../settings/form';
import { t, tx } from '../texts';

export const LONG_TERM = 'MEMORY.md';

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

export class MemoryFile {
  readonly element: HTMLElement;
  readonly problem = statusLine();
  readonly save = tx(h('button', { type: 'button', class: 'button primary', id: 'memory-save' }), 'save');
  readonly revert = tx(h('button', { type: 'button', class: 'button', id: 'memory-revert' }), 'revert');
  private title = h('h3', { class: 'page-heading', id: 'memory-file-title' });
  private text = h('textarea', { id: 'memory-text', class: 'input memory-text', spellcheck: 'false', 'aria-labelledby': 'memory-file-title', 'aria-describedby': 'memory-file-note' });
  private note = h('p', { class: 'muted', id: 'memory-file-note' });
  // Nothing is shown until the first file has been read.
  private shown = '';
  private saved = '';
  private saving = false;

  constructor() {
    this.element = h('div', { class: 'memory-file' }, this.title, this.text, this.note, this.problem.element);
    this.save.addEventListener('click', () => void this.write());
    this.revert.addEventListener('click', () => {
      this.text.value = this.saved;
      draft = null;
      this.drawState();
    });
    this.text.addEventListener('input', () => {
      this.keepDraft();
      this.drawState();
    });
  }

  focus(): void {
    this.text.focus();
  }

  // Shows file `reference`; with `line`, selects that line.
  async open(reference: string, line?: number): Promise<void> {
    this.keepDraft();
    this.problem.show(null);
    try {
      if (reference === LONG_TERM) {
        this.saved = await invoke<string>('read_memory');
        this.text.value = draft ?? this.saved;
      } else {
        this.text.value = await invoke<string>('read_memory_file', { path: reference });
      }
      this.shown = reference;
    } catch (error) {
      this.problem.show(errorText(error));
    }
    this.drawState();
    if (line !== undefined) this.selectLine(line);
  }

  async write(): Promise<void> {
    if (this.shown !== LONG_TERM || this.saving) return;
    const content = this.text.value;
    this.saving = true;
    this.save.disabled = true;
    try {
      await invoke('write_memory', { content });
      this.saved = content;
      draft = this.text.value === content ? null : this.text.value;
      this.problem.show(t('memory_saved_note'), 'ok');
    } catch (error) {
      this.problem.show(errorText(error));
    } finally {
      this.saving = false;
      this.drawState();
    }
  }

  private modified(): boolean {
    return this.shown === LONG_TERM && this.text.value !== this.saved;
  }

  private keepDraft(): void {
    if (this.shown === LONG_TERM) draft = this.modified() ? this.text.value : null;
  }

  private drawState(): void {
    const longTerm = this.shown === LONG_TERM || this.shown === '';
    this.text.readOnly = !longTerm;
    this.save.hidden = this.revert.hidden = !longTerm;
    this.save.disabled = this.revert.disabled = !this.modified();
    this.note.textContent = longTerm ? (this.modified() ? t('memory_unsaved') : '') : t('memory_daily_note');
    this.title.textContent = longTerm ? `${t('memory_long_term')} (${LONG_TERM})` : this.shown;
  }

  private selectLine(line: number): void {
    const [start, end] = lineRange(this.text.value, line);
    this.text.focus();
    this.text.setSelectionRange(start, end);
    // Puts the selected line in view: a textarea scrolls to its caret only as it is typed in.
    const height = this.text.scrollHeight / Math.max(1, this.text.value.split('\n').length);
    this.text.scrollTop = Math.max(0, (line - 3) * height);
  }
}
