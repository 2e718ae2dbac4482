// The tasks tab and the scheduler: the schedule evaluator against a walk of
// every minute, refusals naming the field, the task dialog (unique names, the
// request kept as a JSON string, whole-list saves), the list's own actions,
// and the scheduler on the page's clock: saved before it runs, held while a
// task runs, once after a long gap, no tick over another.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chooseMenuItem, openApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const task = (name, extra = {}) => ({
  id: `id-${name.replace(/\W/g, '')}`, name, description: '', cronExpression: '0 9 * * *', enabled: true, actionType: 'message',
  skillName: null, skillArgs: null, message: `${name} message`, createdAt: '2026-01-01T00:00:00.000Z', lastRunAt: null,
  nextRunAt: '2027-01-01T09:00:00.000Z', ...extra,
});

const SKILLS = [
  { name: 'review', description: 'Review', filePath: '/p/review/SKILL.md', source: 'user', content: 'Review the change.', autoInject: false, readWhen: [], disableModelInvocation: false },
  { name: 'always', description: 'Always', filePath: '/p/always/SKILL.md', source: 'user', content: 'Always.', autoInject: true, readWhen: [], disableModelInvocation: false },
];

// The page with a task file of its own: get_tasks reads what save_tasks wrote.
async function withTasks(tasks, options = {}) {
  const app = await openApp(harness(), {
    init: ([tasks, skills, holds]) => {
      for (const cmd of holds) window.__fake.hold(cmd);
      let stored = structuredClone(tasks);
      window.__stored = () => structuredClone(stored);
      window.__store = (list) => (stored = structuredClone(list));
      window.__fake.on('get_tasks', () => structuredClone(stored));
      window.__fake.on('save_tasks', ({ tasks }) => {
        stored = structuredClone(tasks);
        return null;
      });
      window.__fake.answer('get_skills', skills);
    },
    arg: [tasks, SKILLS, options.holds ?? []],
    ...options,
  });
  await app.ready();
  return app;
}

const stored = (app) => app.page.evaluate(() => window.__stored());
const TASK_COMMANDS = new Set(['is_task_running', 'get_tasks', 'save_tasks', 'create_task_session', 'execute_task_message']);
const taskCalls = (app) => app.page.evaluate((names) => window.__fake.calls.filter((c) => names.includes(c.cmd)).map((c) => c.cmd), [...TASK_COMMANDS]);
const waitCalls = (app, cmd, n) => app.page.waitForFunction(([c, n]) => window.__fake.callsOf(c).length >= n, [cmd, n]);

async function tasksTab(app) {
  await app.page.click('#tab-tasks');
  await app.page.waitForSelector('#task-list', { state: 'attached' });
}

// Every due minute after `now`, found by looking at each minute of the year.
function walkMinutes([expression, now]) {
  const ranges = [[0, 59], [0, 23], [1, 31], [1, 12], [0, 6]];
  const sets = expression.trim().split(/\s+/).map((text, i) => {
    const [lo, hi] = ranges[i];
    const set = new Set();
    for (const part of text.split(',')) {
      let m;
      if (part === '*') for (let v = lo; v <= hi; v++) set.add(v);
      else if ((m = /^(\*|\d+)\/(\d+)$/.exec(part))) for (let v = m[1] === '*' ? lo : +m[1]; v <= hi; v += +m[2]) set.add(v);
      else if ((m = /^(\d+)-(\d+)$/.exec(part))) for (let v = +m[1]; v <= +m[2]; v++) set.add(v);
      else set.add(+part);
    }
    return set;
  });
  const end = new Date(now);
  end.setSeconds(0, 0);
  end.setFullYear(end.getFullYear() + 1);
  const due = [];
  for (let at = Math.floor(now / 60000) * 60000 + 60000; at <= end.getTime() && due.length < 3; at += 60000) {
    const d = new Date(at);
    const fields = [d.getMinutes(), d.getHours(), d.getDate(), d.getMonth() + 1, d.getDay()];
    if (fields.every((value, i) => sets[i].has(value))) due.push(d.toISOString());
  }
  return due;
}

