// The memory dialog's search: never of blank text (a hint says so), five
// hits at most, each opening its file at its line.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import type { MemoryHit } from '../settings/records';
import { t } from '../texts';
import { OptionList } from '../option_list';

const SEARCH_LIMIT = 5;

export class MemorySearch {
  readonly elements: HTMLElement[];
  private input = h('input', { type: 'search', class: 'search', id: 'memory-search', 'aria-label': t('memory_search'), placeholder: t('memory_search'), 'aria-describedby': 'memory-search-hint' });
  private hint = h('p', { class: 'muted', id: 'memory-search-hint', hidden: true }, t('memory_search_hint'));
  private noHits = h('p', { class: 'muted', role: 'status', hidden: true });
  private hits: OptionList<MemoryHit>;

  constructor(open: (hit: MemoryHit) => void) {
    const list = h('ul', { id: 'memory-hits', role: 'listbox', tabindex: 0, class: 'session-list memory-hits', 'aria-label': t('memory_hits'), hidden: true });
    this.hits = new OptionList(list, {
      idPrefix: 'memory-hit',
      row: (hit) => [h('span', { class: 'session-meta' }, t('memory_hit_line', hit.path, hit.from_line)), h('span', { class: 'session-name' }, hit.snippet)],
      open: (hit) => open(hit),
    });
    this.elements = [this.input, this.hint, list, this.noHits];
    this.input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        void this.run().then(() => this.hits.items.length > 0 && list.focus());
      }
    });
    this.input.addEventListener('input', () => {
      if (this.input.value.trim() === '') void this.run();
    });
  }

  private async run(): Promise<void> {
    const query = this.input.value;
    this.hint.hidden = query.trim() !== '';
    if (query.trim() === '') {
      this.noHits.hidden = true;
      this.showHits([]);
      return;
    }
    try {
      const found = await invoke<MemoryHit[]>('search_memory', { query, limit: SEARCH_LIMIT });
      this.noHits.textContent = found.length === 0 ? t('memory_no_hits') : '';
      this.noHits.hidden = found.length > 0;
      this.showHits(found, 0);
    } catch (error) {
      this.noHits.textContent = errorText(error);
      this.noHits.hidden = false;
      this.showHits([]);
    }
  }

  private showHits(found: MemoryHit[], active?: number): void {
    this.hits.show(found, active);
    this.hits.element.hidden = found.length === 0;
  }
}
