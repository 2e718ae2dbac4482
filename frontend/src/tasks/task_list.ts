// The stored task list. The program keeps it as one file and every change
// replaces the whole list, so each change here reads the list afresh, edits
// it and writes it back, one change at a time: the scheduler and the panel
// never write over each other's edits.
import { invoke } from '../bridge';
import type { SkillInfo } from '../contract/records';
import { skillMessage } from '../skills/skill_files';
import { nextDue, parseCron } from './cron';

export interface Task {
  id: string;
  name: string;
  description: string;
  cronExpression: string;
  enabled: boolean;
  actionType: string;
  skillName: string | null;
  skillArgs: string | null;
  message: string | null;
  createdAt: string;
  lastRunAt: string | null;
  nextRunAt: string | null;
}

export function loadTasks(): Promise<Task[]> {
  return invoke<Task[]>('get_tasks');
}

let queue: Promise<unknown> = Promise.resolve();
const savedListeners = new Set<(tasks: Task[]) => void>();

// Told the whole list after each save, whoever saved it.
export function onTasksSaved(listener: (tasks: Task[]) => void): () => void {
  savedListeners.add(listener);
  return () => savedListeners.delete(listener);
}

// Runs `change` on the freshly read list and saves what it returns; null
// leaves the file alone. Resolves with the list as saved (or as read).
export function updateTasks(change: (tasks: Task[]) => Task[] | null): Promise<Task[]> {
  const step = queue.then(async () => {
    const tasks = await loadTasks();
    const changed = change(tasks);
    if (!changed) return tasks;
    await invoke('save_tasks', { tasks: changed });
    for (const listener of [...savedListeners]) listener(changed);
    return changed;
  });
  queue = step.catch(() => undefined);
  return step;
}

// When a task is next due after `now`, as stored: null while disabled or when
// no minute within a year matches.
export function nextRunAt(task: Pick<Task, 'enabled' | 'cronExpression'>, now: number): string | null {
  if (!task.enabled) return null;
  const parsed = parseCron(task.cronExpression);
  if ('error' in parsed) return null;
  const next = nextDue(parsed.cron, now);
  return next === null ? null : new Date(next).toISOString();
}

// A skill task keeps its request as a JSON string; a value stored some other
// way is taken as the request text itself.
export function encodeRequest(request: string): string | null {
  return request === '' ? null : JSON.stringify(request);
}

export function decodeRequest(skillArgs: string | null): string {
  if (skillArgs === null || skillArgs === '') return '';
  try {
    const value: unknown = JSON.parse(skillArgs);
    return typeof value === 'string' ? value : skillArgs;
  } catch {
    return skillArgs;
  }
}

// The text a timed run sends to the task session: the message, or for a
// skill what running the skill by hand would send.
export function taskRunText(task: Task, skills: SkillInfo[]): { text: string } | { missing: string } {
  if (task.actionType !== 'skill') return { text: task.message ?? '' };
  const name = task.skillName ?? '';
  const skill = skills.find((s) => s.name === name);
  if (!skill) return { missing: name };
  return { text: skillMessage(skill.content, decodeRequest(task.skillArgs)) };
}
