// A page loaded again while the program goes on (its web process ended and
// the window reloaded it): it draws the session the agent holds, shows a
// run still going as going, and once the run ends draws its answer whole
// and offers Send again, whether the end comes as an event or only in the
// status poll (it came while no page listened).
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
});
