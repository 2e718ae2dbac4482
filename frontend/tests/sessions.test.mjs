// Sessions: the redraw from the agent's message rows, the tree dialog with
// navigation, summary and fork, compaction, export, the filtered list, the
// new-session dialog, and the busy guard.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chooseMenuItem, openReadyApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const started = (options) => openReadyApp(harness(), options);

const menu = chooseMenuItem;

const row = (type, content, extra = {}) => ({
  id: `r-${Math.random()}`, type, content, timestamp: '2025-03-04T07:06:05+00:00', tool_call_id: null, tool_name: null,
  tool_args: null, tool_result: null, is_error: null, ...extra,
});
const call = (id, name, args) => row('tool_call', '', { tool_call_id: id, tool_name: name, tool_args: args });
const result = (id, name, content, isError) =>
  row('tool_result', content, { tool_call_id: id, tool_name: name, tool_result: content, is_error: isError });

// What the conversation shows, one line per element.
const shown = (page) =>
  page.$$eval('#messages > *', (all) =>
    all.map((e) => {
      if (e.matches('.message.user')) return `user: ${e.querySelector('.user-text')?.textContent ?? ''}`;
      if (e.matches('details.summary')) return `folded ${e.querySelector('summary').textContent}: ${e.querySelector('.markdown').textContent.trim()}`;
      if (e.matches('.message.assistant')) {
        const text = [...e.querySelectorAll('.assistant-body > .markdown, .assistant-body > details.thinking')].map((m) =>
          m.matches('details') ? `(${m.open ? 'open ' : ''}thinking: ${m.querySelector('.markdown').textContent.trim()})` : m.textContent.trim()).join('|');
        const cards = [...e.querySelectorAll('.tool-card')].map((c) => `${c.querySelector('.tool-name').textContent}#${c.dataset.toolCallId}=${c.dataset.state}`);
        return `assistant: ${text}${cards.length ? ` [${cards.join(', ')}]` : ''}`;
      }
      return e.className;
    }));

