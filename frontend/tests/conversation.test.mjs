// The conversation as a run changes it: a stop settles the tool cards still
// under way, an answer the session marks stopped is drawn as the stop drew it, and whatever is added keeps a view that was at its end there,
// while a view scrolled up stays where the reader put it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chooseMenuItem, openReadyApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const started = (options) => openReadyApp(harness(), options);

const row = (type, content, extra = {}) => ({
  id: `r-${Math.random()}`, type, content, timestamp: '2025-03-04T07:06:05+00:00', tool_call_id: null, tool_name: null,
  tool_args: null, tool_result: null, is_error: null, ...extra,
});

const cardStates = (page) =>
  page.$$eval('#messages .tool-card', (all) => all.map((c) => [c.dataset.toolCallId, c.dataset.state, c.querySelector('.tool-state').textContent]));

describe('a stop during tool calls', () => {
  it('shows the cards still under way stopped, and a redraw shows what the session holds', async () => {
    const app = await started();
    await app.send('List, then wait');
    const call = (id, command) => [['tool_call_start', { toolCallId: id, toolName: 'bash' }],
      ['tool_call_end', { toolCallId: id, args: { command }, isError: false }]];
    await app.emit([
      ['message_start', {}], ...call('c1', 'ls'), ...call('c2', 'sleep 60'), ...call('c3', 'pwd'),
      ['tool_call_start', { toolCallId: 'c4', toolName: 'bash' }], ['tool_call_chunk', { toolCallId: 'c4', chunk: '{"comm' }],
      ['message_end', {}],
      ['tool_execution_start', { toolCallId: 'c1', toolName: 'bash', args: { command: 'ls' } }],
      ['tool_result', { toolCallId: 'c1', toolName: 'bash', result: 'a.txt', isError: false }],
      ['tool_execution_start', { toolCallId: 'c2', toolName: 'bash', args: { command: 'sleep 60' } }],
    ]);
    await app.page.keyboard.press('Escape');
    await app.emit([['streaming_stopped', { reason: 'interrupted' }]]);
    assert.deepEqual(await cardStates(app.page), [
      ['c1', 'done', 'done'], ['c2', 'stopped', 'stopped'], ['c3', 'stopped', 'stopped'], ['c4', 'stopped', 'stopped'],
    ]);

    const aborted = (id) => row('tool_result', 'Tool execution was aborted', { tool_call_id: id, tool_name: 'bash', is_error: true });
    await app.answer('get_agent_messages', [
      row('user', 'List, then wait'),
      ...['c1', 'c2', 'c3'].map((id) => row('tool_call', '', { tool_call_id: id, tool_name: 'bash', tool_args: {} })),
      row('tool_result', 'a.txt', { tool_call_id: 'c1', tool_name: 'bash', is_error: false }), aborted('c2'), aborted('c3'),
    ]);
    await chooseMenuItem(app, 'Resume last session');
    await app.page.waitForFunction(() => document.querySelectorAll('#messages .tool-card').length === 3);
    assert.deepEqual(await cardStates(app.page), [['c1', 'done', 'done'], ['c2', 'error', 'failed'], ['c3', 'error', 'failed']]);
    await app.expectClean();
    await app.close();
  });
});

describe('a stopped answer read back from the session', () => {
  it('reads "Stopped by you" under each answer the session marks stopped, as the live stop drew it', async () => {
    const app = await started();
    await app.answer('get_agent_messages', [
      row('user', 'Tell me a long story'), row('assistant', 'Once upon', { stopped: true }),
      row('user', 'and then?'), row('assistant', 'Answer one.', { stopped: false }),
      row('user', 'List, then wait'), row('tool_call', '', { tool_call_id: 'c1', tool_name: 'bash', tool_args: {}, stopped: true }),
      row('tool_result', 'a.txt', { tool_call_id: 'c1', tool_name: 'bash', is_error: false }),
      row('user', 'from an older program'), row('assistant', 'Whole answer.'),
    ]);
    await chooseMenuItem(app, 'Resume last session');
    await app.page.waitForFunction(() => document.querySelectorAll('#messages .message.assistant').length === 4);
    const notes = await app.page.$$eval('#messages .message.assistant',
      (all) => all.map((m) => [...m.querySelectorAll(':scope > .message-note')].map((n) => n.textContent)));
    assert.deepEqual(notes, [['Stopped by you'], [], ['Stopped by you'], []]);
    await app.expectClean();
    await app.close();
  });
});

describe('following the newest text', () => {
  const LONG = Array.from({ length: 40 }, (_, i) => `Paragraph ${i} of a long answer that fills the view.`).join('\n\n');
  const failed = Array.from({ length: 30 }, (_, i) => `line ${i}`).join('\n');
  // Each kind of addition, in the order of a run; `send` types messages
  // while the run goes on, so they wait as chips.
  const steps = [
    { name: 'text', batch: [['message_update', { content: '\n\nMore text.' }]] },
    { name: 'tool card', batch: [['tool_call_start', { toolCallId: 'c1', toolName: 'read' }], ['tool_call_end', { toolCallId: 'c1', args: { path: 'a.md' }, isError: false }]] },
    { name: 'running tool', batch: [['message_end', {}], ['tool_execution_start', { toolCallId: 'c1', toolName: 'read', args: { path: 'a.md' } }]] },
    { name: 'failed result', batch: [['tool_result', { toolCallId: 'c1', toolName: 'read', result: failed, isError: true }]] },
    { name: 'queued chips', send: ['first queued', 'second queued', 'third queued'] },
    { name: 'drained queue', batch: [['queue_process', { source: 'gui', content: 'first queued', queue_remaining: 2 }], ['message_start', {}], ['message_update', { content: LONG }]] },
    { name: 'stop note', batch: [['streaming_stopped', { reason: 'interrupted' }]] },
  ];
  const view = (page) => page.$eval('#messages', (e) => ({ top: e.scrollTop, gap: e.scrollHeight - e.scrollTop - e.clientHeight }));

  for (const scrolled of [false, true]) {
    it(scrolled ? 'a view scrolled up stays where the reader put it' : 'a view at its end stays there after every kind of addition', async () => {
      const app = await started({ viewport: { width: 800, height: 600 } });
      await app.hold('send_gui_message');
      await app.send('Tell me a lot');
      await app.emit([['message_start', {}], ['message_update', { content: LONG }]]);
      await app.page.waitForFunction(() => document.querySelectorAll('#messages .markdown p').length === 40);
      await app.settle();
      for (const step of steps) {
        if (scrolled) {
          await app.page.$eval('#messages', (e) => (e.scrollTop = 300));
          await app.settle();
        }
        const before = await view(app.page);
        if (step.send) for (const text of step.send) await app.send(text);
        else await app.emit(step.batch);
        await app.settle();
        await app.settle();
        const now = await view(app.page);
        if (scrolled) assert.equal(now.top, before.top, step.name);
        else assert.ok(now.gap < 2, `${step.name}: the view is ${now.gap} px above the end`);
      }
      await app.release('send_gui_message', true);
      await app.expectClean();
      await app.close();
    });
  }
});
