// A page loaded again while the program goes on (its web process ended and
// the window reloaded it): it draws the session the agent holds, shows a
// run still going as going, and once the run ends draws its answer whole
// and offers Send again, whether the end comes as an event or only in the
// status poll (it came while no page listened), or a run began while it
// loaded; and it keeps the draft, the queued messages and the unsaved
// editor tabs of the page before.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openReadyApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const row = (id, type, content) => ({
  id, type, content, timestamp: '2025-03-04T07:06:05+00:00', tool_call_id: null, tool_name: null, tool_args: null,
  tool_result: null, is_error: null,
});
const question = row('r1', 'user', 'What is held?');
const answer = row('r2', 'assistant', 'The answer, whole.');

// Installed before the page's scripts on every load: the program's
// state lives in the page's session storage, as it outlives the page.
function program() {
  const state = JSON.parse(sessionStorage.getItem('fake_program') ?? '{"rows":[],"streaming":false}');
  // The page's start waits there, for a run to begin meanwhile.
  if (state.holdStart) window.__fake.hold('get_current_identity');
  const status = structuredClone(window.__fake.shapes.answers.get_status);
  window.__fake.on('get_agent_messages', () => JSON.parse(sessionStorage.getItem('fake_program')).rows);
  window.__fake.on('get_status', () => ({ ...status, is_streaming: JSON.parse(sessionStorage.getItem('fake_program')).streaming }));
  sessionStorage.setItem('fake_program', JSON.stringify(state));
}

const setProgram = (app, state) => app.page.evaluate((s) => sessionStorage.setItem('fake_program', JSON.stringify(s)), state);
const button = (app) => app.page.textContent('#send-button');
const assistantTexts = (app) => app.page.$$eval('#messages .message.assistant', (all) => all.map((e) => e.textContent.trim()));

describe('a page loaded again during a run', () => {
  const ends = {
    'agent_ready arrives': async (app) => app.emit([['agent_ready', { message: 'Ready for input' }]]),
    'only the status tells': async () => undefined,
  };
  for (const [name, end] of Object.entries(ends)) {
    it(`shows the run going, then its answer once ${name}`, async () => {
      const app = await openReadyApp(harness(), { init: program });
      assert.equal((await app.calls('get_agent_messages')).length, 0, 'the first page asks for no session');
      await setProgram(app, { rows: [question], streaming: true });
      await app.page.reload();
      await app.ready();
      await app.page.waitForFunction(() => document.querySelector('#send-button').textContent === 'Stop');
      assert.deepEqual(await app.page.$$eval('#messages .message.user', (all) => all.map((e) => e.textContent)), ['What is held?']);

      await setProgram(app, { rows: [question, answer], streaming: false });
      await end(app);
      await app.page.waitForFunction(() => document.querySelector('#send-button').textContent === 'Send');
      await app.page.waitForFunction(() => document.querySelector('#messages .message.assistant')?.textContent.includes('whole'));
      assert.deepEqual(await assistantTexts(app), ['The answer, whole.']);
      assert.equal(await button(app), 'Send');
      await app.expectClean();
      await app.close();
    });
  }

  it('draws the session when the run had ended meanwhile, and starts no run of its own', async () => {
    const app = await openReadyApp(harness(), { init: program });
    await setProgram(app, { rows: [question, answer], streaming: false });
    await app.page.reload();
    await app.ready();
    await app.page.waitForFunction(() => document.querySelectorAll('#messages .message').length === 2);
    assert.deepEqual(await assistantTexts(app), ['The answer, whole.']);
    assert.equal(await button(app), 'Send');
    await app.expectClean();
    await app.close();
  });

  it('draws the whole session when a turn begins while it loads, and the answer once the turn ends', async () => {
    const app = await openReadyApp(harness(), { init: program });
    const asked = row('r3', 'user', 'A new turn');
    await setProgram(app, { rows: [question, answer], streaming: false, holdStart: true });
    await app.page.reload();
    await app.page.waitForFunction(() => window.__fake.waiting('get_current_identity') === 1);
    await setProgram(app, { rows: [question, answer, asked], streaming: true });
    await app.emit([['message_start', {}], ['message_update', { content: 'The new answer' }]]);
    await app.release('get_current_identity');
    await app.ready();
    await app.page.waitForFunction(() => document.querySelectorAll('#messages .message.user').length === 2);
    assert.deepEqual(await app.page.$$eval('#messages .message.user', (all) => all.map((e) => e.textContent)), ['What is held?', 'A new turn']);
    assert.equal(await button(app), 'Stop');

    await setProgram(app, { rows: [question, answer, asked, row('r4', 'assistant', 'The new answer, whole.')], streaming: false });
    await app.emit([['message_update', { content: ', whole.' }], ['message_end', {}], ['agent_ready', { message: 'Ready for input' }]]);
    await app.page.waitForFunction(() => document.querySelectorAll('#messages .message.assistant').length === 2);
    assert.deepEqual(await assistantTexts(app), ['The answer, whole.', 'The new answer, whole.']);
    assert.equal(await button(app), 'Send');
    await app.expectClean();
    await app.close();
  });
});

