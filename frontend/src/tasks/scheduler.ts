// Runs the stored tasks on time, at start and every 30 seconds. A tick
// marks the due tasks as run and saves the list before anything runs, so a
// crash or a second window cannot run them twice; a task due many times
// while the program was closed runs once. Runs go to the task session, one
// after another, and no tick waits for them: while one is under way (ours or
// the program's) ticks pass, and due tasks wait for a later tick.
import { errorText, invoke } from '../bridge';
import type { SkillInfo } from '../contract/records';
import { notify } from '../overlay';
import { t } from '../texts';
import { setRunState } from './run_states';
import { nextRunAt, type Task, taskRunText, updateTasks } from './task_list';

export const TICK_MS = 30_000;

function isDue(task: Task, now: number): boolean {
  if (!task.enabled || task.nextRunAt === null) return false;
  const at = Date.parse(task.nextRunAt);
  return Number.isFinite(at) && at <= now;
}

// An enabled task that carries no usable next run gets one, so that a task
// written by hand, or one whose next minute was more than a year away, is
// picked up once a due minute comes near.
function needsNextRun(task: Task, now: number): boolean {
  if (!task.enabled) return false;
  if (task.nextRunAt !== null && Number.isFinite(Date.parse(task.nextRunAt))) return false;
  return nextRunAt(task, now) !== null;
}

export class TaskScheduler {
  private timer: ReturnType<typeof setInterval> | null = null;
  private ticking = false;
  private running = false;
  private lastError = '';

  start(): void {
    if (this.timer !== null) return;
    this.timer = setInterval(() => void this.tick(), TICK_MS);
    void this.tick();
  }

  async tick(): Promise<void> {
    if (this.ticking || this.running) return;
    this.ticking = true;
    try {
      if (await invoke<boolean>('is_task_running')) return;
      const due = await this.markDue(Date.now());
      this.lastError = '';
      if (due.length > 0) {
        this.running = true;
        void this.runAll(due).finally(() => (this.running = false));
      }
    } catch (error) {
      // A failure that lasts is shown once, not every tick.
      const text = t('task_save_failed', errorText(error));
      if (text !== this.lastError) notify(text, 'error');
      this.lastError = text;
    } finally {
      this.ticking = false;
    }
  }

  private async markDue(now: number): Promise<Task[]> {
    let due: Task[] = [];
    await updateTasks((tasks) => {
      due = tasks.filter((task) => isDue(task, now));
      const refresh = tasks.filter((task) => needsNextRun(task, now));
      if (due.length === 0 && refresh.length === 0) return null;
      const ranAt = new Date(now).toISOString();
      return tasks.map((task) => {
        if (due.includes(task)) return { ...task, lastRunAt: ranAt, nextRunAt: nextRunAt(task, now) };
        if (refresh.includes(task)) return { ...task, nextRunAt: nextRunAt(task, now) };
        return task;
      });
    });
    return due;
  }

  private async runAll(due: Task[]): Promise<void> {
    let skills: SkillInfo[] | null = null;
    for (const task of due) {
      try {
        if (task.actionType === 'skill' && skills === null) skills = await invoke<SkillInfo[]>('get_skills');
        const run = taskRunText(task, skills ?? []);
        if ('missing' in run) {
          setRunState(task.id, { kind: 'failed', text: t('task_skill_missing', run.missing) });
          continue;
        }
        await invoke('create_task_session', { taskId: task.id, taskName: task.name });
        await invoke('execute_task_message', { message: run.text });
      } catch (error) {
        setRunState(task.id, { kind: 'failed', text: errorText(error) });
      }
    }
  }
}

export const scheduler = new TaskScheduler();