describe('redraw from the agent message rows', () => {
  const cases = [
    {
      name: 'thinking and text in one answer, in the order they came',
      rows: [row('user', 'Hi'), row('assistant', '<thinking>\nhmm\n</thinking>\nThe **answer**\n<thinking>\nagain\n</thinking>')],
      expect: ['user: Hi', 'assistant: (thinking: hmm)|The answer|(thinking: again)'],
    },
    {
      name: 'the compaction summary before the messages it kept',
      rows: [row('user', 'kept question'), row('assistant', 'kept answer'), row('user', '[Context Compacted - 900 tokens before]\nEarlier talk'),
        row('user', 'later question')],
      expect: ['folded Compacted context: [Context Compacted - 900 tokens before]\nEarlier talk', 'user: kept question',
        'assistant: kept answer', 'user: later question'],
    },
    {
      name: 'an answer of two tool calls only, with their results',
      rows: [row('user', 'Look'), call('c1', 'read', { path: 'a' }), call('c2', 'bash', { command: 'ls' }),
        result('c1', 'read', 'text', false), result('c2', 'bash', 'No such file', true), row('assistant', 'Done')],
      expect: ['user: Look', 'assistant:  [read#c1=done, bash#c2=error]', 'assistant: Done'],
    },
    {
      name: 'text and two tool calls, the text first',
      rows: [row('assistant', 'Reading both'), call('c1', 'read', {}), call('c2', 'read', {}), result('c1', 'read', 'a', false), result('c2', 'read', 'b', null)],
      expect: ['assistant: Reading both [read#c1=done, read#c2=done]'],
    },
    { name: 'an empty answer', rows: [row('assistant', '')], expect: ['assistant: '] },
    {
      name: 'summaries put in as user messages, system rows and images',
      rows: [row('user', '[Context Compacted - 5000 tokens]\nOld talk'), row('user', '[Branch Summary]\nLeft branch'),
        row('system', 'You are helpful'), row('user', 'See\n[Image]')],
      expect: ['folded Compacted context: [Context Compacted - 5000 tokens]\nOld talk', 'folded Summary of the branch left: [Branch Summary]\nLeft branch',
        'folded System: You are helpful', 'user: See\n[Image]'],
    },
  ];
  it('shows each table of rows as its bubbles and cards', async () => {
    const app = await started();
    for (const { name, rows, expect } of cases) {
      await app.answer('get_agent_messages', rows);
      await menu(app, 'Resume last session');
      await app.page.waitForFunction(() => window.__fake.callsOf('get_agent_messages').length > 0);
      await app.page.evaluate(() => window.__fake.calls.splice(0));
      await app.settle();
      assert.deepEqual(await shown(app.page), expect, name);
    }
    await app.expectClean();
    await app.close();
  });

  it('draws a stored answer as its live reply was drawn', async () => {
    const parts = ['<thinking>', 'Plan **one**.\n\nPlan two.', '</thinking>', 'The **answer**:\n\n- a\n- b', '<thinking>', 'Check `b`.', '</thinking>', 'Done.'];
    const app = await started();
    await app.emit([['message_start', {}], ...parts.map((content) => ['message_update', { content }]), ['message_end', {}], ['agent_ready', {}]]);
    const body = () => app.page.$eval('#messages .message.assistant .assistant-body', (e) => e.innerHTML);
    const live = await body();
    // The program writes each thinking block between lines of its own.
    const stored = 'Plan **one**.\n\nPlan two.|The **answer**:\n\n- a\n- b|Check `b`.|Done.'.split('|')
      .map((text, i) => (i % 2 === 0 ? `<thinking>\n${text}\n</thinking>` : text)).join('\n');
    await app.answer('get_agent_messages', [row('assistant', stored)]);
    await app.page.$eval('#messages .message.assistant', (e) => e.classList.add('live'));
    await menu(app, 'Resume last session');
    await app.page.waitForSelector('#messages .message.assistant.live', { state: 'detached' });
    await app.settle();
    assert.equal(await app.page.locator('#messages .message.assistant').count(), 1);
    assert.equal(await body(), live);
    assert.equal(await app.page.locator('#messages details.thinking:not([open])').count(), 2);
    await app.expectClean();
    await app.close();
  });

  // 150 turns of question, answer calling a tool, call and result. The
  // answers are of several blocks, so they are taller as Markdown than as
  // the text they stand as until rendered.
  const answer = (i) => `## Answer ${i}\n\nThe **${i}th** one.\n\n\`\`\`\ncode ${i}\n\`\`\``;
  const longSession = Array.from({ length: 150 }, (_, i) => [row('user', `q ${i}`), row('assistant', answer(i)),
    call(`c${i}`, 'read', { path: `f${i}` }), result(`c${i}`, 'read', `text ${i}`, false)]).flat();
  const turn = (i) => [`user: q ${i}`, `assistant: Answer ${i}\nThe ${i}th one.\ncode ${i} [read#c${i}=done]`];
  const allRendered = (page) =>
    page.waitForFunction(() => document.querySelectorAll('#messages > .message.user').length === 150 &&
      document.querySelectorAll('#messages .markdown.pending').length === 0);

  it('a long session shows its last turns at once and the older ones above them, the view kept at the end', async () => {
    const app = await started();
    await app.answer('get_agent_messages', longSession);
    await app.page.evaluate(() => {
      // What the view holds in the first frame after the rows arrive.
      window.__firstFrame = new Promise((done) => {
        new MutationObserver((_, observer) => {
          observer.disconnect();
          requestAnimationFrame(() => done(document.querySelectorAll('#messages > .message.user').length));
        }).observe(document.getElementById('messages'), { childList: true });
      });
    });
    await menu(app, 'Resume last session');
    const first = await app.page.evaluate(() => window.__firstFrame);
    assert.ok(first > 0 && first < 150, `${first} turns in the first frame`);
    await allRendered(app.page);
    assert.deepEqual(await shown(app.page), Array.from({ length: 150 }, (_, i) => turn(i)).flat());
    assert.equal(await app.page.locator('#messages h2').count(), 150);
    // A notice that comes makes the view shorter; the view follows its end
    // once the next frame sees the new size.
    await app.page.waitForFunction(() => {
      const e = document.getElementById('messages');
      return e.scrollHeight - e.scrollTop - e.clientHeight < 2;
    }, null, { timeout: 10000 }).catch(() => assert.fail('the view stays above its end'));

    await app.expectClean();
    await app.close();
  });

  it('rendering the older answers later keeps the row at the top of the view in place', async () => {
    const app = await started();
    await app.answer('get_agent_messages', longSession);
    await app.page.evaluate(() => {
      // As soon as the last older rows are in, before any of their answers
      // is rendered, the reader scrolls up to the 21st question.
      window.__scrolled = new Promise((done) => {
        const messages = document.getElementById('messages');
        new MutationObserver((_, observer) => {
          const users = [...messages.querySelectorAll(':scope > .message.user')];
          if (users.length < 150) return;
          observer.disconnect();
          const question = users[20];
          question.scrollIntoView({ block: 'start' });
          const pendingAbove = [...messages.querySelectorAll('.markdown.pending')]
            .filter((e) => e.compareDocumentPosition(question) & Node.DOCUMENT_POSITION_FOLLOWING).length;
          window.__question = question;
          done({ top: question.getBoundingClientRect().top - messages.getBoundingClientRect().top, pendingAbove });
        }).observe(messages, { childList: true });
      });
    });
    await menu(app, 'Resume last session');
    const before = await app.page.evaluate(() => window.__scrolled);
    assert.equal(before.pendingAbove, 20);
    await allRendered(app.page);
    const after = await app.page.evaluate(() =>
      window.__question.getBoundingClientRect().top - document.getElementById('messages').getBoundingClientRect().top);
    assert.ok(Math.abs(after - before.top) < 2, `the question moved from ${before.top} to ${after} px`);

    await app.expectClean();
    await app.close();
  });
});