describe('schedule', () => {
  const moments = [
    {
      at: '2026-12-20T10:07:30-05:00',
      cases: ['*/15 * * * *', '5/15 * * * *', '0,30 9-17 * * 1-5', '0 12 * * 0', '0 0 29 2 *', '0 9 13 * 5', '59 23 31 12 *', '7 10 20 12 *', '0 0 1 1,7 *'],
    },
    // The day before clocks go forward in New York, and 29 February within a year.
    { at: '2027-03-13T10:07:30-05:00', cases: ['30 2 * * *', '0 0 29 2 *', '*/20 1-3 14 3 0'] },
  ];
  it('shows the next three due minutes a walk of every minute finds, local and in order', async () => {
    const app = await withTasks([], { timezoneId: 'America/New_York', clock: '2026-12-01T00:00:00Z' });
    await tasksTab(app);
    for (const { at, cases } of moments) {
      await app.page.clock.pauseAt(new Date(at));
      await app.page.click('#task-new');
      for (const expression of cases) {
        await app.page.fill('#task-cron', expression);
        const shown = await app.page.$$eval('#task-due-times li', (all) => all.map((li) => li.dataset.due ?? 'none'));
        const now = await app.page.evaluate(() => Date.now());
        const expected = await app.page.evaluate(walkMinutes, [expression, now]);
        assert.deepEqual(shown, expected.length ? expected : ['none'], `${expression} at ${at}`);
      }
      await app.page.keyboard.press('Escape');
    }
    await app.expectClean();
    await app.close();
  });

  it('refuses a schedule that does not read, naming the field', async () => {
    const app = await withTasks([]);
    await tasksTab(app);
    await app.page.click('#task-new');
    await app.page.fill('#task-name', 'Bad');
    await app.page.click('#task-action-message');
    await app.page.fill('#task-message', 'hi');
    const bad = [
      ['* * * *', 'A schedule has five fields separated by blanks; this one has 4.'],
      ['* * * * * *', 'A schedule has five fields separated by blanks; this one has 6.'],
      ['60 * * * *', 'The minute field does not read: “60” (allowed 0 to 59).'],
      ['* 24 * * *', 'The hour field does not read: “24” (allowed 0 to 23).'],
      ['* * 0 * *', 'The day of month field does not read: “0” (allowed 1 to 31).'],
      ['* * * 13 *', 'The month field does not read: “13” (allowed 1 to 12).'],
      ['* * * * 7', 'The day of week field does not read: “7” (allowed 0 to 6).'],
      ['5-1 * * * *', 'The minute field does not read: “5-1” (allowed 0 to 59).'],
      ['*/0 * * * *', 'The minute field does not read: “*/0” (allowed 0 to 59).'],
      ['1-5/2 * * * *', 'The minute field does not read: “1-5/2” (allowed 0 to 59).'],
      ['1,,2 * * * *', 'The minute field does not read: “” (allowed 0 to 59).'],
      ['* * * jan *', 'The month field does not read: “jan” (allowed 1 to 12).'],
    ];
    for (const [expression, text] of bad) {
      await app.page.fill('#task-cron', expression);
      await app.page.keyboard.press('Control+s');
      assert.equal(await app.page.textContent('#task-cron ~ .field-error'), text, expression);
      assert.equal(await app.page.getAttribute('#task-cron', 'aria-invalid'), 'true');
    }
    assert.deepEqual(await app.calls('save_tasks'), []);
    await app.expectClean();
    await app.close();
  });
});