describe('what a page loaded again keeps of the page before', () => {
  const kept = (app, key, value) => app.page.waitForFunction(([k, v]) => sessionStorage.getItem(k) === v, [key, JSON.stringify(value)]);
  const editorFile = { path: '/p/notes.md', name: 'notes.md', content: 'On disk', language: 'markdown', isDirty: false };
  const shown = (app) => app.page.evaluate(() => ({
    draft: document.querySelector('#composer-input').value,
    chips: [...document.querySelectorAll('.queue .chip-text')].map((e) => e.textContent),
    tabs: [...document.querySelectorAll('.editor-tab')].map((e) => e.dataset.path + (e.querySelector('.editor-modified') ? '*' : '')),
    text: document.querySelector('.cm-content')?.innerText.replace(/\n$/, '') ?? null,
  }));

  for (const going of [true, false]) {
    it(`keeps the draft and the unsaved editor tab, and the queued chips ${going ? 'while the run goes on' : 'only while a run goes on'}`, async () => {
      const app = await openReadyApp(harness(), { init: program });
      await app.hold('send_gui_message');
      await app.send('Tell me a long story');
      await app.emit([['message_start', {}], ['message_update', { content: 'Once' }]]);
      await app.send('queued one');
      await app.emit([['message_queued', { queue_length: 1 }], ['editor_state_changed', { action: 'open', file: editorFile }]]);
      await app.page.waitForSelector('.cm-content');
      await app.page.click('.cm-content');
      await app.page.keyboard.press('Control+End');
      await app.page.keyboard.type(', edited');
      await app.page.fill('#composer-input', 'a draft\nof two lines');
      await kept(app, 'vorl_draft', 'a draft\nof two lines');
      await kept(app, 'vorl_queued', ['queued one']);
      await app.page.waitForFunction(() => sessionStorage.getItem('vorl_editor_unsaved')?.includes('On disk, edited'));

      await setProgram(app, { rows: [row('r1', 'user', 'Tell me a long story')], streaming: going });
      await app.page.reload();
      await app.ready();
      await app.page.waitForSelector('.cm-content');
      await app.page.waitForFunction(() => document.querySelectorAll('#messages .message.user').length === 1);
      assert.deepEqual(await shown(app), {
        draft: 'a draft\nof two lines',
        chips: going ? ['queued one'] : [],
        tabs: ['/p/notes.md*'],
        text: 'On disk, edited',
      });
      if (going) {
        // Its run comes in its turn, as the program still holds it.
        await app.emit([['queue_process', { source: 'gui', content: 'queued one', queue_remaining: 0 }]]);
        assert.deepEqual((await shown(app)).chips, []);
        assert.deepEqual(await app.page.$$eval('#messages .message.user', (all) => all.map((e) => e.textContent)), ['Tell me a long story', 'queued one']);
      }
      await app.expectClean();
      await app.close();
    });
  }
});