const TREE = {
  root_id: 'e1',
  current_leaf_id: 'e6',
  nodes: [
    { id: 'e1', parent_id: null, entry_type: 'user', preview: 'Hello', timestamp: '2025-03-04T07:00:00+00:00', children: ['e2'] },
    { id: 'e2', parent_id: 'e1', entry_type: 'assistant', preview: 'Hi there', timestamp: '2025-03-04T07:00:01+00:00', children: ['e5', 'e3'] },
    { id: 'e3', parent_id: 'e2', entry_type: 'user', preview: 'Branch A', timestamp: '2025-03-04T07:01:00+00:00', children: ['e4'] },
    { id: 'e4', parent_id: 'e3', entry_type: 'assistant', preview: 'Answer A', timestamp: '2025-03-04T07:01:01+00:00', children: [] },
    { id: 'e5', parent_id: 'e2', entry_type: 'user', preview: 'Branch B', timestamp: '2025-03-04T07:02:00+00:00', children: ['e6'] },
    { id: 'e6', parent_id: 'e5', entry_type: 'tool_result', preview: 'Tool read result', timestamp: '2025-03-04T07:02:01+00:00', children: [] },
  ],
};

describe('the tree dialog', () => {
  const focused = (page) => page.evaluate(() => document.activeElement.dataset.entryId);
  const open = async (app) => {
    await app.answer('session_get_tree', TREE);
    await menu(app, 'Session tree…');
    await app.page.waitForSelector('[role=tree]');
  };

  it('walks the tree by keys and acts only on the user\'s messages', async () => {
    const app = await started();
    await open(app);
    const { page } = app;
    assert.equal(await focused(page), 'e6');
    assert.equal(await page.isDisabled('button:has-text("Go here")'), true);
    const seen = [];
    const keys = ['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowLeft', 'End', 'ArrowRight', 'ArrowRight', 'End', 'ArrowLeft', 'Home', 'ArrowLeft'];
    for (const key of keys) {
      await page.keyboard.press(key);
      seen.push(await focused(page));
    }
    // Branches in time order (Branch A before Branch B); Left folds an open
    // branch, or moves from an entry to the branch it hangs off; Right
    // unfolds before it moves in.
    assert.deepEqual(seen, ['e5', 'e4', 'e3', 'e2', 'e2', 'e2', 'e2', 'e3', 'e6', 'e2', 'e1', 'e1']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'e3');
    assert.equal(await page.isDisabled('button:has-text("Go here")'), false);
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role=tree]', { state: 'detached' });
    assert.deepEqual(await app.calls('session_navigate_to'), [{ entryId: 'e3' }]);
    await page.waitForFunction(() => window.__fake.callsOf('get_agent_messages').length === 1);
    // The next message, typed at once, goes from the composer whole.
    await page.waitForFunction(() => document.activeElement?.id === 'composer-input');
    await page.keyboard.type('Branch A, asked again');
    await page.keyboard.press('Enter');
    assert.equal((await app.calls('send_gui_message'))[0]?.message, 'Branch A, asked again');
    await app.expectClean();
    await app.close();
  });

  it('shows each preview as the chat shows its entry', async () => {
    // The program's previews: the first 50 characters of the entry's text.
    const cases = [
      ['other', 'Entry', 'Entry', ''],
      ['compaction', 'Compaction', 'Compaction', ''],
      ['user', 'Hello <thinking> is a tag', 'You', 'Hello <thinking> is a tag'],
      ['assistant', '<thinking>The user wants the notes read out. Let m', 'Assistant', '[Thinking] The user wants the notes read out. Let m'],
      ['assistant', '<thinking>Short.</thinking> Here are the notes', 'Assistant', 'Here are the notes'],
      ['tool_result', 'Tool read result: {"content":"Meeting notes\\n- The', 'Tool result', '[read] Meeting notes'],
      ['tool_result', 'Tool bash result: {"content":"\\u00e9t\\u00e9 caf\\u00', 'Tool result', '[bash] été caf'],
      ['tool_result', 'Tool wiki result: "Saved the page"', 'Tool result', '[wiki] Saved the page'],
      // Summaries and answers are Markdown in the chat; the user's own text is not.
      ['user', '[Branch Summary] On **Thursday** the team chose', 'You', '[Branch Summary] On Thursday the team chose'],
      ['user', '[Context Compacted] The _plan_ was `make test`', 'You', '[Context Compacted] The plan was make test'],
      ['assistant', 'The **notes** are in [the wiki](https://w.example/', 'Assistant', 'The notes are in [the wiki](https://w.example/'],
      ['user', 'Keep **these** stars', 'You', 'Keep **these** stars'],
    ];
    const nodes = cases.map(([type, preview], i) => ({
      id: `p${i}`, parent_id: i === 0 ? null : `p${i - 1}`, entry_type: type, preview,
      timestamp: `2025-03-04T07:00:${String(i).padStart(2, '0')}+00:00`, children: i + 1 < cases.length ? [`p${i + 1}`] : [],
    }));
    const app = await started();
    await app.answer('session_get_tree', { root_id: 'p0', current_leaf_id: `p${cases.length - 1}`, nodes });
    await menu(app, 'Session tree…');
    await app.page.waitForSelector('[role=tree]');
    const rows = await app.page.$$eval('.tree-row', (all) => all.map((row) => {
      const preview = row.querySelector('.preview');
      const mark = preview.querySelector('.preview-mark');
      const text = [...preview.childNodes].filter((n) => n !== mark).map((n) => n.textContent).join('');
      return [row.querySelector('.entry-type').textContent, mark ? `[${mark.textContent}] ${text}` : text];
    }));
    assert.deepEqual(rows, cases.map(([, , type, shown]) => [type, shown]));
    await app.expectClean();
    await app.close();
  });

  // Each entry's left edge, level and whether its role, preview and time
  // are in view, with the dialog's own scroll widths.
  const layout = (page) => page.evaluate(() => {
    const body = document.querySelector('[role=dialog] .dialog-body');
    const box = body.getBoundingClientRect();
    const inView = (e) => {
      const r = e.getBoundingClientRect();
      return r.width > 0 && r.left >= box.left && r.right <= box.right;
    };
    return {
      overflow: body.scrollWidth - body.clientWidth,
      rows: [...document.querySelectorAll('[role=treeitem]')].map((item) => {
        const row = item.querySelector(':scope > .tree-row');
        const preview = row.querySelector('.preview');
        return { id: item.dataset.entryId, level: Number(item.getAttribute('aria-level')), left: Math.round(row.getBoundingClientRect().left),
          shown: [row.querySelector('.entry-type'), preview, row.querySelector('.time')].every(inView), previewWidth: preview.getBoundingClientRect().width };
      }),
    };
  });

  it('keeps a linear session at one level, every row in view at 800x600', async () => {
    const nodes = Array.from({ length: 38 }, (_, i) => ({
      id: `n${i}`, parent_id: i === 0 ? null : `n${i - 1}`, entry_type: i % 2 === 0 ? 'user' : 'assistant',
      preview: `Entry ${i}: please look at the parser module again and tell me what changed since the last run`,
      timestamp: `2025-03-04T07:${String(i).padStart(2, '0')}:00+00:00`, children: i === 37 ? [] : [`n${i + 1}`],
    }));
    const app = await started({ viewport: { width: 800, height: 600 } });
    await app.answer('session_get_tree', { root_id: 'n0', current_leaf_id: 'n37', nodes });
    await menu(app, 'Session tree…');
    await app.page.waitForSelector('[role=tree]');
    const { overflow, rows } = await layout(app.page);
    assert.equal(overflow, 0, 'no sideways scrolling');
    assert.equal(rows.length, 38);
    assert.equal(new Set(rows.map((r) => r.left)).size, 1, 'one left edge');
    assert.deepEqual(rows.filter((r) => r.level !== 1 || !r.shown || r.previewWidth < 300).map((r) => r.id), []);
    await app.expectClean();
    await app.close();
  });

  it('indents only the entries of a branch', async () => {
    const app = await started({ viewport: { width: 800, height: 600 } });
    await open(app);
    const { overflow, rows } = await layout(app.page);
    const by = Object.fromEntries(rows.map((r) => [r.id, r]));
    assert.equal(overflow, 0);
    assert.deepEqual(rows.map((r) => [r.id, r.level, r.shown]),
      [['e1', 1, true], ['e2', 1, true], ['e3', 2, true], ['e4', 2, true], ['e5', 2, true], ['e6', 2, true]]);
    assert.equal(by.e2.left, by.e1.left, 'an entry with one answer stays at its level');
    assert.ok(by.e3.left > by.e2.left, 'a branch is indented');
    assert.deepEqual([by.e4.left, by.e5.left, by.e6.left], [by.e3.left, by.e3.left, by.e3.left]);
    await app.expectClean();
    await app.close();
  });

  it('goes back with a summary, and forks at a message', async () => {
    const app = await started();
    await open(app);
    await app.page.click('[data-entry-id="e3"] > .tree-row');
    await app.page.click('button:has-text("Go here with summary")');
    await app.page.waitForSelector('.notice >> text=The branch left was summarised.');
    assert.deepEqual(await app.calls('session_navigate_with_summary'), [{ entryId: 'e3' }]);
    await open(app);
    await app.page.click('[data-entry-id="e5"] > .tree-row');
    await app.page.click('button:has-text("Fork here")');
    await app.page.waitForSelector('.notice >> text=/Forked/');
    assert.deepEqual(await app.calls('session_fork_at'), [{ entryId: 'e5' }]);
    assert.equal((await app.calls('get_agent_messages')).length, 2);
    await app.expectClean();
    await app.close();
  });

  it('shows a refusal as its text and keeps the dialog', async () => {
    const app = await started({ init: () => window.__fake.fail('session_navigate_to', 'Agent is busy') });
    await open(app);
    await app.page.click('[data-entry-id="e1"] > .tree-row');
    await app.page.click('button:has-text("Go here")');
    await app.page.waitForSelector('.notice.error >> text=Agent is busy');
    assert.equal(await app.page.isVisible('[role=tree]'), true);
    assert.equal((await app.calls('get_agent_messages')).length, 0);
    await app.expectClean();
    await app.close();
  });
});

