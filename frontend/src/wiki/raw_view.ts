// The wiki's raw material: the statistics, the files copied into raw/
// (newest first), ingesting a file or a folder picked in the system's
// dialog, and Compile, which hands the agent's compile request to the chat
// composer for the user to send.
import { errorText, invoke, pickPath } from '../bridge';
import { clear, h } from '../dom';
import { notify } from '../overlay';
import { t, type TextKey, tx } from '../texts';
import type { WikiRawFile, WikiStats } from './wiki_records';

const STAT_ROWS: [keyof WikiStats, TextKey][] = [
  ['total_pages', 'wiki_stat_total'],
  ['daily_notes', 'wiki_stat_daily'],
  ['concepts', 'wiki_stat_concepts'],
  ['sources', 'wiki_stat_sources'],
  ['pages', 'wiki_stat_pages'],
  ['raw_files', 'wiki_stat_raw'],
  ['total_block_ids', 'wiki_stat_blocks'],
];

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KB', 'MB', 'GB', 'TB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}

export class RawView {
  readonly element: HTMLElement;
  private stats = h('dl', { class: 'wiki-stats' });
  private hint = h('p', { class: 'wiki-hint', hidden: true });
  private files = h('ul', { class: 'wiki-raw-files' });
  private problem = h('p', { class: 'wiki-problem', role: 'alert', hidden: true });

  constructor(private compose: (text: string) => void) {
    const action = (id: string, label: TextKey, run: () => Promise<void>) =>
      tx(h('button', { type: 'button', class: 'button', id, onclick: () => void run() }), label);
    this.element = h(
      'section',
      { class: 'wiki-raw', 'aria-labelledby': 'wiki-raw-heading', hidden: true },
      tx(h('h3', { id: 'wiki-raw-heading' }), 'wiki_raw_heading'),
      h('div', { class: 'wiki-actions' },
        action('wiki-ingest-file', 'wiki_ingest_file', () => this.ingest(false)),
        action('wiki-ingest-folder', 'wiki_ingest_folder', () => this.ingest(true)),
        action('wiki-compile', 'wiki_compile', () => this.compile())),
      this.problem,
      this.stats,
      this.hint,
      tx(h('h4', {}), 'wiki_raw_files'),
      this.files,
    );
  }

  async load(): Promise<void> {
    this.problem.hidden = true;
    const [stats, files] = await Promise.allSettled([invoke<WikiStats>('wiki_stats'), invoke<WikiRawFile[]>('wiki_list_raw')]);
    const failures = [stats, files].filter((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (failures.length > 0) this.fail(failures.map((r) => errorText(r.reason)).join('\n'));
    if (stats.status === 'fulfilled') this.drawStats(stats.value);
    if (files.status === 'fulfilled') this.drawFiles(files.value);
  }

  private fail(text: string): void {
    this.problem.textContent = text;
    this.problem.hidden = false;
  }

  private drawStats(stats: WikiStats): void {
    clear(this.stats);
    for (const [key, label] of STAT_ROWS) {
      this.stats.append(h('div', {}, h('dt', {}, t(label)), h('dd', {}, String(stats[key]))));
    }
    this.hint.hidden = !stats.needs_compilation;
    this.hint.textContent = t('wiki_needs_compilation');
  }

  private drawFiles(files: WikiRawFile[]): void {
    clear(this.files);
    if (files.length === 0) {
      this.files.append(h('li', { class: 'muted' }, t('wiki_raw_empty')));
      return;
    }
    for (const file of files) {
      const when = new Date(file.modified * 1000).toLocaleString();
      this.files.append(
        h('li', { title: file.path }, h('span', { class: 'wiki-raw-name' }, file.name), h('span', { class: 'muted' }, `${sizeText(file.size)} · ${when}`)),
      );
    }
  }

  private async ingest(folder: boolean): Promise<void> {
    let source: string | null;
    try {
      source = await pickPath({ directory: folder, title: t(folder ? 'wiki_pick_folder' : 'wiki_pick_file') });
    } catch (error) {
      this.fail(errorText(error));
      return;
    }
    if (!source) return;
    try {
      const copy = await invoke<string>('wiki_ingest', { sourcePath: source });
      notify(t('wiki_ingested', copy));
    } catch (error) {
      this.fail(errorText(error));
      return;
    }
    await this.load();
  }

  private async compile(): Promise<void> {
    try {
      this.compose(await invoke<string>('wiki_compile_prompt'));
      notify(t('wiki_compiled'));
    } catch (error) {
      this.fail(errorText(error));
    }
  }
}
