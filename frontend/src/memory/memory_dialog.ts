// The memory dialog: the search above (memory_search.ts), the files on the
// left (MEMORY.md, then the daily files) and the chosen file on the right
// (memory_file.ts). A hit opens its file at its line, adding it to the files.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { openDialog } from '../overlay';
import { onCtrlS } from '../settings/form';
import { t } from '../texts';
import { LONG_TERM, MemoryFile } from './memory_file';
import { MemorySearch } from './memory_search';
import { OptionList } from '../option_list';
import '../styles/settings.css';

export async function openMemoryDialog(): Promise<void> {
  const dialog = openDialog('memory', { wide: true });
  dialog.element.classList.add('memory-dialog');
  const file = new MemoryFile();
  const fileList = h('ul', { id: 'memory-files', role: 'listbox', tabindex: 0, class: 'session-list memory-files', 'aria-label': t('memory_files') });
  const files: OptionList<string> = new OptionList(fileList, {
    idPrefix: 'memory-file',
    row: (reference) => [h('span', { class: 'session-name' }, reference === LONG_TERM ? t('memory_long_term') : reference.replace(/^memory\//, ''))],
    open: (_, index, byKey) => void show(index).then(() => byKey && file.focus()),
  });
  // Opens entry `index` of the files; with `line`, selects that line.
  const show = async (index: number, line?: number) => {
    files.show(files.items, index);
    await file.open(files.items[index], line);
  };
  const search = new MemorySearch((hit) => {
    let index = files.items.indexOf(hit.path);
    if (index < 0) {
      files.show([...files.items, hit.path]);
      index = files.items.length - 1;
    }
    void show(index, hit.from_line);
  });

  dialog.body.append(...search.elements, h('div', { class: 'memory-columns' }, fileList, file.element));
  dialog.actions.append(file.revert, file.save);
  onCtrlS(dialog.element, () => void file.write());

  files.show([LONG_TERM], 0);
  await show(0);
  try {
    files.show([LONG_TERM, ...(await invoke<string[]>('list_memory_files'))]);
  } catch (error) {
    file.problem.show(errorText(error));
  }
}
