// The Models page: every model of the catalogue (arrows move, Enter or a
// double click edits, Delete asks to delete), add, edit and delete. The list
// is read afresh after each change; the status line's model list follows it.
import { errorText } from '../bridge';
import type { ModelEntry } from '../contract/records';
import { h } from '../dom';
import { OptionList } from '../option_list';
import type { Store } from '../store';
import { t, tx } from '../texts';
import { statusLine } from './form';
import { reloadModels } from './model_catalogue';
import { confirmModelDelete } from './model_delete';
import { openModelEditor } from './model_editor';

type Current = () => { provider: string | null; model: string | null };

function modelRow(entry: ModelEntry, current: Current): (Node | string | null)[] {
  const { provider, model } = current();
  return [
    h('span', { class: 'session-name' }, entry.name || entry.id,
      entry.provider === provider && entry.id === model ? h('span', { class: 'badge current' }, t('model_current')) : null),
    h('span', { class: 'session-meta' }, `${entry.provider} · ${entry.id} · ${entry.base_url}`),
  ];
}

export function mountModelsPage(container: HTMLElement, store: Store): () => void {
  const element = h('ul', { id: 'models-list', role: 'listbox', tabindex: 0, class: 'session-list models-list', 'data-t-label': 'models_list', 'aria-label': t('models_list') });
  const empty = h('p', { class: 'muted', hidden: true });
  const problem = statusLine();
  const button = (key: Parameters<typeof t>[0], id: string) => tx(h('button', { type: 'button', class: 'button', id }), key);
  const add = button('model_add', 'model-add');
  const edit = button('model_edit', 'model-edit');
  const remove = button('model_delete', 'model-delete');
  remove.classList.add('danger');
  container.append(element, empty, problem.element, h('div', { class: 'page-actions' }, add, edit, remove));

  const current: Current = () => ({ provider: store.get().status?.provider ?? null, model: store.get().status?.model ?? null });
  const draw = () => {
    list.draw();
    empty.textContent = t('models_empty');
    empty.hidden = list.items.length > 0;
    edit.disabled = remove.disabled = list.items.length === 0;
  };
  const reload = async () => {
    try {
      list.items = await reloadModels(store);
      problem.show(null);
    } catch (error) {
      problem.show(errorText(error));
    }
    draw();
  };
  const openEditor = (entry: ModelEntry | null) => openModelEditor(entry, { current, saved: reload });
  const confirmDelete = (entry: ModelEntry) => confirmModelDelete(entry, async () => {
    await reload();
    element.focus();
  });
  const list: OptionList<ModelEntry> = new OptionList(element, {
    idPrefix: 'model-option',
    row: (entry) => modelRow(entry, current),
    open: (entry) => openEditor(entry),
    openOnDoubleClick: true,
    keys: { Delete: confirmDelete },
  });

  add.addEventListener('click', () => openEditor(null));
  edit.addEventListener('click', () => {
    const entry = list.activeItem();
    if (entry) openEditor(entry);
  });
  remove.addEventListener('click', () => {
    const entry = list.activeItem();
    if (entry) confirmDelete(entry);
  });

  let selection = JSON.stringify(current());
  const unsubscribe = store.subscribe((_, changed) => {
    if (!changed.has('status') || JSON.stringify(current()) === selection) return;
    selection = JSON.stringify(current());
    draw();
  });
  void reload();
  return unsubscribe;
}
