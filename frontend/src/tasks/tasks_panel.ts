// The tasks tab: every stored task with its schedule, next and last run,
// last result and whether it is on; the toolbar acts on the selected task
// (Enter edits it, Space switches it on or off, Delete removes it). Every
// change saves the whole list. Run now sends the task to the chat.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { ListBox } from '../list_box';
import { openDialog, notify } from '../overlay';
import type { WorkPanel } from '../panels';
import type { Store } from '../store';
import { t, translateTree, tx, txLabel } from '../texts';
import { onRunStates, runState, setRunState } from './run_states';
import { openTaskDialog } from './task_dialog';
import { decodeRequest, loadTasks, nextRunAt, onTasksSaved, type Task, updateTasks } from './task_list';
import { formatTime } from '../time_format';
import '../styles/skills_tasks.css';

export class TasksPanel implements WorkPanel {
  private tasks: Task[] = [];
  private state = h('p', { class: 'panel-state', role: 'status' });
  private list = new ListBox<Task>({
    id: 'task-list',
    label: 'tasks_list',
    key: (task) => task.id,
    row: (task) => this.row(task),
    rowClass: 'list-row',
    selected: () => this.syncButtons(),
    open: (task) => this.edit(task),
    keys: { ' ': (task) => void this.toggle(task), Delete: (task) => this.remove(task) },
  });
  private buttons: { edit: HTMLButtonElement; run: HTMLButtonElement; toggle: HTMLButtonElement; remove: HTMLButtonElement } | null = null;

  constructor(private readonly store: Store) {}

  mount(container: HTMLElement): void {
    const button = (id: string, key: Parameters<typeof tx>[1], run: () => void, extra = {}) =>
      tx(h('button', { type: 'button', class: 'button', id, onclick: run, ...extra }), key);
    const withTask = (act: (task: Task) => void) => () => {
      const task = this.list.selected();
      if (task) act(task);
    };
    this.buttons = {
      edit: button('task-edit', 'task_edit', withTask((task) => this.edit(task))),
      run: button('task-run', 'task_run_now', withTask((task) => void this.runNow(task))),
      toggle: button('task-toggle', 'task_enabled', withTask((task) => void this.toggle(task)), { 'aria-pressed': 'false', class: 'button toggle' }),
      remove: button('task-delete', 'task_delete', withTask((task) => this.remove(task)), { class: 'button danger' }),
    };
    const create = button('task-new', 'task_new', () => this.edit(null));
    const refresh = txLabel(h('button', { type: 'button', class: 'icon-button', id: 'tasks-refresh', onclick: () => void this.load() }, '⟳'), 'tasks_refresh');
    const toolbar = h('div', { class: 'panel-toolbar', role: 'toolbar', 'data-t-label': 'tasks_toolbar', 'aria-label': t('tasks_toolbar') },
      create, this.buttons.edit, this.buttons.run, this.buttons.toggle, this.buttons.remove, refresh);
    container.append(h('div', { class: 'tasks-panel' }, toolbar, this.state, this.list.element));
    // Parts built before the language was known follow it from here on.
    translateTree(container);
    this.store.subscribe((_, changed) => {
      if (changed.has('language')) this.draw();
    });
    onRunStates(() => this.draw());
    onTasksSaved((tasks) => {
      this.tasks = tasks;
      this.draw();
    });
    this.syncButtons();
  }

  shown(): void {
    void this.load();
  }

  async load(): Promise<void> {
    if (this.tasks.length === 0) this.setState(t('tasks_loading'));
    try {
      this.tasks = await loadTasks();
      this.draw();
    } catch (error) {
      this.setState(t('tasks_failed', errorText(error)), true);
    }
  }

  private draw(): void {
    if (!this.buttons) return;
    if (this.state.className !== 'panel-state error' || this.tasks.length > 0) this.setState(this.tasks.length === 0 ? t('tasks_empty') : '');
    this.list.show(this.tasks);
  }

