// Creating and editing a scheduled task: the form (task_form.ts) in a
// dialog; a save is checked against the tasks as stored at that moment, and
// the form keeps everything typed when it fails.
import { errorText } from '../bridge';
import { h } from '../dom';
import { submitForm } from '../form_fields';
import { openDialog } from '../overlay';
import { t } from '../texts';
import { TaskForm } from './task_form';
import { nextRunAt, type Task, updateTasks } from './task_list';

function newId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// `task` null creates one. `saved` gets the id of the task as saved.
export function openTaskDialog(task: Task | null, others: Task[], saved: (id: string) => void): void {
  const dialog = openDialog(task ? 'task_edit' : 'task_new', { wide: true });
  const form = new TaskForm(task);
  const failure = h('p', { class: 'form-error', role: 'alert', hidden: true });
  const save = h('button', { type: 'submit', class: 'button primary', form: form.id }, t('task_save'));
  dialog.body.append(form.element, failure);
  dialog.actions.append(h('button', { type: 'button', class: 'button', onclick: () => dialog.close() }, t('cancel')), save);

  const takenIn = (list: Task[]) => (wanted: string) => list.some((other) => other.id !== task?.id && other.name.trim() === wanted);
  let busy = false;
  submitForm(form.element, async () => {
    if (busy) return;
    const fields = form.checked(takenIn(others));
    if (!fields) return;
    const now = Date.now();
    const id = task?.id ?? newId();
    busy = true;
    save.disabled = true;
    failure.hidden = true;
    try {
      await updateTasks((tasks) => {
        if (takenIn(tasks)(fields.name)) throw t('task_name_taken', fields.name);
        const base: Task = task ?? { id, createdAt: new Date(now).toISOString(), lastRunAt: null, ...fields, nextRunAt: null };
        const changed: Task = { ...base, ...fields, id, nextRunAt: nextRunAt(fields, now) };
        const at = tasks.findIndex((other) => other.id === id);
        return at < 0 ? [...tasks, changed] : tasks.map((other, i) => (i === at ? changed : other));
      });
      dialog.close();
      saved(id);
    } catch (error) {
      failure.textContent = t('task_save_failed', errorText(error));
      failure.hidden = false;
    } finally {
      busy = false;
      save.disabled = false;
    }
  });
}
