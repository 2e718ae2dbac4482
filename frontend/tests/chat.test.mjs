// The chat: streamed Markdown against a one-shot render, the bridge's real
// event sequences, queue and stop, and bad input.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chooseMenuItem, openReadyApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const started = (options) => openReadyApp(harness(), options);

// Inner HTML of each assistant answer's body, in order.
const userTexts = (app) => app.page.$$eval('#messages .message.user', (all) => all.map((e) => e.textContent));
const chipTexts = (app) => app.page.$$eval('.queue .chip-text', (all) => all.map((e) => e.textContent));
const answers = (page) => page.$$eval('#messages .message.assistant .assistant-body', (all) => all.map((e) => e.innerHTML));

describe('streamed Markdown equals a one-shot render', () => {
  const texts = {
    'mid fence': 'Intro paragraph.\n\n```js\nconst a = 1;\n\nconst b = `x`;\n```\n\nAfter the fence.\n',
    link: 'See [the docs](https://example.com/docs "Docs") and <https://example.org>, or **[bold](https://b.example/)**.\n',
    'reference definition': 'Next [ref][r] here.\n\nMore text.\n\n[r]: https://example.com/r\n\nAfter.',
    'raw HTML block': '<div>\n\n*inside*\n\n</div>\n\nAfter.',
    table: 'Table:\n\n| a | b |\n|---|:-:|\n| 1 | **2** |\n| 3 | 4 |\n\nEnd.',
    lists: '- one\n- two\n\n  continued\n- three\n\n1. a\n2. b\n\n> quote\n> more\n\nDone.',
    'line ends': 'Line one\r\nline two\r\n\r\n# Heading\r\n\r\ntext\r',
    thinking: ['<thinking>', 'I should **check** `x`.\n\n- a\n- b', '</thinking>', 'Answer with a [link](https://a.example/b).'],
  };
  it('for fences, links, tables, lists, line ends and thinking, split at every character', async () => {
    const app = await started();
    for (const [name, text] of Object.entries(texts)) {
      const parts = Array.isArray(text) ? text : [text];
      // One delta per character, a frame after each: every split point is
      // both a delta boundary and a render boundary. Tags stay whole.
      await app.page.evaluate(async (parts) => {
        const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
        window.__fake.emit([['message_start', {}]]);
        for (const part of parts) {
          const pieces = part === '<thinking>' || part === '</thinking>' ? [part] : [...part];
          for (const piece of pieces) {
            window.__fake.emit([['message_update', { content: piece }]]);
            await frame();
          }
        }
      }, parts);
      await app.settle();
      const streamed = (await answers(app.page)).at(-1);
      await app.emit([['message_end', {}], ['message_start', {}], ...parts.map((content) => ['message_update', { content }])]);
      await app.settle();
      assert.equal((await answers(app.page)).at(-1), streamed, `${name}, while streaming`);
      await app.emit([['message_end', {}]]);
      const [first, second] = (await answers(app.page)).slice(-2);
      assert.equal(first, second, `${name}, finished`);
    }
    await app.expectClean();
    await app.close();
  });
});

describe('an answer keeps what its Markdown says', () => {
  it('of list numbers, column alignment, scroll boxes and direction', async () => {
    const app = await started();
    const text = [
      '1. Install', '```sh\napt install tool\n```', '2. Configure', '```ini\nkey = value\n```', '3. Run',
      '| name | size | note |\n|:--|--:|:-:|\n| a | 1 | x |',
      '- عنصر أول\n- عنصر ثان',
      'هذه فقرة باللغة العربية.',
    ].join('\n\n');
    await app.emit([['message_start', {}], ['message_update', { content: text }], ['message_end', {}]]);
    const seen = await app.page.$eval('#messages .message.assistant .markdown', (answer) => ({
      starts: [...answer.querySelectorAll('ol')].map((list) => list.getAttribute('start')),
      align: [...answer.querySelectorAll('th, td')].map((cell) => cell.className),
      boxes: [...answer.querySelectorAll('pre, .table-scroll')].map((box) => [box.tabIndex, box.getAttribute('role'), box.getAttribute('aria-label')]),
      direction: [...answer.querySelectorAll('ol, td, ul, p:last-child')].map((block) => getComputedStyle(block).direction),
    }));
    assert.deepEqual(seen.starts, [null, '2', '3']);
    assert.deepEqual(seen.align, ['align-left', 'align-right', 'align-center', 'align-left', 'align-right', 'align-center']);
    assert.deepEqual(seen.boxes, [[0, 'region', 'Code'], [0, 'region', 'Code'], [0, 'region', 'Table']]);
    assert.deepEqual(seen.direction, ['ltr', 'ltr', 'ltr', 'ltr', 'ltr', 'ltr', 'rtl', 'rtl']);
    await app.expectClean();
    await app.close();
  });
});