  private setState(text: string, error = false): void {
    this.state.textContent = text;
    this.state.hidden = text === '';
    this.state.className = error ? 'panel-state error' : 'panel-state';
  }

  private syncButtons(): void {
    if (!this.buttons) return;
    const task = this.list.selected();
    for (const button of Object.values(this.buttons)) button.disabled = task === null;
    this.buttons.toggle.setAttribute('aria-pressed', String(task?.enabled ?? false));
  }

  private row(task: Task): (Node | string)[] {
    const fact = (label: Parameters<typeof t>[0], value: string, extra: Record<string, string> = {}) =>
      h('span', { class: 'fact', ...extra }, h('span', { class: 'fact-label' }, `${t(label)}: `), value);
    const next = task.enabled ? (task.nextRunAt ? formatTime(task.nextRunAt) : t('task_none')) : t('task_off');
    const last = task.lastRunAt ? formatTime(task.lastRunAt) : t('task_never');
    const result = this.resultText(task.id);
    return [
      h('span', { class: 'row-title' }, task.name),
      h('span', { class: `badge ${task.enabled ? 'on' : 'off'}` }, task.enabled ? t('task_enabled') : t('task_off')),
      task.description ? h('span', { class: 'row-meta' }, task.description) : null,
      h('span', { class: 'row-facts' },
        fact('task_cron', task.cronExpression, { class: 'fact cron' }),
        fact('task_next_run', next),
        fact('task_last_run', last),
        fact('task_last_result', result.text, { class: `fact result ${result.kind}`, 'data-result': result.kind })),
    ].filter((part): part is HTMLSpanElement => part !== null);
  }

  private resultText(id: string): { kind: string; text: string } {
    const state = runState(id);
    switch (state?.kind) {
      case 'running': return { kind: 'running', text: t('task_result_running') };
      case 'done': return { kind: 'done', text: state.text || t('task_result_done') };
      case 'sent': return { kind: 'sent', text: t('task_result_sent') };
      case 'failed': return { kind: 'failed', text: t('task_result_failed', state.text) };
      default: return { kind: 'none', text: '—' };
    }
  }

  private edit(task: Task | null): void {
    openTaskDialog(task, this.tasks, (id) => {
      void this.load().then(() => this.list.selectKey(id));
    });
  }

  private async save(change: (tasks: Task[]) => Task[] | null): Promise<void> {
    try {
      await updateTasks(change);
    } catch (error) {
      notify(t('task_save_failed', errorText(error)), 'error');
    }
  }

  private async toggle(task: Task): Promise<void> {
    const now = Date.now();
    await this.save((tasks) => tasks.map((other) => {
      if (other.id !== task.id) return other;
      const enabled = !other.enabled;
      return { ...other, enabled, nextRunAt: nextRunAt({ ...other, enabled }, now) };
    }));
  }

  private remove(task: Task): void {
    const dialog = openDialog('task_delete');
    dialog.body.append(h('p', {}, t('task_delete_named', task.name)));
    const confirm = h('button', { type: 'button', class: 'button danger', id: 'task-delete-confirm' }, t('task_delete'));
    confirm.addEventListener('click', () => {
      dialog.close();
      void this.save((tasks) => tasks.filter((other) => other.id !== task.id));
    });
    dialog.actions.append(h('button', { type: 'button', class: 'button', onclick: () => dialog.close() }, t('cancel')), confirm);
  }

  // By hand a task runs in the chat, as if the user had sent it there.
  private async runNow(task: Task): Promise<void> {
    setRunState(task.id, { kind: 'sent' });
    try {
      if (task.actionType === 'skill') {
        const request = decodeRequest(task.skillArgs);
        await invoke('execute_skill', { skillName: task.skillName ?? '', args: request === '' ? null : request });
      } else {
        await invoke('send_gui_message', { message: task.message ?? '' });
      }
    } catch (error) {
      setRunState(task.id, { kind: 'failed', text: errorText(error) });
    }
  }
}
