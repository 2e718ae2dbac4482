// Creating and editing a scheduled task. The schedule is checked as it is
// typed, naming the field that does not read, and its next three due times
// are shown; the form keeps everything typed when a save fails.
import { errorText, invoke } from '../bridge';
import type { SkillInfo } from '../contract/records';
import { clear, h } from '../dom';
import { field, submitForm } from '../form_fields';
import { openDialog } from '../overlay';
import { t, type TextKey } from '../texts';
import { CRON_FIELDS, type CronError, nextDueTimes, parseCron } from './cron';
import { formatTime } from './time_format';
import { decodeRequest, encodeRequest, nextRunAt, type Task, updateTasks } from './task_list';

export function cronErrorText(error: CronError): string {
  if (error.kind === 'count') return t('cron_count', error.found);
  const range = CRON_FIELDS.find((f) => f.field === error.field)!;
  return t('cron_field', t(`cron_${error.field}` as TextKey), error.part, range.min, range.max);
}

function newId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

let forms = 0;

// `task` null creates one. `saved` gets the id of the task as saved.
export function openTaskDialog(task: Task | null, others: Task[], saved: (id: string) => void): void {
  const dialog = openDialog(task ? 'task_edit' : 'task_new', { wide: true });
  const formId = `task-form-${++forms}`;
  const name = field('task_name', h('input', { type: 'text', id: 'task-name', autocomplete: 'off' }));
  const description = field('task_description', h('textarea', { id: 'task-description', rows: 2 }));
  const cron = field('task_cron', h('input', { type: 'text', id: 'task-cron', autocomplete: 'off', spellcheck: 'false' }), t('task_cron_help'));
  const dueList = h('ol', { class: 'due-times', id: 'task-due-times', 'aria-live': 'polite' });
  const due = h('div', { class: 'field' }, h('span', { class: 'field-label', id: 'task-due-label' }, t('task_cron_next')), dueList);
  dueList.setAttribute('aria-labelledby', 'task-due-label');
  const enabled = h('input', { type: 'checkbox', id: 'task-enabled' });
  const radio = (value: string, label: TextKey) =>
    h('label', { class: 'check' }, h('input', { type: 'radio', name: `${formId}-action`, value, id: `task-action-${value}` }), h('span', {}, t(label)));
  const action = h('fieldset', { class: 'checks', id: 'task-action' }, h('legend', {}, t('task_action')), radio('skill', 'task_action_skill'), radio('message', 'task_action_message'));
  const skill = field('task_skill', h('select', { id: 'task-skill' }));
  const request = field('task_skill_request', h('textarea', { id: 'task-skill-request', rows: 2 }));
  const message = field('task_message', h('textarea', { id: 'task-message', rows: 3 }));
  const skillPart = h('div', { class: 'action-part' }, skill.wrap, request.wrap);
  const messagePart = h('div', { class: 'action-part' }, message.wrap);
  const form = h('form', { id: formId, class: 'dialog-form', novalidate: true },
    name.wrap, description.wrap, cron.wrap, due,
    h('label', { class: 'check' }, enabled, h('span', {}, t('task_enabled'))),
    action, skillPart, messagePart);
  const failure = h('p', { class: 'form-error', role: 'alert', hidden: true });
  const save = h('button', { type: 'submit', class: 'button primary', form: formId }, t('task_save'));
  dialog.body.append(form, failure);
  dialog.actions.append(h('button', { type: 'button', class: 'button', onclick: () => dialog.close() }, t('cancel')), save);

  name.input.value = task?.name ?? '';
  description.input.value = task?.description ?? '';
  cron.input.value = task?.cronExpression ?? '0 9 * * *';
  enabled.checked = task?.enabled ?? true;
  request.input.value = decodeRequest(task?.skillArgs ?? null);
  message.input.value = task?.message ?? '';
  const actionType = () => (form.querySelector<HTMLInputElement>(`input[name="${formId}-action"]:checked`)?.value ?? 'skill');
  form.querySelector<HTMLInputElement>(`#task-action-${task?.actionType === 'message' ? 'message' : 'skill'}`)!.checked = true;
  const showAction = () => {
    skillPart.hidden = actionType() !== 'skill';
    messagePart.hidden = actionType() !== 'message';
  };
  action.addEventListener('change', showAction);
  showAction();

  const showDue = () => {
    clear(dueList);
    const parsed = parseCron(cron.input.value);
    if ('error' in parsed) {
      cron.setError(cronErrorText(parsed.error));
      return;
    }
    cron.setError('');
    const times = nextDueTimes(parsed.cron, Date.now(), 3);
    if (times.length === 0) dueList.append(h('li', { class: 'muted' }, t('task_cron_none')));
    for (const time of times) dueList.append(h('li', { 'data-due': new Date(time).toISOString() }, formatTime(time)));
  };
  cron.input.addEventListener('input', showDue);
  showDue();
  name.input.addEventListener('input', () => name.setError(''));
  message.input.addEventListener('input', () => message.setError(''));
  skill.input.addEventListener('change', () => skill.setError(''));
  void fillSkills(skill.input, task?.skillName ?? null, skill.setError);

  const taken = (list: Task[], wanted: string) => list.some((other) => other.id !== task?.id && other.name.trim() === wanted);
  let busy = false;
  submitForm(form, async () => {
    if (busy) return;
    const wanted = name.input.value.trim();
    const parsed = parseCron(cron.input.value);
    const problems: [() => void, boolean][] = [
      [() => name.setError(t('task_name_empty')), wanted === ''],
      [() => name.setError(t('task_name_taken', wanted)), wanted !== '' && taken(others, wanted)],
      [() => cron.setError('error' in parsed ? cronErrorText(parsed.error) : ''), 'error' in parsed],
      [() => skill.setError(t('task_skill_empty')), actionType() === 'skill' && skill.input.value === ''],
      [() => message.setError(t('task_message_empty')), actionType() === 'message' && message.input.value.trim() === ''],
    ];
    const first = problems.find(([, failed]) => failed);
    if (first) {
      first[0]();
      form.querySelector<HTMLElement>('[aria-invalid="true"]')?.focus();
      return;
    }
    const now = Date.now();
    const isSkill = actionType() === 'skill';
    const fields = {
      name: wanted,
      description: description.input.value,
      cronExpression: cron.input.value.trim(),
      enabled: enabled.checked,
      actionType: isSkill ? 'skill' : 'message',
      skillName: isSkill ? skill.input.value : null,
      skillArgs: isSkill ? encodeRequest(request.input.value) : null,
      message: isSkill ? null : message.input.value,
    };
    const id = task?.id ?? newId();
    busy = true;
    save.disabled = true;
    failure.hidden = true;
    try {
      await updateTasks((tasks) => {
        if (taken(tasks, wanted)) throw t('task_name_taken', wanted);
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