describe('the bounds on an answer lie past ordinary answers', () => {
  // [what, text, the selector counted, how many, a text that must show]
  const nested = (depth) => Array.from({ length: depth }, (_, i) => `${'  '.repeat(i)}- level ${i + 1}`).join('\n');
  const CASES = [
    ['16 nested bullet lists', nested(16), 'ul', 16, 'level 16'],
    ['16 nested numbered lists', Array.from({ length: 16 }, (_, i) => `${'   '.repeat(i)}1. level ${i + 1}`).join('\n'), 'ol', 16, 'level 16'],
    ['quotes in lists, 14 levels', Array.from({ length: 7 }, (_, i) => `${'  '.repeat(i)}- > level ${i + 1}`).join('\n'), 'blockquote', 7, 'level 7'],
    ['a list past 16 levels, as text', nested(18), 'ul', 16, 'level 18'],
    ['400 bold words', Array.from({ length: 400 }, (_, i) => `**w${i}**`).join(' '), 'strong', 400, 'w399'],
    ['600 code spans', Array.from({ length: 600 }, (_, i) => `\`name_${i}\``).join(', '), 'code', 600, 'name_599'],
    ['300 links', Array.from({ length: 300 }, (_, i) => `[l${i}](https://example.com/${i})`).join(' '), 'a', 300, 'l299'],
    ['2,000 code spans', Array.from({ length: 2000 }, (_, i) => `\`name_${i}\``).join(', '), 'code', 2000, 'name_1999'],
    ['600 bold words', Array.from({ length: 600 }, (_, i) => `**w${i}**`).join(' '), 'strong', 600, 'w599'],
    ['1,000 links', Array.from({ length: 1000 }, (_, i) => `[l${i}](https://example.com/${i})`).join(' '), 'a', 1000, 'l999'],
    ['a table of 1,000 rows', `| n | name |\n|--:|---|\n${Array.from({ length: 1000 }, (_, i) => `| ${i} | row ${i} |`).join('\n')}`, 'tbody tr', 1000, 'row 999'],
  ];
  it('draws long lists, paragraphs and tables as Markdown', async () => {
    const app = await started();
    for (const [name, text, selector, count, last] of CASES) {
      await app.emit([['message_start', {}], ['message_update', { content: text }], ['message_end', {}]]);
      const seen = await app.page.$eval('#messages > .message.assistant:last-child .markdown', (body, selector) =>
        [body.querySelectorAll(selector).length, body.textContent], selector);
      assert.equal(seen[0], count, name);
      assert.ok(seen[1].includes(last), `${name}: ${last} is shown`);
    }
    await app.expectClean();
    await app.close();
  });
});

