// Asks before a model leaves the catalogue; a refused delete says why and
// leaves the dialog open.
import { errorText, invoke } from '../bridge';
import type { ModelEntry } from '../contract/records';
import { h } from '../dom';
import { openDialog } from '../overlay';
import { t, tx } from '../texts';
import { statusLine } from './form';

export function confirmModelDelete(entry: ModelEntry, deleted: () => Promise<void>): void {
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
      await deleted();
    } catch (error) {
      failed.show(errorText(error));
      yes.disabled = false;
    }
  });
  dialog.actions.append(no, yes);
}