describe('the keys go to the composer after a redraw', () => {
  const list = [{
    id: 's0', name: '2025-03-01_s0', path: '/s/0.jsonl', created: '2025-03-04T07:06:05+00:00',
    modified: '2025-03-04T08:00:00+00:00', message_count: 2, first_message: 'Fix the parser',
  }];
  const fromTree = (label) => async (app) => {
    await app.answer('session_get_tree', TREE);
    await menu(app, 'Session tree…');
    await app.page.waitForSelector('[role=tree]');
    await app.page.click('[data-entry-id="e3"] > .tree-row');
    await app.page.click(`button:text-is("${label}")`);
  };
  const cases = [
    {
      name: 'a session opened from the list',
      act: async (app) => {
        await app.answer('session_list', list);
        await app.page.keyboard.press('Control+k');
        await app.page.waitForSelector('[role=option]');
        await app.page.keyboard.press('Enter');
      },
    },
    { name: 'the last session resumed', act: (app) => menu(app, 'Resume last session') },
    { name: 'the session compacted', act: (app) => menu(app, 'Compact session') },
    { name: 'go here', act: fromTree('Go here') },
    { name: 'go here with summary', act: fromTree('Go here with summary') },
    { name: 'fork here', act: fromTree('Fork here') },
  ];
  for (const { name, act } of cases) {
    it(name, async () => {
      const app = await started();
      await act(app);
      await app.page.waitForFunction(() => window.__fake.callsOf('get_agent_messages').length === 1);
      await app.page.waitForSelector('[role=dialog]', { state: 'detached' });
      await app.page.waitForFunction(() => document.activeElement?.id === 'composer-input', null, { timeout: 2000 });
      await app.page.keyboard.type('next question');
      await app.page.keyboard.press('Enter');
      assert.equal((await app.calls('send_gui_message'))[0]?.message, 'next question', name);
      await app.expectClean();
      await app.close();
    });
  }
});