describe('event sequences of the bridge', () => {
  it('two turns with two tools, duplicates and a call written as text', async () => {
    const app = await started();
    await app.send('Read two files');
    await app.emit([
      ['message_start', {}],
      ['message_update', { content: 'Reading.' }],
      ['tool_call_start', { toolCallId: 'c1', toolName: 'read' }],
      ['tool_call_chunk', { toolCallId: 'c1', chunk: '{"path":' }],
      ['tool_call_chunk', { toolCallId: '', chunk: '"a.md"}' }],
      ['tool_call_end', { toolCallId: 'c1', args: { path: 'a.md' }, isError: false }],
      ['tool_call_start', { toolCallId: 'c2', toolName: 'bash' }],
      ['tool_call_chunk', { toolCallId: 'c2', chunk: '{"command":"ls"}' }],
      ['tool_call_end', { toolCallId: 'c2', args: { command: 'ls' }, isError: false }],
      ['tool_call_end', { toolCallId: 'c1', args: { path: 'a.md' }, isError: false }],
      ['tool_call_end', { toolCallId: 'c2', args: { command: 'ls' }, isError: false }],
      ['message_end', {}],
      ['tool_execution_start', { toolCallId: 'c1', toolName: 'read', args: { path: 'a.md' } }],
    ]);
    await app.settle();
    assert.equal(await app.page.$eval('[data-tool-call-id="c1"]', (e) => e.dataset.state), 'running');
    await app.emit([
      ['tool_result', { toolCallId: 'c1', toolName: 'read', result: 'text of a', isError: false }],
      ['tool_execution_start', { toolCallId: 'c2', toolName: 'bash', args: { command: 'ls' } }],
      ['tool_result', { toolCallId: 'c2', toolName: 'bash', result: 'Failed to spawn command', isError: true }],
      ['message_start', {}],
      ['message_update', { content: 'Now the second turn.' }],
      ['message_end', {}],
      // A call the model wrote as text is known only when it runs.
      ['tool_execution_start', { toolCallId: 'text-1', toolName: 'read', args: { path: 'b.md' } }],
      ['tool_result', { toolCallId: 'text-1', toolName: 'read', result: { content: 'b' }, isError: false }],
      ['message_start', {}],
      ['message_update', { content: 'Done.' }],
      ['message_end', {}],
      ['agent_ready', {}],
    ]);
    await app.settle();
    const shown = await app.page.evaluate(() => ({
      users: [...document.querySelectorAll('#messages .message.user')].map((e) => e.textContent),
      answers: [...document.querySelectorAll('#messages .message.assistant')].map((e) => ({
        text: e.querySelector('.markdown')?.textContent.trim() ?? '',
        cards: [...e.querySelectorAll('.tool-card')].map((c) => [c.dataset.toolCallId, c.dataset.state, c.querySelector('.tool-subject').textContent]),
      })),
      button: document.querySelector('#send-button').textContent,
    }));
    assert.deepEqual(shown.users, ['Read two files']);
    assert.deepEqual(shown.answers, [
      { text: 'Reading.', cards: [['c1', 'done', 'a.md'], ['c2', 'error', 'ls']] },
      { text: 'Now the second turn.', cards: [['text-1', 'done', 'b.md']] },
      { text: 'Done.', cards: [] },
    ]);
    assert.equal(shown.button, 'Send');
    await app.expectClean();
    await app.close();
  });

  it('shows live arguments, and chunks before any call start join the next call', async () => {
    const app = await started();
    await app.emit([
      ['message_start', {}],
      ['tool_call_chunk', { toolCallId: '', chunk: '{"pa' }],
      ['tool_call_start', { toolCallId: 'c9', toolName: 'write' }],
      ['tool_call_chunk', { toolCallId: 'c9', chunk: 'th":"x' }],
    ]);
    assert.equal(await app.page.$eval('[data-tool-call-id="c9"] .tool-args', (e) => e.textContent), '{"path":"x');
    assert.equal(await app.page.$eval('[data-tool-call-id="c9"]', (e) => e.dataset.state), 'streaming');
    assert.equal(await app.page.locator('.tool-card').count(), 1);
    await app.expectClean();
    await app.close();
  });

  it('stops once, by button or Esc, and marks the reply stopped', async () => {
    for (const how of ['Escape', 'button']) {
      const app = await started();
      await app.send('Tell me a long story');
      await app.emit([['message_start', {}], ['message_update', { content: 'Once upon' }]]);
      if (how === 'Escape') {
        await app.page.keyboard.press('Escape');
        await app.page.keyboard.press('Escape');
      } else {
        await app.page.click('#send-button');
        await app.page.click('#send-button');
      }
      assert.equal((await app.calls('stop_streaming')).length, 1, how);
      await app.emit([['streaming_stopped', { reason: 'interrupted' }]]);
      assert.equal(await app.page.textContent('.message.assistant .message-note'), 'Stopped by you');
      assert.equal(await app.page.textContent('#send-button'), 'Send');
      await app.page.keyboard.press('Escape');
      assert.equal((await app.calls('stop_streaming')).length, 1, 'Esc does nothing once idle');
      await app.expectClean();
      await app.close();
    }
  });

  it('puts back only the queued messages the program names, after what is typed, and says they were not sent', async () => {
    for (const typed of ['', 'typed meanwhile']) {
      const app = await started({ init: () => window.__fake.on('send_gui_message', () => (window.__fake.callsOf('send_gui_message').length === 1 ? new Promise(() => {}) : null)) });
      await app.send('Tell me a long story');
      await app.emit([['message_start', {}], ['message_update', { content: 'Once upon' }]]);
      await app.send('queued one');
      await app.send('queued two');
      await app.send('queued three');
      await app.page.fill('#composer-input', typed);
      await app.page.keyboard.press('Escape');
      assert.equal((await app.calls('stop_streaming')).length, 1);
      // The third reached the program after the stop: it runs next.
      await app.emit([['streaming_stopped', { reason: 'interrupted', unsent: ['queued one', 'queued two'] }]]);
      assert.equal(await app.page.inputValue('#composer-input'), [typed, 'queued one', 'queued two'].filter(Boolean).join('\n'), typed);
      assert.deepEqual(await chipTexts(app), ['queued three']);
      assert.equal(await app.page.textContent('.notice span'), '2 queued messages were not sent: they are back in the message box.');
      await app.emit([['queue_process', { source: 'gui', content: 'queued three', queue_remaining: 0 }], ['message_start', {}]]);
      assert.deepEqual(await userTexts(app), ['Tell me a long story', 'queued three']);
      assert.equal(await app.page.textContent('#send-button'), 'Stop');
      await app.expectClean();
      await app.close();
    }
  });

  // The stop is the program's to end: until it says so, what is sent is the
  // user's next message, shown as sent, run once the stopped run has ended
  // (queued by the program, or at once), and never put back.
  it('shows a message sent after Stop as sent, and runs it once when the stopped run ends', async () => {
    const ends = {
      'queued behind the stopped run': [['streaming_stopped', { reason: 'interrupted', unsent: [] }],
        ['queue_process', { source: 'gui', content: 'after the stop', queue_remaining: 0 }], ['message_start', {}]],
      'the chat free by then': [['streaming_stopped', { reason: 'interrupted', unsent: [] }], ['message_start', {}]],
    };
    for (const [name, end] of Object.entries(ends)) {
      const app = await started({ init: () => window.__fake.on('send_gui_message', () => (window.__fake.callsOf('send_gui_message').length === 1 ? new Promise(() => {}) : null)) });
      await app.send('Tell me a long story');
      await app.emit([['message_start', {}], ['message_update', { content: 'Once upon' }]]);
      await app.hold('stop_streaming');
      await app.page.keyboard.press('Escape');
      assert.equal(await app.page.textContent('#send-button'), 'Send', name);
      await app.send('after the stop');
      await app.settle();
      assert.equal((await app.calls('send_gui_message')).length, 1, 'the stop reaches the program first');
      await app.release('stop_streaming');
      await app.page.waitForFunction(() => window.__fake.callsOf('send_gui_message').length === 2);
      // A piece of the stopped run that was on its way is not drawn.
      await app.emit([['message_update', { content: ' a time' }], ...(name.startsWith('queued') ? [['message_queued', { queue_length: 1 }]] : [])]);
      assert.deepEqual(await userTexts(app), ['Tell me a long story', 'after the stop'], name);
      assert.equal(await app.page.locator('.queue .chip').count(), 0, name);
      await app.emit(end);
      await app.emit([['message_update', { content: 'The next answer.' }], ['message_end', {}], ['agent_ready', {}]]);
      assert.deepEqual(await userTexts(app), ['Tell me a long story', 'after the stop'], name);
      assert.equal(await app.page.inputValue('#composer-input'), '', name);
      assert.equal(await app.page.locator('.notice').count(), 0, name);
      assert.deepEqual(await app.page.$$eval('#messages .message.assistant .markdown', (all) => all.map((e) => e.textContent.trim())),
        ['Once upon', 'The next answer.'], name);
      assert.equal((await app.calls('send_gui_message')).length, 2, name);
      await app.expectClean();
      await app.close();
    }
  });

  // Each answer under its own question: once the first message sent after
  // the Stop runs, the second waits behind it as any queued message does.
  it('draws each answer of two messages sent after Stop under its own question', async () => {
    const ends = {
      'both queued behind the stopped run': [['message_queued', { queue_length: 1 }], ['message_queued', { queue_length: 2 }],
        ['streaming_stopped', { reason: 'interrupted', unsent: [] }],
        ['queue_process', { source: 'gui', content: 'first after', queue_remaining: 1 }], ['message_start', {}]],
      'the first run at once': [['streaming_stopped', { reason: 'interrupted', unsent: [] }], ['message_start', {}],
        ['message_queued', { queue_length: 1 }]],
      'the first run at once, the second queued before it starts': [['streaming_stopped', { reason: 'interrupted', unsent: [] }],
        ['message_queued', { queue_length: 1 }], ['message_start', {}]],
    };
    const rows = (app) => app.page.$$eval('#messages > .message', (all) => all.map((e) => e.textContent.trim()));
    for (const [name, end] of Object.entries(ends)) {
      const app = await started({ init: () => window.__fake.on('send_gui_message', () => (window.__fake.callsOf('send_gui_message').length === 1 ? new Promise(() => {}) : null)) });
      await app.send('Tell me a long story');
      await app.emit([['message_start', {}], ['message_update', { content: 'Once upon' }]]);
      await app.page.keyboard.press('Escape');
      await app.send('first after');
      await app.send('second after');
      await app.page.waitForFunction(() => window.__fake.callsOf('send_gui_message').length === 3);
      await app.emit(end);
      await app.emit([['message_update', { content: 'Answer one.' }], ['message_end', {}]]);
      assert.deepEqual(await rows(app), ['Tell me a long story', 'Once upon\nStopped by you', 'first after', 'Answer one.'], name);
      assert.deepEqual(await chipTexts(app), ['second after'], name);
      await app.emit([['queue_process', { source: 'gui', content: 'second after', queue_remaining: 0 }], ['message_start', {}],
        ['message_update', { content: 'Answer two.' }], ['message_end', {}], ['agent_ready', {}]]);
      assert.deepEqual(await rows(app), ['Tell me a long story', 'Once upon\nStopped by you', 'first after', 'Answer one.', 'second after', 'Answer two.'], name);
      assert.deepEqual(await chipTexts(app), [], name);
      await app.expectClean();
      await app.close();
    }
  });

  it('keeps the queue when the stream ended early: the program runs it', async () => {
    const app = await started({ init: () => window.__fake.on('send_gui_message', () => (window.__fake.callsOf('send_gui_message').length === 1 ? new Promise(() => {}) : null)) });
    await app.send('Hello');
    await app.emit([['message_start', {}], ['message_update', { content: 'Hi' }]]);
    await app.send('queued one');
    await app.emit([['message_queued', { queue_length: 1 }], ['streaming_stopped', { reason: 'stream_ended', unsent: [] }]]);
    assert.equal(await app.page.inputValue('#composer-input'), '');
    assert.deepEqual(await chipTexts(app), ['queued one']);
    assert.equal(await app.page.locator('.notice').count(), 0);
    await app.emit([['queue_process', { source: 'gui', content: 'queued one', queue_remaining: 0 }], ['message_start', {}]]);
    assert.deepEqual(await userTexts(app), ['Hello', 'queued one']);
    assert.deepEqual(await chipTexts(app), []);
    await app.expectClean();
    await app.close();
  });

  // A model that takes images, and a first message whose run never ends, so
  // what is sent next waits behind it.
  const startedWithImages = async () => {
    const app = await started({
      init: () => {
        const config = structuredClone(window.__fake.shapes.answers.get_models_config);
        config.providers.openai.models[0].vision = true;
        window.__fake.answer('get_models_config', config);
        window.__fake.on('send_gui_message', () => (window.__fake.callsOf('send_gui_message').length === 1 ? new Promise(() => {}) : null));
      },
    });
    await app.page.waitForFunction(() => document.querySelector('#model-select option')?.textContent === 'GPT-4o');
    return app;
  };
  const pasteImage = (app, name) => app.page.evaluate((n) => {
    const files = new DataTransfer();
    files.items.add(new File([new Uint8Array(10).fill(1)], n, { type: 'image/png' }));
    document.querySelector('#composer-input').dispatchEvent(new ClipboardEvent('paste', { clipboardData: files, bubbles: true, cancelable: true }));
  }, name);

  it('puts the images of the messages a stop dropped back with their texts, in order', async () => {
    const app = await startedWithImages();
    await app.send('Tell me a long story');
    await app.emit([['message_start', {}]]);
    await pasteImage(app, 'first.png');
    await app.send('with an image');
    await pasteImage(app, 'second.png');
    await app.send('');
    assert.equal(await app.page.locator('.attachments .thumb').count(), 0);
    // The program names only messages it was handed: each image is read first.
    await app.page.waitForFunction(() => window.__fake.callsOf('send_gui_message').length === 3);
    await app.page.keyboard.press('Escape');
    await app.emit([['streaming_stopped', { reason: 'interrupted', unsent: ['with an image', ''] }]]);
    assert.equal(await app.page.inputValue('#composer-input'), 'with an image');
    assert.deepEqual(await app.page.$$eval('.attachments .thumb img', (all) => all.map((e) => e.alt)), ['first.png', 'second.png']);
    assert.equal(await app.page.textContent('.notice span'), '2 queued messages were not sent: they are back in the message box.');
    await app.expectClean();
    await app.close();
  });

  it('shows the images of a queued message on its chip and in its bubble when it runs', async () => {
    const app = await startedWithImages();
    await app.send('Tell me a long story');
    await app.emit([['message_start', {}]]);
    await pasteImage(app, 'cat.png');
    await app.send('What is in it?');
    await app.page.waitForFunction(() => window.__fake.callsOf('send_gui_message').length === 2);
    const [{ images }] = (await app.calls('send_gui_message')).slice(1);
    assert.equal(images.length, 1, 'the image goes with the queued message');
    await app.emit([['message_queued', { queue_length: 1 }]]);
    assert.equal(await app.page.locator('.queue .chip img[src^="blob:"]').count(), 1);
    await app.emit([['message_end', {}], ['queue_process', { source: 'gui', content: 'What is in it?', queue_remaining: 0 }], ['message_start', {}]]);
    assert.equal(await app.page.locator('.queue .chip').count(), 0);
    assert.equal(await app.page.locator('#messages .message.user').last().locator('img[src^="blob:"]').count(), 1);
    await app.expectClean();
    await app.close();
  });

  it('marks the stopped turn, not the answer before it, when Stop comes before its first piece', async () => {
    const app = await started({ init: () => window.__fake.on('send_gui_message', () => (window.__fake.callsOf('send_gui_message').length === 2 ? new Promise(() => {}) : null)) });
    await app.send('First question');
    await app.emit([['message_start', {}], ['message_update', { content: 'First answer.' }], ['message_end', {}], ['agent_ready', {}]]);
    await app.send('Second question');
    await app.page.keyboard.press('Escape');
    await app.emit([['streaming_stopped', { reason: 'interrupted', unsent: [] }]]);
    assert.equal(await app.page.locator('.message.assistant .message-note').count(), 0, 'the finished answer is not marked');
    assert.deepEqual(await app.page.$$eval('#messages > *', (all) => all.map((e) => e.textContent.trim()).slice(-2)),
      ['Second question', 'Stopped by you']);
    await app.expectClean();
    await app.close();
  });

  // Against a model that never answers the stop's end may take a while:
  // from the press on, the button offers Send and the status says Stopped.
  it('agrees in the button and the status from the moment Stop is pressed', async () => {
    const app = await started({
      init: () => {
        const status = structuredClone(window.__fake.shapes.answers.get_status);
        const sent = (cmd) => window.__fake.callsOf(cmd).length > 0;
        window.__fake.on('get_status', () => {
          if (sent('stop_streaming')) return { ...status, is_streaming: false, status: 'Stopped', current_operation: 'Idle', debug_info: 'Interrupted by user' };
          return sent('send_gui_message') ? { ...status, is_streaming: true, status: 'Active', current_operation: 'Streaming' } : status;
        });
        window.__fake.on('send_gui_message', () => new Promise(() => {}));
      },
    });
    await app.send('Are you there?');
    await app.page.waitForFunction(() => document.querySelector('#status-state').textContent === 'Active');
    await app.page.click('#send-button');
    assert.equal(await app.page.textContent('#send-button'), 'Send');
    await app.page.waitForFunction(() => document.querySelector('#status-state').textContent === 'Stopped');
    assert.equal(await app.page.textContent('#send-button'), 'Send');
    await app.expectClean();
    await app.close();
  });

  it('marks a reply that ended early', async () => {
    const app = await started();
    await app.send('Hello');
    await app.emit([['message_start', {}], ['message_update', { content: 'Hi' }], ['streaming_stopped', { reason: 'stream_ended' }]]);
    assert.equal(await app.page.textContent('.message.assistant .message-note'), 'The reply ended early');
    await app.expectClean();
    await app.close();
  });

  it('queues ten messages as chips, refuses the eleventh, then runs them in order', async () => {
    const app = await started();
    await app.page.evaluate(() => {
      let calls = 0;
      window.__fake.on('send_gui_message', () => {
        calls += 1;
        if (calls === 1) return new Promise((done) => (window.__endRun = done));
        if (calls > 11) throw 'Message queue is full, please try again later';
        return null;
      });
    });
    await app.send('first');
    await app.emit([['message_start', {}], ['message_update', { content: 'Working' }]]);
    for (let i = 1; i <= 10; i++) {
      await app.send(`queued ${i}`);
      await app.emit([['message_queued', { queue_length: i }]]);
    }
    await app.send('one too many');
    await app.page.waitForSelector('.notice.error');
    assert.equal(await app.page.textContent('.notice.error span'), 'Message queue is full, please try again later');
    assert.equal(await app.page.inputValue('#composer-input'), 'one too many');
    const chips = () => app.page.$$eval('.queue .chip-text', (all) => all.map((e) => e.textContent));
    assert.deepEqual(await chips(), Array.from({ length: 10 }, (_, i) => `queued ${i + 1}`));
    await app.emit([['message_end', {}]]);
    await app.page.evaluate(() => window.__endRun(null));
    for (let i = 1; i <= 10; i++) {
      await app.emit([
        ['queue_process', { source: 'gui', content: `queued ${i}`, queue_remaining: 10 - i }],
        ['message_start', {}],
        ['message_update', { content: `answer ${i}` }],
        ['message_end', {}],
      ]);
      assert.equal((await chips()).length, 10 - i);
    }
    await app.emit([['queue_process', { source: 'feishu', content: 'from the messenger', queue_remaining: 0 }], ['agent_ready', {}]]);
    const users = await app.page.$$eval('.message.user', (all) => all.map((e) => [e.classList.contains('feishu'), e.querySelector('.user-text').textContent]));
    assert.deepEqual(users, [[false, 'first'], ...Array.from({ length: 10 }, (_, i) => [false, `queued ${i + 1}`]), [true, 'from the messenger']]);
    assert.equal((await app.calls('send_gui_message')).length, 12);
    await app.expectClean();
    await app.close();
  });

  it('keeps the history at an automatic compaction and shows its figures', async () => {
    const app = await started();
    await app.send('Hello');
    await app.emit([['message_start', {}], ['message_update', { content: 'Hi' }], ['message_end', {}],
      ['auto_compaction', { entries_removed: 12, tokens_saved: 30000, tokens_before: 104000, tokens_after: 74000 }], ['agent_ready', {}]]);
    assert.equal(await app.page.locator('.message').count(), 2);
    assert.equal(await app.page.textContent('.divider'), 'Context compacted: 12 entries removed, 30000 tokens saved (104000 → 74000)');
    await app.expectClean();
    await app.close();
  });

  it('says the context grew at an automatic compaction that made it larger', async () => {
    const app = await started();
    await app.emit([['auto_compaction', { entries_removed: 5, tokens_saved: 0, tokens_before: 27, tokens_after: 37 }]]);
    assert.equal(await app.page.textContent('.divider'), 'Context compacted: 5 entries removed, but the context grew (27 → 37 tokens)');
    await app.expectClean();
    await app.close();
  });

  it('shows memory_saved in the interface language for three seconds', async () => {
    const app = await started({ init: () => window.__fake.answer('get_ui_language', 'en') });
    await app.emit([['memory_saved', { message: '记忆已保存' }]]);
    assert.equal(await app.page.textContent('.notice span'), 'Memory saved');
    await app.page.waitForSelector('.notice', { state: 'detached', timeout: 4000 });
    await app.expectClean();
    await app.close();
  });
});

