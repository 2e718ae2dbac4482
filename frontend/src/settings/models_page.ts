// The Models page: every model of the catalogue (arrows move, Enter edits),
// add, edit and delete. The list is read afresh after each change; the
// status line's model list follows it.
import { errorText, invoke } from '../bridge';
import type { ModelEntry } from '../contract/records';
import { h } from '../dom';
import { openDialog } from '../overlay';
import type { Store } from '../store';
import { t, tx } from '../texts';
import { statusLine } from './form';
import { reloadModels } from './model_catalogue';
import { openModelEditor } from './model_editor';

export function mountModelsPage(container: HTMLElement, store: Store): () => void {
  const list = h('ul', { id: 'models-list', role: 'listbox', tabindex: 0, class: 'session-list models-list', 'data-t-label': 'models_list', 'aria-label': t('models_list') });
  const empty = h('p', { class: 'muted', hidden: true });
  const problem = statusLine();
  const button = (key: Parameters<typeof t>[0], id: string) => tx(h('button', { type: 'button', class: 'button', id }), key);
  const add = button('model_add', 'model-add');
  const edit = button('model_edit', 'model-edit');
  const remove = button('model_delete', 'model-delete');
  remove.classList.add('danger');
  container.append(list, empty, problem.element, h('div', { class: 'page-actions' }, add, edit, remove));

  let models: ModelEntry[] = [];
  let active = 0;
  const current = () => ({ provider: store.get().status?.provider ?? null, model: store.get().status?.model ?? null });
  const draw = () => {
    const { provider, model } = current();
    active = Math.min(active, Math.max(0, models.length - 1));
    list.replaceChildren(
      ...models.map((entry, index) => {
        const option = h(
          'li',
          { role: 'option', id: `model-option-${index}`, 'aria-selected': String(index === active), class: 'session-row' },
          h('span', { class: 'session-name' }, entry.name || entry.id,
            entry.provider === provider && entry.id === model ? h('span', { class: 'badge current' }, t('model_current')) : null),
          h('span', { class: 'session-meta' }, `${entry.provider} · ${entry.id} · ${entry.base_url}`),
        );
        option.addEventListener('click', () => {
          active = index;
          draw();
        });
        option.addEventListener('dblclick', () => openEditor(entry));
        return option;
      }),
    );
    if (models.length > 0) list.setAttribute('aria-activedescendant', `model-option-${active}`);
    else list.removeAttribute('aria-activedescendant');
    empty.textContent = t('models_empty');
    empty.hidden = models.length > 0;
    edit.disabled = remove.disabled = models.length === 0;
    list.querySelector(`#model-option-${active}`)?.scrollIntoView({ block: 'nearest' });
  };
  const reload = async () => {
    try {
      models = await reloadModels(store);
      problem.show(null);
    } catch (error) {
      problem.show(errorText(error));
    }
    draw();
  };
  const openEditor = (entry: ModelEntry | null) => openModelEditor(entry, { current, saved: reload });

  list.addEventListener('keydown', (event) => {
    const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
    if (step && models.length > 0) {
      event.preventDefault();
      active = (active + step + models.length) % models.length;
      draw();
    } else if (event.key === 'Enter' && models[active]) {
      event.preventDefault();
      openEditor(models[active]);
    } else if (event.key === 'Delete' && models[active]) {
      event.preventDefault();
      confirmDelete(models[active]);
    }
  });
  add.addEventListener('click', () => openEditor(null));
  edit.addEventListener('click', () => models[active] && openEditor(models[active]));
  remove.addEventListener('click', () => models[active] && confirmDelete(models[active]));

  const confirmDelete = (entry: ModelEntry) => {
    const dialog = openDialog('model_delete');
    const failed = statusLine();
    dialog.body.append(h('p', {}, t('model_delete_confirm', entry.id, entry.provider)), failed.element);
    const yes = tx(h('button', { type: 'button', class: 'button danger', id: 'model-delete-confirm' }), 'model_delete');
    const no = tx(h('button', { type: 'button', class: 'button' }), 'cancel');
    no.addEventListener('click', () => dialog.close());
    yes.addEventListener('click', async () => {
      yes.disabled = true;
      try {
        await invoke('delete_model', { provider: entry.provider, modelId: entry.id });
        dialog.close();
        await reload();
        list.focus();
      } catch (error) {
        failed.show(errorText(error));
        yes.disabled = false;
      }
    });
    dialog.actions.append(no, yes);
  };

  let selection = JSON.stringify(current());
  const unsubscribe = store.subscribe((_, changed) => {
    if (!changed.has('status') || JSON.stringify(current()) === selection) return;
    selection = JSON.stringify(current());
    draw();
  });
  void reload();
  return unsubscribe;
}