describe('session actions', () => {
  it('compacts, exports, forks and shows the session info', async () => {
    const app = await started();
    await menu(app, 'Compact session');
    await app.page.waitForSelector('.notice >> text=Compacted: 12 entries removed, 30000 tokens saved (104000 -> 74000)');
    await app.page.waitForFunction(() => window.__fake.callsOf('get_agent_messages').length === 1);
    await menu(app, 'Export session');
    await app.page.waitForSelector('[role=dialog] code.path');
    assert.equal(await app.page.textContent('[role=dialog] code.path'), '/home/user/.dazeruvuv/agent/default/export/session_ab12cd34_2025-03-04_09-00-00.html');
    await app.page.keyboard.press('Escape');
    await menu(app, 'Fork session');
    await app.page.waitForSelector('.notice >> text=/Later messages go to the new session/');
    await menu(app, 'Session info…');
    const facts = await app.page.$$eval('[role=dialog] dd', (all) => all.map((e) => e.textContent));
    assert.equal(facts[0], 'ab12cd34-0000-4000-8000-000000000001');
    assert.equal(facts[3], '/home/user/.dazeruvuv/agent/default/sessions/work/2025-03-04T07-06-05_ab12cd34.jsonl');
    await app.expectClean();
    await app.close();
  });

  // A long compaction outlasts its notice: the status line says it runs
  // until it ends, whatever the status poll reads meanwhile (the chat is idle).
  it('says in the status line that a compaction runs until it ends', async () => {
    const app = await started();
    await app.hold('session_compact');
    await menu(app, 'Compact session');
    await app.page.waitForFunction(() => window.__fake.waiting('session_compact') === 1);
    await app.page.waitForFunction(() => window.__fake.callsOf('get_status').length >= 3);
    assert.equal(await app.page.textContent('#status-operation'), 'Compacting…');
    await app.release('session_compact');
    await app.page.waitForFunction(() => document.querySelector('#status-operation').textContent === 'Idle');
    await app.expectClean();
    await app.close();
  });

  it('says the context grew when a compaction made it larger, else shows the answer as it is', async () => {
    const cases = [
      ['Compacted: 5 entries removed, 0 tokens saved (27 -> 37)', 'Compacted: 5 entries removed, but the context grew (27 → 37 tokens)'],
      ['Compacted: 1 entries removed, 0 tokens saved (27 -> 28)', 'Compacted: 1 entry removed, but the context grew (27 → 28 tokens)'],
      ['Compacted: 12 entries removed, 30000 tokens saved (104000 -> 74000)', 'Compacted: 12 entries removed, 30000 tokens saved (104000 -> 74000)'],
      ['No compaction needed', 'No compaction needed'],
    ];
    for (const [answer, notice] of cases) {
      const app = await started({ init: (text) => window.__fake.answer('session_compact', text), arg: answer });
      await menu(app, 'Compact session');
      await app.page.waitForFunction(() => window.__fake.callsOf('get_agent_messages').length === 1);
      assert.equal(await app.page.locator('.notice span').last().textContent(), notice, answer);
      await app.expectClean();
      await app.close();
    }
  });

  it('filters the session list and opens the picked one by keys', async () => {
    const list = ['Fix the parser', 'Write release notes', 'Parse the logs'].map((first, i) => ({
      id: `s${i}`, name: `2025-03-0${i + 1}_s${i}`, path: `/s/${i}.jsonl`, created: '2025-03-04T07:06:05+00:00',
      modified: '2025-03-04T08:00:00+00:00', message_count: i + 1, first_message: first,
    }));
    const app = await started({ init: (l) => window.__fake.answer('session_list', l), arg: list });
    await app.page.keyboard.press('Control+k');
    await app.page.waitForSelector('[role=option]');
    await app.page.keyboard.type('pars');
    assert.deepEqual(await app.page.$$eval('[role=option] .session-name', (all) => all.map((e) => e.textContent)), ['Fix the parser', 'Parse the logs']);
    const counts = await app.page.$$eval('[role=option] .session-meta', (all) => all.map((e) => e.textContent.split(' · ')[1]));
    assert.deepEqual(counts, ['1 message', '3 messages']);
    await app.page.keyboard.press('ArrowDown');
    await app.page.keyboard.press('Enter');
    await app.page.waitForSelector('[role=dialog]', { state: 'detached' });
    assert.deepEqual(await app.calls('session_load'), [{ path: '/s/2.jsonl' }]);
    await app.page.waitForFunction(() => window.__fake.callsOf('get_agent_messages').length === 1);
    await app.expectClean();
    await app.close();
  });

  it('starts a new session with the chosen tools, skills and memory', async () => {
    const app = await started();
    await menu(app, 'New session with options…');
    await app.page.waitForSelector('[role=dialog] input[value=review]');
    await app.page.uncheck('[role=dialog] input[value=bash]');
    await app.page.uncheck('#load-memory');
    await app.page.click('[role=dialog] button:has-text("Create")');
    await app.page.waitForSelector('[role=dialog]', { state: 'detached' });
    assert.deepEqual(await app.calls('session_new_with_options'), [{
      options: { tools: ['read', 'edit', 'write', 'browser', 'wiki', 'editor', 'code_analyzer'], skills: ['review'], load_memory: false },
    }]);
    await app.expectClean();
    await app.close();
  });

  it('refuses session changes while a reply streams', async () => {
    const app = await started({ init: () => window.__fake.on('send_gui_message', () => new Promise(() => {})) });
    await app.send('Hello');
    await app.emit([['message_start', {}]]);
    await app.page.keyboard.press('Control+n');
    await app.page.waitForSelector('.notice.error >> text=Not while a reply streams.');
    await app.page.click('#menu-button');
    for (const label of ['New session', 'Resume last session', 'Fork session', 'Compact session']) {
      assert.equal(await app.page.getAttribute(`[role=menuitem]:has-text("${label}")`, 'aria-disabled'), 'true', label);
    }
    await app.page.keyboard.press('Escape');
    assert.equal((await app.calls('session_new')).length, 0);
    await app.emit([['message_end', {}], ['agent_ready', {}]]);
    await app.page.keyboard.press('Control+n');
    await app.page.waitForFunction(() => window.__fake.callsOf('session_new').length === 1);
    await app.expectClean();
    await app.close();
  });
});