describe('a rejected send', () => {
  // What the page shows of its one message once the call has settled.
  const shownSend = (page) => page.evaluate(() => ({
    bubble: [...document.querySelectorAll('#messages .message.user')].map((e) => [e.classList.contains('failed'), e.querySelector('.message-note')?.textContent ?? '']),
    answers: [...document.querySelectorAll('#messages .message.assistant')].map((e) => [e.classList.contains('failed'), e.querySelector('.markdown')?.textContent.trim() ?? '', [...e.querySelectorAll('.message-note')].map((n) => n.textContent)]),
    composer: document.querySelector('#composer-input').value,
  }));

  it('puts a message the program refused before any run back, marked not sent', async () => {
    const refusals = [
      'Agent not initialized',
      'Message queue is full, please try again later',
      'invalid args `images` for command `send_gui_message`: invalid type: string "x", expected a sequence',
      'command send_gui_message missing required key message',
    ];
    for (const reason of refusals) {
      const app = await started({ init: (text) => window.__fake.fail('send_gui_message', text), arg: reason });
      await app.send('Hello there');
      await app.page.waitForSelector('.message.user.failed');
      assert.deepEqual(await shownSend(app.page), { bubble: [[true, `Not sent: ${reason}`]], answers: [], composer: 'Hello there' }, reason);
      assert.equal(await app.page.textContent('#send-button'), 'Send', reason);
      await app.expectClean();
      await app.close();
    }
  });

  it('holds a message back while no model is chosen', async () => {
    const app = await started({
      init: () => window.__fake.answer('get_status', { ...window.__fake.shapes.answers.get_status, provider: null, model: null, api_type: null }),
    });
    await app.send('Hello there');
    await app.page.waitForSelector('.message.user.failed');
    assert.deepEqual(await shownSend(app.page), {
      bubble: [[true, 'Not sent: Choose a model in the status line first']], answers: [], composer: 'Hello there',
    });
    assert.equal((await app.calls('send_gui_message')).length, 0);
    await app.expectClean();
    await app.close();
  });

  it("shows a failed run's error once, as that message's answer, and leaves the composer empty", async () => {
    const error = 'LLM request failed: HTTP 401: invalid api key';
    const cases = [
      { name: 'an empty answer drawn', events: [['message_start', {}], ['message_end', {}]],
        answers: [[true, '', [`The reply failed: ${error}`]]] },
      { name: 'no answer drawn', events: [], answers: [[true, '', [`The reply failed: ${error}`]]] },
      { name: 'the error already drawn', events: [['message_start', {}], ['message_update', { content: `[Error] ${error}` }], ['message_end', {}]],
        answers: [[true, `[Error] ${error}`, []]] },
      { name: 'the next queued run already begun',
        events: [['message_start', {}], ['message_update', { content: 'Partly' }], ['message_end', {}],
          ['queue_process', { source: 'feishu', content: 'next one', queue_remaining: 0 }], ['message_start', {}], ['message_update', { content: 'Streaming' }]],
        answers: [[true, 'Partly', [`The reply failed: ${error}`]], [false, 'Streaming', []]] },
    ];
    for (const c of cases) {
      const app = await started({ init: () => window.__fake.on('send_gui_message', () => new Promise((_, fail) => (window.__failRun = fail))) });
      await app.send('Hello there');
      await app.emit(c.events);
      await app.settle();
      await app.page.evaluate((text) => window.__failRun(text), error);
      await app.page.waitForFunction(() => document.querySelector('#messages .message.assistant.failed'));
      const shown = await shownSend(app.page);
      assert.deepEqual(shown.bubble[0], [false, ''], c.name);
      assert.deepEqual(shown.answers, c.answers, c.name);
      assert.equal(shown.composer, '', c.name);
      assert.equal(await app.page.locator('.notice.error').count(), 0, c.name);
      await app.expectClean();
      await app.close();
    }
  });
});

