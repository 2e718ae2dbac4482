// The editor tab on the fake program: the agent's events follow the tab
// rules (an open of a modified tab offers the new text instead of dropping
// either), Open, Save, Ctrl+S and Save As with their failures, the question
// before a modified tab closes, and languages fetched only when needed.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

async function editor(options = {}) {
  const app = await openApp(harness(), { ...options, init: options.init ?? (() => localStorage.setItem('vorl_layout', JSON.stringify({ split: 0.5, tab: 'editor', collapsed: false }))) });
  await app.ready();
  return app;
}

const file = (path, content) => ({ path, name: path.split('/').pop(), content, language: path.endsWith('.py') ? 'python' : 'markdown', isDirty: false });

// What the tab strip and the editor show.
function shown(page) {
  return page.evaluate(() => {
    const tabs = [...document.querySelectorAll('.editor-tab')];
    const active = tabs.find((tab) => tab.getAttribute('aria-selected') === 'true');
    return {
      tabs: tabs.map((tab) => tab.dataset.path.split('/').pop() + (tab.querySelector('.editor-modified') ? '*' : '')),
      active: active?.dataset.path.split('/').pop() ?? null,
      text: document.querySelector('.cm-content')?.innerText.replace(/\n$/, '') ?? null,
      offer: !document.querySelector('.editor-bar:not(.error)').hidden,
      workTab: document.querySelector('#work-tabs [aria-selected=true]').id,
    };
  });
}