describe('the menu while a run ends', () => {
  it('gives back the session items once the run ends, while it stays open', async () => {
    const app = await started({ init: () => window.__fake.on('send_gui_message', () => new Promise(() => {})) });
    const { page } = app;
    const labels = ['New session', 'Resume last session', 'Fork session', 'Compact session'];
    const greyed = () => page.evaluate((names) => names.map((name) => [...document.querySelectorAll('[role=menuitem]')]
      .find((item) => item.textContent.startsWith(name))?.getAttribute('aria-disabled') === 'true'), labels);
    await app.send('Hello');
    await app.emit([['message_start', {}]]);
    await page.click('#menu-button');
    assert.deepEqual(await greyed(), [true, true, true, true], 'while the run goes');
    await app.emit([['message_end', {}], ['agent_ready', {}]]);
    await page.waitForFunction(() => document.querySelector('[role=menuitem]').getAttribute('aria-disabled') !== 'true', null, { timeout: 5000 });
    assert.deepEqual(await greyed(), [false, false, false, false], 'after it ended, the menu still open');
    await page.click('[role=menuitem]:has-text("New session")');
    await page.waitForFunction(() => window.__fake.callsOf('session_new').length === 1);
    await app.expectClean();
    await app.close();
  });
});

describe('a session command holding the chat', () => {
  // The program holds the chat for the compaction and queues what comes
  // meanwhile; the queued run begins (and draws) before the command answers.
  const before = [row('user', 'old question'), row('assistant', 'old answer')];
  const summary = row('user', '[Context Compacted] The talk so far, in brief.');
  const arrivals = [
    { name: 'a message sent from the composer', source: 'gui', text: 'sent during the compaction',
      arrive: (app, text) => app.send(text), shownWhileHeld: { chips: ['sent during the compaction'], users: [] } },
    { name: 'a message from Feishu', source: 'feishu', text: 'from Feishu during the compaction',
      arrive: (app, text) => app.emit([['feishu_message', { content: text }]]), shownWhileHeld: { chips: [], users: [] } },
  ];
  it('a message the program ran at once, the hold having just ended, turns from its chip into its bubble', async () => {
    const app = await started({ init: (rows) => window.__fake.answer('get_agent_messages', rows), arg: before });
    await app.page.evaluate(() => window.__fake.hold('get_agent_messages'));
    await menu(app, 'Compact session');
    // The command has answered; the page still reads the rows.
    await app.page.waitForFunction(() => window.__fake.waiting('get_agent_messages') === 1);
    await app.send('sent as the compaction ended');
    await app.page.waitForSelector('.queue .chip');
    await app.emit([['message_start', {}], ['message_update', { content: 'Right away' }]]);
    await app.release('get_agent_messages');
    await app.settle();
    assert.equal(await app.page.locator('.queue .chip').count(), 0);
    const live = await shown(app.page);
    assert.deepEqual(live.slice(-2), ['user: sent as the compaction ended', 'assistant: Right away']);
    assert.equal(await app.page.textContent('#send-button'), 'Stop');
    await app.expectClean();
    await app.close();
  });

  for (const { name, source, text, arrive, shownWhileHeld } of arrivals) {
    it(`${name}: queued, shown once with its answer, and not wiped by the compaction's redraw`, async () => {
      const app = await started({ init: (rows) => window.__fake.answer('get_agent_messages', rows), arg: before });
      await app.page.evaluate(() => window.__fake.hold('session_compact'));
      await menu(app, 'Compact session');
      await app.page.waitForFunction(() => window.__fake.waiting('session_compact') === 1);
      await arrive(app, text);
      await app.settle();
      const whileHeld = () => app.page.evaluate(() => ({
        chips: [...document.querySelectorAll('.queue .chip-text')].map((e) => e.textContent),
        users: [...document.querySelectorAll('#messages .message.user .user-text')].map((e) => e.textContent),
      }));
      assert.deepEqual(await whileHeld(), shownWhileHeld);
      assert.equal(await app.page.textContent('#send-button'), 'Send');
      // The hold ends: the queued run begins before the command's answer.
      await app.emit([
        ['queue_process', { source, content: text, queue_remaining: 0 }],
        ['message_start', {}],
        ['message_update', { content: 'The queued answer' }],
      ]);
      await app.answer('get_agent_messages', [summary, ...before, row('user', text)]);
      await app.release('session_compact');
      await app.page.waitForFunction(() => window.__fake.callsOf('get_agent_messages').length === 1);
      await app.settle();
      const live = await shown(app.page);
      assert.deepEqual(live.filter((line) => line.startsWith('user:') && line.includes(text)), [`user: ${text}`]);
      assert.equal(live.at(-1), 'assistant: The queued answer');
      // Once the run ends, the session is drawn as the program keeps it.
      const stored = [summary, ...before, row('user', text), row('assistant', 'The queued answer, whole.')];
      await app.answer('get_agent_messages', stored);
      await app.emit([['message_update', { content: ', whole.' }], ['message_end', {}], ['agent_ready', {}]]);
      await app.page.waitForFunction(() => window.__fake.callsOf('get_agent_messages').length === 2);
      await app.settle();
      assert.deepEqual(await shown(app.page), [
        'folded Compacted context: [Context Compacted] The talk so far, in brief.',
        'user: old question', 'assistant: old answer', `user: ${text}`, 'assistant: The queued answer, whole.',
      ]);
      await app.expectClean();
      await app.close();
    });
  }
});