describe('a failed reply', () => {
  it('says the reason once, the service\'s own message where its body holds one', async () => {
    const cases = [
      ['LLM request failed: LLM request failed: API request failed: OpenAI-compatible API error: {"error":{"message":"Invalid API key","type":"invalid_request_error","code":"invalid_api_key"}}', 'Invalid API key'],
      ['LLM request failed: API request failed: DeepSeek API error: {"message":"Insufficient Balance"}', 'Insufficient Balance'],
      ['LLM request failed: LLM request failed: API request failed: Qwen API error: <html>Bad gateway</html>', 'LLM request failed: API request failed: Qwen API error: <html>Bad gateway</html>'],
      ['LLM request failed: HTTP 401: invalid api key', 'LLM request failed: HTTP 401: invalid api key'],
    ];
    for (const [error, reason] of cases) {
      const app = await started({ init: (text) => window.__fake.fail('send_gui_message', text), arg: error });
      await app.send('Hello there');
      await app.page.waitForSelector('#messages .message.assistant.failed');
      assert.equal(await app.page.textContent('#messages .message.assistant .message-note'), `The reply failed: ${reason}`, error);
      await app.expectClean();
      await app.close();
    }
  });

  it('follows a language switch in its notes, as a refused message does', async () => {
    const app = await started({ init: () => window.__fake.on('send_gui_message', (args) => {
      throw args.message === 'refused' ? 'Agent not initialized' : 'LLM request failed: HTTP 401: invalid api key';
    }) });
    await app.send('fails');
    await app.page.waitForSelector('#messages .message.assistant.failed');
    await app.emit([['agent_ready', {}]]);
    await app.send('refused');
    await app.page.waitForSelector('#messages .message.user.failed');
    await app.page.fill('#composer-input', '');
    const notes = () => app.page.$$eval('#messages .message-note', (all) => all.map((e) => e.textContent));
    await chooseMenuItem(app, '中文');
    await app.page.waitForFunction(() => document.documentElement.lang === 'zh' || document.querySelector('#send-button')?.textContent === '发送');
    assert.deepEqual(await notes(), ['回复失败：LLM request failed: HTTP 401: invalid api key', '未发送：Agent not initialized']);
    await chooseMenuItem(app, 'English');
    await app.page.waitForFunction(() => document.querySelector('#send-button')?.textContent === 'Send');
    assert.deepEqual(await notes(), ['The reply failed: LLM request failed: HTTP 401: invalid api key', 'Not sent: Agent not initialized']);
    await app.expectClean();
    await app.close();
  });
});

