// The scheduled task's form: name, description, the schedule with its next
// three due times (checked as it is typed, naming the field that does not
// read), enabled, and the action: a skill with its request, or a message.
import { errorText, invoke } from '../bridge';
import type { SkillInfo } from '../contract/records';
import { clear, h } from '../dom';
import { field } from '../form_fields';
import { t, type TextKey } from '../texts';
import { formatTime } from '../time_format';
import { CRON_FIELDS, type CronError, nextDueTimes, parseCron } from './cron';
import { decodeRequest, encodeRequest, type Task } from './task_list';

export function cronErrorText(error: CronError): string {
  if (error.kind === 'count') return t('cron_count', error.found);
  const range = CRON_FIELDS.find((f) => f.field === error.field)!;
  return t('cron_field', t(`cron_${error.field}` as TextKey), error.part, range.min, range.max);
}

// What a save writes of the form.
export type TaskFields = Pick<Task, 'name' | 'description' | 'cronExpression' | 'enabled' | 'actionType' | 'skillName' | 'skillArgs' | 'message'>;

let forms = 0;

export class TaskForm {
  readonly element: HTMLFormElement;
  readonly id = `task-form-${++forms}`;
  private name = field('task_name', h('input', { type: 'text', id: 'task-name', autocomplete: 'off' }));
  private description = field('task_description', h('textarea', { id: 'task-description', rows: 2 }));
  private cron = field('task_cron', h('input', { type: 'text', id: 'task-cron', autocomplete: 'off', spellcheck: 'false' }), t('task_cron_help'));
  private dueList = h('ol', { class: 'due-times', id: 'task-due-times', 'aria-live': 'polite' });
  private enabled = h('input', { type: 'checkbox', id: 'task-enabled' });
  private skill = field('task_skill', h('select', { id: 'task-skill' }));
  private request = field('task_skill_request', h('textarea', { id: 'task-skill-request', rows: 2 }));
  private message = field('task_message', h('textarea', { id: 'task-message', rows: 3 }));
  private skillPart = h('div', { class: 'action-part' }, this.skill.wrap, this.request.wrap);
  private messagePart = h('div', { class: 'action-part' }, this.message.wrap);

  constructor(private task: Task | null) {
    const due = h('div', { class: 'field' }, h('span', { class: 'field-label', id: 'task-due-label' }, t('task_cron_next')), this.dueList);
    this.dueList.setAttribute('aria-labelledby', 'task-due-label');
    const radio = (value: string, label: TextKey) =>
      h('label', { class: 'check' }, h('input', { type: 'radio', name: `${this.id}-action`, value, id: `task-action-${value}` }), h('span', {}, t(label)));
    const action = h('fieldset', { class: 'checks', id: 'task-action' }, h('legend', {}, t('task_action')), radio('skill', 'task_action_skill'), radio('message', 'task_action_message'));
    this.element = h('form', { id: this.id, class: 'dialog-form', novalidate: true },
      this.name.wrap, this.description.wrap, this.cron.wrap, due,
      h('label', { class: 'check' }, this.enabled, h('span', {}, t('task_enabled'))),
      action, this.skillPart, this.messagePart);
    this.fill();
    action.addEventListener('change', () => this.showAction());
    this.cron.input.addEventListener('input', () => this.showDue());
    this.name.input.addEventListener('input', () => this.name.setError(''));
    this.message.input.addEventListener('input', () => this.message.setError(''));
    this.skill.input.addEventListener('change', () => this.skill.setError(''));
    this.showAction();
    this.showDue();
    void fillSkills(this.skill.input, task?.skillName ?? null, this.skill.setError);
  }

  // The form's fields, or null after showing the first that does not do;
  // `taken` tells whether a name belongs to another task.
  checked(taken: (name: string) => boolean): TaskFields | null {
    const wanted = this.name.input.value.trim();
    const parsed = parseCron(this.cron.input.value);
    const isSkill = this.actionType() === 'skill';
    const problems: [() => void, boolean][] = [
      [() => this.name.setError(t('task_name_empty')), wanted === ''],
      [() => this.name.setError(t('task_name_taken', wanted)), wanted !== '' && taken(wanted)],
      [() => this.cron.setError('error' in parsed ? cronErrorText(parsed.error) : ''), 'error' in parsed],
      [() => this.skill.setError(t('task_skill_empty')), isSkill && this.skill.input.value === ''],
      [() => this.message.setError(t('task_message_empty')), !isSkill && this.message.input.value.trim() === ''],
    ];
    const first = problems.find(([, failed]) => failed);
    if (first) {
      first[0]();
      this.element.querySelector<HTMLElement>('[aria-invalid="true"]')?.focus();
      return null;
    }
    return {
      name: wanted,
      description: this.description.input.value,
      cronExpression: this.cron.input.value.trim(),
      enabled: this.enabled.checked,
      actionType: isSkill ? 'skill' : 'message',
      skillName: isSkill ? this.skill.input.value : null,
      skillArgs: isSkill ? encodeRequest(this.request.input.value) : null,
      message: isSkill ? null : this.message.input.value,
    };
  }

  private fill(): void {
    const task = this.task;
    this.name.input.value = task?.name ?? '';
    this.description.input.value = task?.description ?? '';
    this.cron.input.value = task?.cronExpression ?? '0 9 * * *';
    this.enabled.checked = task?.enabled ?? true;
    this.request.input.value = decodeRequest(task?.skillArgs ?? null);
    this.message.input.value = task?.message ?? '';
    this.element.querySelector<HTMLInputElement>(`#task-action-${task?.actionType === 'message' ? 'message' : 'skill'}`)!.checked = true;
  }

  private actionType(): string {
    return this.element.querySelector<HTMLInputElement>(`input[name="${this.id}-action"]:checked`)?.value ?? 'skill';
  }

  private showAction(): void {
    this.skillPart.hidden = this.actionType() !== 'skill';
    this.messagePart.hidden = this.actionType() !== 'message';
  }

  private showDue(): void {
    clear(this.dueList);
    const parsed = parseCron(this.cron.input.value);
    if ('error' in parsed) {
      this.cron.setError(cronErrorText(parsed.error));
      return;
    }
    this.cron.setError('');
    const times = nextDueTimes(parsed.cron, Date.now(), 3);
    if (times.length === 0) this.dueList.append(h('li', { class: 'muted' }, t('task_cron_none')));
    for (const time of times) this.dueList.append(h('li', { 'data-due': new Date(time).toISOString() }, formatTime(time)));
  }
}

// Only skills that can be run by hand are offered: a skill that is always in
// the system prompt is refused when it is run.
async function fillSkills(select: HTMLSelectElement, current: string | null, setError: (text: string) => void): Promise<void> {
  let names: string[] = [];
  try {
    const skills = await invoke<SkillInfo[]>('get_skills');
    names = skills.filter((skill) => !skill.autoInject).map((skill) => skill.name);
  } catch (error) {
    setError(t('skills_failed', errorText(error)));
  }
  if (current !== null && !names.includes(current)) names.unshift(current);
  clear(select);
  if (names.length === 0) select.append(h('option', { value: '' }, t('task_skill_none')));
  for (const name of names) select.append(h('option', { value: name, selected: name === current }, name));
}