async function typeAtEnd(page, text) {
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

describe('editor events', () => {
  // [step, then: tabs (* modified), active, text]
  const steps = [
    ['open a.py', ['open', file('/p/a.py', 'A1')], ['a.py'], 'a.py', 'A1'],
    ['open b.md', ['open', file('/p/b.md', 'B1')], ['a.py', 'b.md'], 'b.md', 'B1'],
    ['open a.py again, clean: the new text', ['open', file('/p/a.py', 'A2')], ['a.py', 'b.md'], 'a.py', 'A2'],
    ['edit a.py', ['type', '!'], ['a.py*', 'b.md'], 'a.py', 'A2!'],
    ['open a.py again, modified: offered', ['open', file('/p/a.py', 'A3')], ['a.py*', 'b.md'], 'a.py', 'A2!', true],
    ['reload from disk', ['click', '#editor-reload'], ['a.py', 'b.md'], 'a.py', 'A3'],
    ['edit again', ['type', '?'], ['a.py*', 'b.md'], 'a.py', 'A3?'],
    ['offered once more', ['open', file('/p/a.py', 'A4')], ['a.py*', 'b.md'], 'a.py', 'A3?', true],
    ['keep mine', ['click', '#editor-keep'], ['a.py*', 'b.md'], 'a.py', 'A3?'],
    ['open c.md', ['open', file('/p/c.md', 'C1')], ['a.py*', 'b.md', 'c.md'], 'c.md', 'C1'],
    ['close b.md (not active)', ['close', '/p/b.md'], ['a.py*', 'c.md'], 'c.md', 'C1'],
    ['close an unknown path', ['close', '/p/none.md'], ['a.py*', 'c.md'], 'c.md', 'C1'],
    ['close the active tab', ['close', null], ['a.py*'], 'a.py', 'A3?'],
    ['open b.md again', ['open', file('/p/b.md', 'B2')], ['a.py*', 'b.md'], 'b.md', 'B2'],
    ['activate a.py, close it by path: the last tab becomes active', ['tab', 'a.py'], ['a.py*', 'b.md'], 'a.py', 'A3?'],
  ];
  it('follow the tab rules', async () => {
    const app = await editor();
    const { page } = app;
    for (const [name, [kind, value], tabs, active, text, offer = false] of steps) {
      if (kind === 'open') await app.emit([['editor_state_changed', { action: 'open', file: value }]]);
      if (kind === 'close') await app.emit([['editor_state_changed', { action: 'close', path: value }]]);
      if (kind === 'type') await typeAtEnd(page, value);
      if (kind === 'click') await page.click(value);
      if (kind === 'tab') await page.click(`.editor-tab[data-path$="${value}"]`);
      await app.settle();
      const got = await shown(page);
      assert.deepEqual({ tabs: got.tabs, active: got.active, text: got.text, offer: got.offer }, { tabs, active, text, offer }, name);
    }
    // A modified tab the agent closes asks first.
    await app.emit([['editor_state_changed', { action: 'close', path: '/p/a.py' }]]);
    await page.waitForSelector('[role=dialog]');
    await page.click('[role=dialog] button:text-is("Discard changes")');
    assert.deepEqual((await shown(page)).tabs, ['b.md']);
    await app.expectClean();
    await app.close();
  });

  it('come forward for open, list and get_current', async () => {
    const app = await editor({ init: () => localStorage.setItem('vorl_layout', JSON.stringify({ split: 0.5, tab: 'terminal', collapsed: true })) });
    const { page } = app;
    await app.emit([['editor_state_changed', { action: 'open', file: file('/p/a.py', 'A1') }]]);
    await page.waitForSelector('.cm-content');
    assert.equal((await shown(page)).workTab, 'tab-editor', 'the collapsed pane opens on the editor');
    for (const action of ['list', 'get_current']) {
      await page.click('#tab-terminal');
      await app.emit([['editor_state_changed', { action }]]);
      assert.equal((await shown(page)).workTab, 'tab-editor', action);
    }
    await app.expectClean();
    await app.close();
  });
});

describe('files changed on disk', () => {
  // What the bar over the editor says, and its state.
  const bar = (page) => page.evaluate(() => {
    const element = document.querySelector('.editor-bar:not(.error)');
    return element.hidden ? null : [element.dataset.state, element.querySelector('span').textContent];
  });
  const disk = (path, content) => ['editor_file_changed', { path, content, deleted: false }];
  const gone = (path) => ['editor_file_changed', { path, content: '', deleted: true }];

  it('a clean tab takes the new text and says so, a modified one offers it, a deleted file is said', async () => {
    const app = await editor();
    const { page } = app;
    await app.emit([['editor_state_changed', { action: 'open', file: file('/p/a.py', 'A1') }]]);
    await app.emit([['editor_state_changed', { action: 'open', file: file('/p/b.py', 'B1') }]]);
    await app.settle();
    assert.deepEqual(await app.calls('editor_watch'), [{ path: '/p/a.py', content: 'A1' }, { path: '/p/b.py', content: 'B1' }]);
    // [step, then: tabs, active, text, bar]
    const steps = [
      ['the active clean tab changes on disk', ['emit', disk('/p/b.py', 'B2')], ['a.py', 'b.py'], 'b.py', 'B2', ['reloaded', 'b.py changed on disk; the tab shows the new text.']],
      ['the note is dismissed', ['click', '#editor-note-dismiss'], ['a.py', 'b.py'], 'b.py', 'B2', null],
      ['another tab changes behind the active one', ['emit', disk('/p/a.py', 'A2')], ['a.py', 'b.py'], 'b.py', 'B2', null],
      ['shown, it has the new text', ['tab', 'a.py'], ['a.py', 'b.py'], 'a.py', 'A2', ['reloaded', 'a.py changed on disk; the tab shows the new text.']],
      ['edited', ['type', '!'], ['a.py*', 'b.py'], 'a.py', 'A2!', ['reloaded', 'a.py changed on disk; the tab shows the new text.']],
      ['a modified tab changes on disk: offered', ['emit', disk('/p/a.py', 'A3')], ['a.py*', 'b.py'], 'a.py', 'A2!', ['offered', 'a.py has a newer text on disk.']],
      ['the same text told again changes nothing', ['emit', disk('/p/a.py', 'A3')], ['a.py*', 'b.py'], 'a.py', 'A2!', ['offered', 'a.py has a newer text on disk.']],
      ['loaded', ['click', '#editor-reload'], ['a.py', 'b.py'], 'a.py', 'A3', null],
      ['a text the tab already has is no change', ['emit', disk('/p/a.py', 'A3')], ['a.py', 'b.py'], 'a.py', 'A3', null],
      ['deleted', ['emit', gone('/p/a.py')], ['a.py', 'b.py'], 'a.py', 'A3', ['deleted', 'a.py was deleted on disk.']],
      ['back as it was', ['emit', disk('/p/a.py', 'A3')], ['a.py', 'b.py'], 'a.py', 'A3', null],
      ['an unknown path', ['emit', disk('/p/none.py', 'N')], ['a.py', 'b.py'], 'a.py', 'A3', null],
      ['deleted again, then closed from the bar', ['emit', gone('/p/a.py')], ['a.py', 'b.py'], 'a.py', 'A3', ['deleted', 'a.py was deleted on disk.']],
      ['closed', ['click', '#editor-close-deleted'], ['b.py'], 'b.py', 'B2', null],
    ];
    for (const [name, [kind, value], tabs, active, text, note] of steps) {
      if (kind === 'emit') await app.emit([value]);
      if (kind === 'type') await typeAtEnd(page, value);
      if (kind === 'click') await page.click(value);
      if (kind === 'tab') await page.click(`.editor-tab[data-path$="${value}"]`);
      await app.settle();
      const got = await shown(page);
      assert.deepEqual({ tabs: got.tabs, active: got.active, text: got.text, note: await bar(page) }, { tabs, active, text, note }, name);
    }
    const watches = await app.calls('editor_watch');
    assert.deepEqual(watches.slice(2), [
      { path: '/p/b.py', content: 'B2' }, { path: '/p/a.py', content: 'A2' }, { path: '/p/a.py', content: 'A3' },
    ], 'each text taken from disk is told back');
    assert.deepEqual(await app.calls('editor_unwatch'), [{ path: '/p/a.py' }]);
    await app.expectClean();
    await app.close();
  });

  it('asks before a save writes over a change on disk, and writes only when the user says so', async () => {
    const app = await editor();
    const { page } = app;
    const changed = 'Failed to save file: the file changed on disk since the editor read it';
    const deleted = 'Failed to save file: the file was deleted on disk';
    await app.emit([['editor_state_changed', { action: 'open', file: file('/p/a.py', 'A1') }]]);
    const question = async (choice) => {
      await page.waitForSelector('[role=dialog]');
      const text = await page.textContent('[role=dialog] p');
      await page.click(`[role=dialog] button:text-is("${choice}")`);
      await page.waitForSelector('[role=dialog]', { state: 'detached' });
      await app.settle();
      return text;
    };
    const saves = async () => [...(await app.calls('save_file')).map((c) => ['save', c.content]), ...(await app.calls('overwrite_file')).map((c) => ['over', c.content])];
    const overQuestion = 'a.py changed on disk after the editor read it. Save your text over it?';
    const againQuestion = 'a.py was deleted on disk. Save it again?';
    // Each case types one more '+' and presses Ctrl+S. [name, what happens
    // first, save_file's refusal, the question and the choice, the writes
    // it adds (save_file, overwrite_file), modified after]
    const cases = [
      ['a change offered, Cancel', [disk('/p/a.py', 'A2')], null, [overQuestion, 'Cancel'], [], true],
      ['still offered, Save over it', [], null, [overQuestion, 'Save over it'], [['over', 'A1++']], false],
      ['kept: saved without a question', [disk('/p/a.py', 'A3'), 'keep'], null, null, [['save', 'A1+++']], false],
      ['the program refuses a change not yet told, Cancel', [], changed, [overQuestion, 'Cancel'], [['save', 'A1++++']], true],
      ['refused again, Save over it', [], changed, [overQuestion, 'Save over it'], [['save', 'A1+++++'], ['over', 'A1+++++']], false],
      ['deleted, Save', [gone('/p/a.py')], null, [againQuestion, 'Save'], [['over', 'A1++++++']], false],
      ['deleted before it was told, Cancel', [], deleted, [againQuestion, 'Cancel'], [['save', 'A1+++++++']], true],
    ];
    const writes = [];
    for (const [name, first, refusal, asked, adds, modified] of cases) {
      await typeAtEnd(page, '+');
      for (const step of first) {
        if (step === 'keep') await page.click('#editor-keep');
        else await app.emit([step]);
      }
      if (refusal) await app.fail('save_file', refusal);
      else await app.answer('save_file', null);
      writes.push(...adds);
      await page.keyboard.press('Control+s');
      if (asked) assert.equal(await question(asked[1]), asked[0], name);
      else await page.waitForFunction((n) => window.__fake.callsOf('save_file').length + window.__fake.callsOf('overwrite_file').length === n, writes.length);
      await app.settle();
      assert.deepEqual((await saves()).sort(), [...writes].sort(), name);
      assert.equal((await shown(page)).tabs[0] === 'a.py*', modified, name);
    }
    assert.equal(await page.isHidden('.editor-bar.error'), true, 'a refusal the user answered is no error');
    await app.expectClean();
    await app.close();
  });
});

describe('editor files', () => {
  it('opens with the dialog; a cancel changes nothing, a refusal shows its text', async () => {
    const app = await editor();
    const { page } = app;
    await page.click('#editor-open');
    await page.waitForSelector('.editor-tab');
    assert.deepEqual(await shown(page).then((s) => [s.tabs, s.text]), [['notes.md'], '# Notes\n']);
    await app.answer('open_file_dialog', null);
    await page.click('#editor-open');
    await app.settle();
    assert.deepEqual((await shown(page)).tabs, ['notes.md']);
    await app.fail('open_file_dialog', 'Failed to read file: the file is larger than 10 MiB');
    await page.click('#editor-open');
    await page.waitForSelector('.editor-bar.error:not([hidden])');
    assert.match(await page.textContent('.editor-bar.error'), /Failed to read file: the file is larger than 10 MiB/);
    await app.expectClean();
    await app.close();
  });

  it('saves with Save and Ctrl+S, keeps a refused save modified, and saves elsewhere with Save As', async () => {
    const app = await editor();
    const { page } = app;
    await app.emit([['editor_state_changed', { action: 'open', file: file('/p/a.py', 'x = 1') }]]);
    await typeAtEnd(page, '\ny = 2');
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => window.__fake.callsOf('save_file').length === 1);
    assert.deepEqual(await app.calls('save_file'), [{ path: '/p/a.py', content: 'x = 1\ny = 2' }]);
    await app.settle();
    assert.deepEqual((await shown(page)).tabs, ['a.py'], 'the mark clears');

    await typeAtEnd(page, '\nz = 3');
    await app.fail('save_file', 'Failed to save file: /p/a.py is outside the allowed folders');
    await page.click('#editor-save');
    await page.waitForSelector('.editor-bar.error:not([hidden])');
    assert.match(await page.textContent('.editor-bar.error'), /Failed to save file: \/p\/a.py is outside the allowed folders/);
    assert.deepEqual((await shown(page)).tabs, ['a.py*'], 'still modified');

    await app.answer('save_file_dialog', null);
    await page.click('.editor-bar.error >> text=Save As…');
    await app.settle();
    assert.equal((await app.calls('save_file')).length, 2, 'a cancelled dialog saves nothing');
    assert.deepEqual(await app.calls('save_file_dialog'), [{ defaultName: 'a.py', content: 'x = 1\ny = 2\nz = 3' }]);

    await app.answer('save_file_dialog', '/home/user/b.rs');
    await app.answer('save_file', null);
    await page.click('#editor-save-as');
    await page.waitForFunction(() => window.__fake.callsOf('save_file').length === 3);
    assert.deepEqual((await app.calls('save_file'))[2], { path: '/home/user/b.rs', content: 'x = 1\ny = 2\nz = 3' });
    await app.settle();
    const after = await shown(page);
    assert.deepEqual([after.tabs, after.active], [['b.rs'], 'b.rs']);
    assert.equal(await page.isHidden('.editor-bar.error'), true);
    await page.waitForFunction(() => performance.getEntriesByType('resource').some((r) => r.name.endsWith('/lang-rust.js')));
    await app.expectClean();
    await app.close();
  });

  it('asks before a modified tab closes: cancel keeps it, save saves it, discard drops it', async () => {
    const app = await editor();
    const { page } = app;
    for (const name of ['a.py', 'b.py', 'c.py']) {
      await app.emit([['editor_state_changed', { action: 'open', file: file(`/p/${name}`, name) }]]);
      await typeAtEnd(page, '+');
    }
    const close = async (name, choice) => {
      await page.click(`.editor-tab[data-path$="${name}"] .editor-tab-close`);
      await page.waitForSelector('[role=dialog]');
      assert.match(await page.textContent('[role=dialog]'), new RegExp(`${name.replace('.', '\\.')} has changes that are not saved`));
      await page.click(`[role=dialog] button:text-is("${choice}")`);
      await page.waitForSelector('[role=dialog]', { state: 'detached' });
      await app.settle();
    };
    await close('c.py', 'Cancel');
    assert.deepEqual((await shown(page)).tabs, ['a.py*', 'b.py*', 'c.py*']);
    await close('b.py', 'Save');
    assert.deepEqual(await app.calls('save_file'), [{ path: '/p/b.py', content: 'b.py+' }]);
    assert.deepEqual((await shown(page)).tabs, ['a.py*', 'c.py*']);
    await close('a.py', 'Discard changes');
    assert.deepEqual((await shown(page)).tabs, ['c.py*']);
    // A clean tab closes without a question.
    await app.emit([['editor_state_changed', { action: 'open', file: file('/p/d.md', 'd') }]]);
    await page.click('.editor-tab[data-path$="d.md"] .editor-tab-close');
    await app.settle();
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    assert.deepEqual((await shown(page)).tabs, ['c.py*']);
    await app.expectClean();
    await app.close();
  });

  it('fetches a language from the app the first time a file of it is shown, and nothing for plain text', async () => {
    const app = await editor();
    const { page } = app;
    const languageRequests = [];
    page.on('request', (request) => {
      const name = new URL(request.url()).pathname;
      if (/\/assets\/(lang|grammar)-/.test(name)) languageRequests.push(name);
    });
    const before = await page.evaluate(() => performance.getEntriesByType('resource').map((r) => r.name).filter((n) => /\/(lang|grammar)-/.test(n)));
    assert.deepEqual(before, [], 'no language at start');
    await app.emit([['editor_state_changed', { action: 'open', file: { ...file('/p/notes.txt', 'plain'), language: 'plaintext' } }]]);
    await app.emit([['editor_state_changed', { action: 'open', file: { ...file('/p/x.weird', 'odd'), language: 'brainfuck' } }]]);
    await app.settle();
    assert.deepEqual(languageRequests, []);
    await app.emit([['editor_state_changed', { action: 'open', file: file('/p/a.py', 'def f():\n    return 1') }]]);
    await page.waitForSelector('.cm-content .ͼ1, .cm-content span[class]');
    await app.emit([['editor_state_changed', { action: 'open', file: file('/p/b.py', 'import os') }]]);
    await app.settle();
    assert.deepEqual(languageRequests.sort(), ['/assets/grammar-python.js', '/assets/lang-python.js']);
    const keyword = await page.evaluate(() => [...document.querySelectorAll('.cm-content span')].find((s) => s.textContent === 'import'));
    assert.ok(keyword !== undefined, 'the python file is coloured');
    await app.expectClean();
    await app.close();
  });
});