describe('bad input', () => {
  it('sends no blank message', async () => {
    const app = await started();
    for (const text of ['', '   ', '\n\n']) await app.send(text);
    assert.equal((await app.calls('send_gui_message')).length, 0);
    assert.equal(await app.page.locator('.message').count(), 0);
    await app.expectClean();
    await app.close();
  });

  it('takes images only of the four types, up to 20 MB, for a model with vision', async () => {
    const cases = [
      { name: 'png', type: 'image/png', size: 100, vision: true, accepted: true },
      { name: 'webp', type: 'image/webp', size: 100, vision: true, accepted: true },
      { name: 'svg', type: 'image/svg+xml', size: 100, vision: true, error: 'Images must be PNG, JPEG, GIF or WebP: svg' },
      { name: 'big', type: 'image/jpeg', size: 20 * 1024 * 1024 + 1, vision: true, error: 'Images must be at most 20 MB: big' },
      { name: 'novision', type: 'image/gif', size: 100, vision: false, error: 'The current model does not accept images.' },
    ];
    for (const c of cases) {
      const app = await started({
        init: (vision) => {
          const config = structuredClone(window.__fake.shapes.answers.get_models_config);
          config.providers.openai.models[0].vision = vision;
          window.__fake.answer('get_models_config', config);
        },
        arg: c.vision,
      });
      await app.page.waitForFunction(() => document.querySelector('#model-select option')?.textContent === 'GPT-4o');
      await app.page.evaluate(({ name, type, size }) => {
        const files = new DataTransfer();
        files.items.add(new File([new Uint8Array(size).fill(1)], name, { type }));
        const paste = new ClipboardEvent('paste', { clipboardData: files, bubbles: true, cancelable: true });
        document.querySelector('#composer-input').dispatchEvent(paste);
      }, c);
      if (c.accepted) {
        assert.equal(await app.page.locator('.attachments .thumb').count(), 1, c.name);
        await app.send('look');
        await app.page.waitForFunction(() => window.__fake.callsOf('send_gui_message').length === 1);
        const [call] = await app.calls('send_gui_message');
        assert.equal(call.images.length, 1);
        assert.equal(call.images[0].mime_type, c.type);
        assert.equal(Buffer.from(call.images[0].data, 'base64').length, c.size);
      } else {
        assert.equal(await app.page.textContent('.notice.error span'), c.error);
        assert.equal(await app.page.locator('.attachments .thumb').count(), 0, c.name);
      }
      await app.expectClean();
      await app.close();
    }
  });
});
