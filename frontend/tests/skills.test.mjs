// The skills tab: the list with sources and flags, the details (instructions
// through the sanitizer, the rest as text), Run with and without a request,
// the auto-inject refusal, and New skill: the folder-name rule, the file's
// skeleton byte for byte, the refusal of a name without usable letters, the
// failed call, and the new file opened in the editor.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const skill = (name, extra = {}) => ({
  name, description: `About ${name}`, filePath: `/home/user/project/.dazeruvuv/skills/${name}/SKILL.md`, source: 'project',
  content: `# ${name}\n\nDo the thing.`, autoInject: false, readWhen: [], disableModelInvocation: false, ...extra,
});

const SKILLS = [
  skill('review', { source: 'user', readWhen: ['a change is ready'], disableModelInvocation: true }),
  skill('always', { autoInject: true }),
  skill('hostile', { content: '<img src=x onerror="window.__owned=1"> [x](javascript:alert(1))\n\n**bold**' }),
];

async function skillsTab(options = {}) {
  const app = await openApp(harness(), {
    init: (skills) => window.__fake.answer('get_skills', skills),
    arg: SKILLS,
    ...options,
  });
  await app.ready();
  await app.page.click('#tab-skills');
  await app.page.waitForSelector('#skill-list [role=option]');
  return app;
}

const pick = (app, name) => app.page.click(`#skill-list [role=option]:has(.row-title:text-is("${name}"))`);

describe('skill list and details', () => {
  it('shows each skill with its source and flags, and the selected one as text beside its rendered instructions', async () => {
    const app = await skillsTab();
    const rows = await app.page.$$eval('#skill-list [role=option]', (all) => all.map((r) => [r.querySelector('.row-title').textContent, [...r.querySelectorAll('.badge')].map((b) => b.textContent)]));
    assert.deepEqual(rows, [
      ['review', ['User', 'The model may not call it']],
      ['always', ['Project', 'Always in the system prompt']],
      ['hostile', ['Project']],
    ]);
    assert.equal(await app.page.textContent('.skill-details h2'), 'review');
    assert.equal(await app.page.textContent('.skill-details code.path'), SKILLS[0].filePath);
    assert.equal(await app.page.textContent('.skill-details .facts ul'), 'a change is ready');
    assert.equal(await app.page.textContent('.skill-content h1'), 'review');

    await pick(app, 'hostile');
    await app.settle();
    assert.equal(await app.page.evaluate(() => window.__owned), undefined);
    assert.equal(await app.page.$$eval('.skill-content img[onerror], .skill-content a[href^="javascript"]', (e) => e.length), 0);
    assert.equal(await app.page.textContent('.skill-content strong'), 'bold');
    await app.expectClean();
    await app.close();
  });

  it('shows a failed listing with its text', async () => {
    const app = await openApp(harness(), { init: () => window.__fake.fail('get_skills', 'Skill manager not initialized') });
    await app.ready();
    await app.page.click('#tab-skills');
    await app.page.waitForSelector('.skills-panel .panel-state.error');
    assert.match(await app.page.textContent('.skills-panel .panel-state'), /Skill manager not initialized/);
    await app.expectClean();
    await app.close();
  });
});

describe('running a skill by hand', () => {
  it('sends the request, or null without one, and keeps a request whose run failed', async () => {
    const app = await skillsTab();
    await app.page.fill('#skill-request', 'look at main.ts');
    await app.page.click('#skill-run');
    await app.page.waitForFunction(() => window.__fake.callsOf('execute_skill').length === 1);
    await app.settle();
    assert.equal(await app.page.inputValue('#skill-request'), '');
    await app.page.click('#skill-run');
    await app.page.waitForFunction(() => window.__fake.callsOf('execute_skill').length === 2);

    await app.fail('execute_skill', 'Message queue is full, please try again later');
    await app.page.fill('#skill-request', 'again');
    await app.page.click('#skill-run');
    await app.page.waitForSelector('.skill-run .field-error:not([hidden])');
    assert.equal(await app.page.textContent('.skill-run .field-error'), 'The skill could not run: Message queue is full, please try again later');
    assert.equal(await app.page.inputValue('#skill-request'), 'again');
    assert.deepEqual(await app.calls('execute_skill'), [
      { skillName: 'review', args: 'look at main.ts' },
      { skillName: 'review', args: null },
      { skillName: 'review', args: 'again' },
    ]);
    await app.expectClean();
    await app.close();
  });

  it('refuses an auto-inject skill before anything is sent', async () => {
    const app = await skillsTab();
    await pick(app, 'always');
    assert.equal(await app.page.isDisabled('#skill-run'), true);
    assert.equal(await app.page.isDisabled('#skill-request'), true);
    assert.equal(await app.page.textContent('.skill-run .field-error'), 'This skill is always in the system prompt, so it is not run by hand.');
    await app.page.focus('#skill-list');
    await app.page.keyboard.press('Enter');
    assert.deepEqual(await app.calls('execute_skill'), []);
    await app.expectClean();
    await app.close();
  });
});