describe('task dialog and list', () => {
  it('creates a skill task with its request as a JSON string, refusing a name in use, and saves the whole list', async () => {
    const existing = task('Nightly report');
    const app = await withTasks([existing], { timezoneId: 'UTC', clock: '2026-12-16T08:20:00Z' });
    await tasksTab(app);
    await app.page.click('#task-new');
    await app.page.fill('#task-name', ' Nightly report ');
    await app.page.fill('#task-description', 'Look at the day');
    await app.page.fill('#task-cron', '30 18 * * 1-5');
    const skills = await app.page.$$eval('#task-skill option', (all) => all.map((o) => o.value));
    assert.deepEqual(skills, ['review']);
    await app.page.fill('#task-skill-request', 'check "main.ts"');
    await app.page.press('#task-name', 'Enter');
    assert.equal(await app.page.textContent('#task-name ~ .field-error'), 'Another task is already called “Nightly report”.');
    assert.deepEqual(await app.calls('save_tasks'), []);
    await app.page.fill('#task-name', 'Evening review');
    await app.page.keyboard.press('Control+s');
    await app.page.waitForSelector('[role=dialog]', { state: 'detached' });
    const [saved] = await app.calls('save_tasks');
    assert.equal(saved.tasks.length, 2);
    assert.deepEqual(saved.tasks[0], existing);
    const created = saved.tasks[1];
    assert.match(created.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.match(created.createdAt, /^2026-12-16T08:2\d:\d\d\.\d{3}Z$/);
    assert.deepEqual({ ...created, id: '', createdAt: '' }, {
      id: '', name: 'Evening review', description: 'Look at the day', cronExpression: '30 18 * * 1-5', enabled: true,
      actionType: 'skill', skillName: 'review', skillArgs: '"check \\"main.ts\\""', message: null, createdAt: '',
      lastRunAt: null, nextRunAt: '2026-12-16T18:30:00.000Z',
    });
    await app.page.waitForSelector('#task-list [role=option]:nth-child(2)');
    const row = await app.page.textContent('#task-list [role=option][aria-selected=true]');
    assert.match(row, /Evening review.*Schedule: 30 18 \* \* 1-5.*Next run: .*18:30.*Last run: never/);
    await app.expectClean();
    await app.close();
  });

  it('edits, switches off and deletes by keyboard, each a whole-list save, and keeps the form when a save fails', async () => {
    const app = await withTasks([task('A'), task('B', { actionType: 'skill', skillName: 'review', skillArgs: '"x"', message: null })]);
    await tasksTab(app);
    await app.page.focus('#task-list');
    await app.page.keyboard.press('ArrowDown');
    await app.page.keyboard.press('Enter');
    await app.page.waitForSelector('#task-name');
    assert.equal(await app.page.inputValue('#task-name'), 'B');
    assert.equal(await app.page.inputValue('#task-skill-request'), 'x');
    await app.fail('save_tasks', 'Failed to write tasks file: No space left on device (os error 28)');
    await app.page.fill('#task-description', 'kept');
    await app.page.keyboard.press('Control+s');
    await app.page.waitForSelector('[role=dialog] .form-error:not([hidden])');
    assert.equal(await app.page.textContent('[role=dialog] .form-error'), 'The tasks could not be saved: Failed to write tasks file: No space left on device (os error 28)');
    assert.equal(await app.page.inputValue('#task-description'), 'kept');
    await app.page.evaluate(() => window.__fake.on('save_tasks', ({ tasks }) => (window.__store(tasks), null)));
    await app.page.keyboard.press('Control+s');
    await app.page.waitForSelector('[role=dialog]', { state: 'detached' });
    assert.equal((await stored(app))[1].description, 'kept');
    assert.equal((await stored(app))[1].id, 'id-B');

    await app.page.focus('#task-list');
    await app.page.keyboard.press(' ');
    await app.page.waitForFunction(() => window.__stored()[1].enabled === false);
    assert.equal((await stored(app))[1].nextRunAt, null);
    await app.page.keyboard.press('Delete');
    await app.page.click('#task-delete-confirm');
    await app.page.waitForFunction(() => window.__stored().length === 1);
    assert.equal((await stored(app))[0].name, 'A');
    await app.expectClean();
    await app.close();
  });

  it('runs a task now in the chat, and shows a failure on its row', async () => {
    const app = await withTasks([task('Greet', { message: 'Hello there' }), task('Skill', { actionType: 'skill', skillName: 'review', skillArgs: '"main.ts"', message: null })]);
    await tasksTab(app);
    await app.page.click('#task-run');
    await waitCalls(app, 'send_gui_message', 1);
    assert.deepEqual(await app.calls('send_gui_message'), [{ message: 'Hello there' }]);
    await app.fail('execute_skill', "Skill 'review' not found");
    await app.page.click('#task-list [role=option]:nth-child(2)');
    await app.page.click('#task-run');
    await app.page.waitForSelector('#task-list [role=option]:nth-child(2) [data-result=failed]');
    assert.equal(await app.page.textContent('#task-list [role=option]:nth-child(2) [data-result]'), "Last result: Failed: Skill 'review' not found");
    assert.deepEqual(await app.calls('execute_skill'), [{ skillName: 'review', args: 'main.ts' }]);
    await app.expectClean();
    await app.close();
  });
});

describe('tasks toolbar', () => {
  it('keeps every button whole, its words on one line, inside the pane in both languages at 800x600 and 1280x800', async () => {
    for (const language of ['en', 'zh']) {
      for (const viewport of [{ width: 800, height: 600 }, { width: 1280, height: 800 }]) {
        const app = await withTasks([task('Daily report')], { viewport });
        if (language === 'zh') await chooseMenuItem(app, '中文');
        await tasksTab(app);
        const faults = await app.page.evaluate(() => {
          const pane = document.querySelector('.tasks-panel').getBoundingClientRect();
          const bar = document.querySelector('.tasks-panel .panel-toolbar').getBoundingClientRect();
          return [...document.querySelectorAll('.tasks-panel .panel-toolbar button')].flatMap((button) => {
            const box = button.getBoundingClientRect();
            const lines = Math.round(button.scrollHeight / parseFloat(getComputedStyle(button).lineHeight || '0') || 1);
            const faults = [];
            if (box.left < pane.left || box.right > pane.right) faults.push('outside the pane');
            if (box.top < bar.top || box.bottom > bar.bottom) faults.push('outside the toolbar');
            if (button.scrollWidth > button.clientWidth + 1 || box.height > 34 || lines > 1) faults.push('words cut or wrapped');
            return faults.map((fault) => `${button.id}: ${fault}`);
          });
        });
        assert.deepEqual(faults, [], `${language} ${viewport.width}x${viewport.height}`);
        await app.expectClean();
        await app.close();
      }
    }
  });
});

describe('scheduler', () => {
  const NOW = '2026-03-10T10:07:20Z';
  const clockOptions = { timezoneId: 'UTC', clock: NOW };

  it('marks and saves the due tasks before it runs them, and runs them in the task session', async () => {
    const due = task('Due', { cronExpression: '*/5 * * * *', nextRunAt: '2026-03-10T10:05:00.000Z' });
    const later = task('Later', { nextRunAt: '2026-03-10T11:00:00.000Z' });
    const off = task('Off', { enabled: false, nextRunAt: '2026-03-10T09:00:00.000Z' });
    const app = await withTasks([due, later, off], clockOptions);
    await waitCalls(app, 'execute_task_message', 1);
    assert.deepEqual(await taskCalls(app), ['is_task_running', 'get_tasks', 'save_tasks', 'create_task_session', 'execute_task_message']);
    const [{ tasks }] = await app.calls('save_tasks');
    // The page clock runs from 10:07:20, however long the start took.
    assert.match(tasks[0].lastRunAt, /^2026-03-10T10:\d\d:\d\d\.\d{3}Z$/);
    const nextFive = new Date(Math.floor(Date.parse(tasks[0].lastRunAt) / 300_000) * 300_000 + 300_000).toISOString();
    assert.deepEqual(tasks, [{ ...due, lastRunAt: tasks[0].lastRunAt, nextRunAt: nextFive }, later, off]);
    assert.deepEqual(await app.calls('create_task_session'), [{ taskId: 'id-Due', taskName: 'Due' }]);
    assert.deepEqual(await app.calls('execute_task_message'), [{ message: 'Due message' }]);
    assert.deepEqual(await app.calls('send_gui_message'), []);
    await app.expectClean();
    await app.close();
  });

  it('runs a task that fell due many times while closed once, and sends a skill task the skill with its request', async () => {
    const missed = task('Missed', { cronExpression: '0 * * * *', nextRunAt: '2026-03-01T08:00:00.000Z' });
    const skill = task('Skill', { actionType: 'skill', skillName: 'review', skillArgs: '"main.ts"', message: null, nextRunAt: '2026-03-09T00:00:00.000Z' });
    const gone = task('Gone', { actionType: 'skill', skillName: 'deleted', message: null, nextRunAt: '2026-03-09T00:00:00.000Z' });
    const app = await withTasks([missed, skill, gone], clockOptions);
    await waitCalls(app, 'execute_task_message', 2);
    await app.page.clock.fastForward(60_000);
    await app.settle();
    assert.deepEqual(await app.calls('create_task_session'), [{ taskId: 'id-Missed', taskName: 'Missed' }, { taskId: 'id-Skill', taskName: 'Skill' }]);
    assert.deepEqual(await app.calls('execute_task_message'), [{ message: 'Missed message' }, { message: 'Review the change.\n\nUser request: main.ts' }]);
    assert.equal((await stored(app))[0].nextRunAt, '2026-03-10T11:00:00.000Z');
    await tasksTab(app);
    await app.page.waitForSelector('#task-list [role=option]:nth-child(3) [data-result=failed]');
    assert.equal(await app.page.textContent('#task-list [role=option]:nth-child(3) [data-result]'), 'Last result: Failed: Skill “deleted” not found');
    await app.expectClean();
    await app.close();
  });

  it('waits while a task is running, never starts a tick over another, and takes the due task up on a later tick', async () => {
    const app = await withTasks([task('First', { nextRunAt: '2026-03-10T10:00:00.000Z' })], { ...clockOptions, holds: ['execute_task_message'] });
    await waitCalls(app, 'execute_task_message', 1);
    // Our own run is still going: ticks pass without a word to the program.
    await app.page.evaluate(() => window.__store([...window.__stored(), { ...window.__stored()[0], id: 'id-Second', name: 'Second', nextRunAt: '2026-03-10T10:00:00.000Z' }]));
    await app.page.clock.fastForward(30_000);
    await app.settle();
    assert.equal((await app.calls('create_task_session')).length, 1);
    assert.equal((await app.calls('is_task_running')).length, 1);
    // The first run ends; the program still reports a task running.
    await app.answer('is_task_running', true);
    await app.release('execute_task_message');
    await app.settle();
    await app.page.clock.fastForward(30_000);
    await waitCalls(app, 'is_task_running', 2);
    await app.settle();
    assert.equal((await app.calls('save_tasks')).length, 1);
    // A tick whose question is unanswered holds the next ticks back.
    await app.hold('is_task_running');
    await app.answer('is_task_running', false);
    await app.page.clock.fastForward(30_000);
    await waitCalls(app, 'is_task_running', 3);
    await app.page.clock.fastForward(90_000);
    await app.settle();
    assert.equal((await app.calls('is_task_running')).length, 3);
    await app.release('is_task_running', true);
    await waitCalls(app, 'create_task_session', 2);
    assert.deepEqual((await app.calls('create_task_session'))[1], { taskId: 'id-Second', taskName: 'Second' });
    await app.expectClean();
    await app.close();
  });

  it('shows the task events on the row with a notice, and a failed run as its text', async () => {
    const app = await withTasks([task('Nightly report', { id: '8c1d2e3f-4a5b-4c6d-8e7f-901a2b3c4d5e', nextRunAt: '2026-03-10T10:00:00.000Z' })], clockOptions);
    await tasksTab(app);
    const result = '#task-list [role=option] [data-result]';
    await app.emit([['task_started', {}]]);
    await app.page.waitForSelector('.notice >> text=Task “Nightly report” started');
    assert.equal(await app.page.textContent(result), 'Last result: Running');
    await app.emit([['task_completed', {}]]);
    await app.page.waitForSelector('.notice >> text=Task "Nightly report" completed');
    assert.equal(await app.page.textContent(result), 'Last result: Task "Nightly report" completed');
    await app.page.evaluate(() => window.__store(window.__stored().map((t) => ({ ...t, nextRunAt: '2026-03-10T10:00:00.000Z' }))));
    await app.fail('execute_task_message', 'Task execution failed: LLM request failed: 500');
    await app.page.clock.fastForward(30_000);
    await app.page.waitForSelector(`${result}[data-result=failed]`);
    assert.equal(await app.page.textContent(result), 'Last result: Failed: Task execution failed: LLM request failed: 500');
    await app.expectClean();
    await app.close();
  });
});
