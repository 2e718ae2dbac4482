// The new-page dialog: folder, name and an optional text. A bad name is
// refused at its field; a failed write or a name already taken is shown in
// the dialog, which stays open with everything typed.
import { h } from '../dom';
import { openDialog } from '../overlay';
import { t, type TextKey, tx } from '../texts';
import { nameProblem, newPageText, pageFile } from './wiki_paths';

export interface NewPage {
  path: string;
  content: string;
}

// Writes the page; an error text when it could not.
export type CreatePage = (page: NewPage) => Promise<string | null>;

function field(id: string, label: TextKey, control: HTMLInputElement | HTMLTextAreaElement): HTMLElement {
  control.id = id;
  return h('div', { class: 'wiki-field' }, tx(h('label', { for: id }), label), control);
}

export function openNewPageDialog(preset: { folder: string; name?: string }, create: CreatePage, created: (page: NewPage) => void): void {
  const dialog = openDialog('wiki_new_page_title');
  const folder = h('input', { type: 'text', value: preset.folder, autocomplete: 'off', spellcheck: 'false' });
  const name = h('input', { type: 'text', value: preset.name ?? '', autocomplete: 'off', 'aria-describedby': 'wiki-new-path' });
  const text = h('textarea', { rows: 6 });
  const path = h('p', { class: 'muted wiki-new-path line-kept', id: 'wiki-new-path' });
  const problem = h('p', { class: 'wiki-problem', id: 'wiki-new-problem', role: 'alert', hidden: true });
  const createButton = tx(h('button', { type: 'button', class: 'button primary', id: 'wiki-new-create' }), 'create');
  dialog.body.append(
    field('wiki-new-folder', 'wiki_folder_field', folder),
    field('wiki-new-name', 'wiki_name_field', name),
    path,
    field('wiki-new-text', 'wiki_text_field', text),
    problem,
  );
  dialog.actions.append(tx(h('button', { type: 'button', class: 'button', onclick: () => dialog.close() }), 'cancel'), createButton);

  const target = () => pageFile(folder.value.trim(), name.value.trim());
  const showPath = () => (path.textContent = name.value.trim() ? t('wiki_path_preview', target()) : '');
  // A problem belongs to the field it is about (or to the dialog).
  const refuse = (text: string, at: HTMLElement | null) => {
    for (const control of [folder, name]) control.removeAttribute('aria-invalid');
    problem.textContent = text;
    problem.hidden = false;
    if (at) {
      at.setAttribute('aria-invalid', 'true');
      at.setAttribute('aria-errormessage', problem.id);
      at.focus();
    }
  };
  const submit = async () => {
    const kind = nameProblem(name.value, folder.value);
    if (kind) {
      const inFolder = kind === 'wiki_name_dotdot' && nameProblem(name.value || 'x') === null;
      refuse(t(kind), inFolder ? folder : name);
      return;
    }
    createButton.disabled = true;
    const content = text.value === '' ? newPageText(name.value.trim()) : text.value;
    const page = { path: target(), content };
    const failure = await create(page);
    createButton.disabled = false;
    if (failure !== null) {
      refuse(failure, null);
      return;
    }
    dialog.close();
    created(page);
  };
  for (const control of [folder, name]) {
    control.addEventListener('input', showPath);
    control.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        void submit();
      }
    });
  }
  createButton.addEventListener('click', () => void submit());
  showPath();
  queueMicrotask(() => (preset.name ? text : name).focus());
}