const TEMPLATE = (name) =>
  `---\nname: ${name}\ndescription: A description of what this skill does\ndisable-model-invocation: false\n---\n\n# ${name}\n\nWrite your skill instructions here.\n\n## Example Usage\n\nShow examples of how to use this skill.\n`;

describe('new skill', () => {
  const named = [
    ['My Skill', 'my-skill'],
    ['  Daily   report\tv2 ', 'daily-report-v2'],
    ['C++ & Rust: tips!', 'c--rust-tips'],
    ['代码 审查 Review', '--review'],
    ['Ünïcode_Name', 'ncodename'],
    ['$& $1 $$', '-1-'],
  ];
  it('names the folder from the name and writes the skeleton with the name in it', async () => {
    const app = await skillsTab();
    for (const [index, [typed]] of named.entries()) {
      await app.page.click('#tab-skills');
      await app.page.click('#skill-new');
      await app.page.fill('#skill-name', typed);
      if (index === 1) await app.page.selectOption('#skill-location', 'user');
      await app.page.press('#skill-name', 'Enter');
      await app.page.waitForFunction((n) => window.__fake.callsOf('create_skill').length === n, index + 1);
      await app.page.waitForSelector('[role=dialog]', { state: 'detached' });
    }
    const calls = await app.calls('create_skill');
    assert.deepEqual(calls.map((c) => c.fileName), named.map(([, fileName]) => fileName));
    assert.deepEqual(calls.map((c) => c.location), ['project', 'user', 'project', 'project', 'project', 'project']);
    assert.deepEqual(calls.map((c) => c.name), named.map(([typed]) => typed.trim()));
    for (const call of calls) assert.equal(call.template, TEMPLATE(call.name));
    await app.expectClean();
    await app.close();
  });

  it('opens the written file in the editor and lists the skills again', async () => {
    const app = await skillsTab();
    const path = '/home/user/project/.dazeruvuv/skills/notes/SKILL.md';
    await app.answer('create_skill', path);
    const before = (await app.calls('get_skills')).length;
    await app.page.click('#skill-new');
    await app.page.fill('#skill-name', 'Notes');
    await app.page.click('[role=dialog] button[type=submit]');
    await app.page.waitForSelector('#panel-editor:not([hidden]) .cm-content');
    assert.equal(await app.page.getAttribute('#panel-editor [role=tab][aria-selected=true]', 'title'), path);
    // What the editor holds is what it saves: the skeleton byte for byte,
    // however many of its lines the editor has drawn so far.
    await app.page.click('#editor-save');
    await app.page.waitForFunction(() => window.__fake.callsOf('save_file').length === 1);
    assert.deepEqual(await app.calls('save_file'), [{ path, content: TEMPLATE('Notes') }]);
    assert.ok((await app.calls('get_skills')).length > before);
    await app.expectClean();
    await app.close();
  });

  it('refuses an empty name and one without a usable letter, and keeps the name when the call fails', async () => {
    const app = await skillsTab();
    await app.page.click('#skill-new');
    await app.page.press('#skill-name', 'Enter');
    assert.equal(await app.page.textContent('.field-error:not([hidden])'), 'Give the skill a name.');
    await app.page.fill('#skill-name', '代码审查');
    await app.page.press('#skill-name', 'Enter');
    assert.match(await app.page.textContent('.field-error:not([hidden])'), /^Use letters a to z or digits in the name/);
    assert.equal(await app.page.getAttribute('#skill-name', 'aria-invalid'), 'true');
    assert.deepEqual(await app.calls('create_skill'), []);

    await app.fail('create_skill', 'A skill already exists at /p/.dazeruvuv/skills/review/SKILL.md');
    await app.page.fill('#skill-name', 'Review');
    await app.page.keyboard.press('Control+s');
    await app.page.waitForSelector('[role=dialog] .form-error:not([hidden])');
    assert.equal(await app.page.textContent('[role=dialog] .form-error'), 'The skill could not be created: A skill already exists at /p/.dazeruvuv/skills/review/SKILL.md');
    assert.equal(await app.page.inputValue('#skill-name'), 'Review');
    await app.expectClean();
    await app.close();
  });
});
