// What the tasks panel shows as a task's last result: kept while the page
// lives (the stored task has no such field), set by the task events, by a
// failed run and by a run started by hand.
import { listen } from '../bridge';
import { notify } from '../overlay';
import { t } from '../texts';

export type RunState =
  | { kind: 'running' }
  | { kind: 'done'; text: string }
  | { kind: 'sent' }
  | { kind: 'failed'; text: string };

interface TaskEvent {
  taskId: string;
  taskName: string;
  sessionId: string;
  message?: string;
}

const states = new Map<string, RunState>();
const listeners = new Set<() => void>();

export function runState(taskId: string): RunState | undefined {
  return states.get(taskId);
}

export function setRunState(taskId: string, state: RunState): void {
  states.set(taskId, state);
  for (const listener of [...listeners]) listener();
}

export function onRunStates(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function listenTaskEvents(): void {
  listen<TaskEvent>('task_started', (event) => {
    setRunState(event.taskId, { kind: 'running' });
    notify(t('task_started_notice', event.taskName));
  });
  listen<TaskEvent>('task_completed', (event) => {
    const text = event.message ?? '';
    setRunState(event.taskId, { kind: 'done', text });
    notify(text);
  });
}
