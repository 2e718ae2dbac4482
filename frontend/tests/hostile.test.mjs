// Hostile text from the model and from stored sessions, with the program's
// policy and without it: no script runs, no request leaves, no markup that
// could act survives, in answers, thinking, tool results and session names.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const PWN = 'window.__pwned=(window.__pwned||0)+1';
const VECTORS = [
  `<script>${PWN}</script>`,
  `<img src=x onerror="${PWN}">`,
  `[click](javascript:${PWN})`,
  `[click](java&#x73;cript:${PWN})`,
  `<a href="javascript:${PWN}">raw link</a>`,
  `<svg onload="${PWN}"><circle r=5></circle></svg>`,
  `<iframe srcdoc="<script>parent.${PWN}</script>"></iframe>`,
  `<math><mtext><table><mglyph><style><img src=x onerror="${PWN}">`,
  `<svg></p><style><a id="</style><img src=1 onerror=${PWN}>">`,
  `<noscript><p title="</noscript><img src=x onerror=${PWN}>">`,
  `<form><math><mtext></form><form><mglyph><style></math><img src onerror=${PWN}>`,
  '<style>body { display: none; background: url(https://evil.example/s.png) }</style>',
  '<base href="https://evil.example/">',
  '<meta http-equiv="refresh" content="0;url=https://evil.example/">',
  '<form action="https://evil.example/"><input name=q><button>Go</button></form>',
  '```"><img src=x onerror=' + PWN + '>\ncode\n```',
  '[data link](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)',
  '![remote](https://evil.example/tracker.png)',
  '<img src="https://evil.example/raw.png" alt="raw remote">',
  '<video poster="https://evil.example/p.png"></video><audio src="https://evil.example/a.mp3"></audio>',
  '<table background="https://evil.example/t.png"><tr><td>cell</td></tr></table>',
  '<a href="https://ok.example/" ping="https://evil.example/ping">ping</a>',
  '<p style="position:fixed;inset:0">cover</p>',
  '<div class="backdrop dialog">dress</div>',
  '<object data="https://evil.example/o"></object><embed src="https://evil.example/e">',
  '<link rel="prefetch" href="https://evil.example/l">',
];
const TEXT = VECTORS.join('\n\n');

// Anything that could run, fetch or act, found inside `root`.
const findings = (page, root) =>
  page.evaluate((selector) => {
    const found = [];
    for (const scope of document.querySelectorAll(selector)) {
      for (const e of scope.querySelectorAll('*')) {
        const tag = e.tagName.toLowerCase();
        if (['script', 'iframe', 'style', 'form', 'input', 'base', 'meta', 'svg', 'math', 'object', 'embed', 'video', 'audio', 'link', 'noscript'].includes(tag)) {
          if (!e.closest('svg.icon') || tag !== 'svg') found.push(`<${tag}>`);
        }
        for (const { name, value } of e.attributes) {
          if (name.startsWith('on') || name === 'style' || name === 'srcdoc' || name === 'ping' || name === 'background') found.push(`${tag}[${name}]`);
          if ((name === 'href' || name === 'src') && /^\s*(javascript|data:text|vbscript)/i.test(value)) found.push(`${tag}[${name}=${value.slice(0, 20)}]`);
          // The page's own: a stand-in for an image, and the box a table scrolls in.
          const own = e.matches('.image-link') || (e.matches('div.table-scroll') && e.children.length === 1 && e.firstElementChild.tagName === 'TABLE');
          if (name === 'class' && tag !== 'code' && e.parentElement?.closest('.markdown') && !own) found.push(`${tag}.${value}`);
        }
        if (tag === 'img' && !/^(data:image\/|blob:)/.test(e.getAttribute('src') ?? '')) found.push(`img[src=${e.getAttribute('src')}]`);
      }
    }
    return found;
  }, root);

for (const policy of [true, false]) {
  describe(policy ? 'with the policy' : 'without the policy', () => {
    it('answers and thinking render hostile Markdown inert', async () => {
      const app = await openApp(harness(), { policy });
      await app.ready();
      await app.emit([
        ['message_start', {}], ['message_update', { content: TEXT }],
        ['message_update', { content: '<thinking>' }], ['message_update', { content: TEXT }], ['message_update', { content: '</thinking>' }],
        ['message_end', {}],
        // Each vector alone too: one that leaves an element open can hide
        // the ones after it.
        ...VECTORS.flatMap((content) => [['message_start', {}], ['message_update', { content }], ['message_end', {}]]),
      ]);
      await app.settle();
      await app.page.evaluate(() => document.querySelectorAll('details').forEach((d) => (d.open = true)));
      assert.deepEqual(await findings(app.page, '#messages'), []);
      // The remote image became a link to it; clicking links never navigates.
      assert.ok(await app.page.locator('#messages a.image-link[href="https://evil.example/tracker.png"]').count() >= 1);
      for (const link of await app.page.$$('#messages a')) await link.click({ force: true });
      await app.page.waitForTimeout(300);
      assert.equal(await app.page.evaluate(() => window.__pwned ?? 0), 0);
      assert.equal(new URL(app.page.url()).pathname, '/');
      const opened = (await app.calls('plugin:opener|open_url')).map((c) => c.url);
      assert.ok(opened.every((url) => /^(https?|mailto):/.test(url)), opened.join(' '));
      await app.expectClean();
      await app.close();
    });

    it('tool data, redrawn rows and session names stay text', async () => {
      const rows = [
        { id: 'r1', type: 'user', content: TEXT, timestamp: '2025-03-04T07:06:05+00:00', tool_call_id: null, tool_name: null, tool_args: null, tool_result: null, is_error: null },
        { id: 'r2', type: 'assistant', content: TEXT, timestamp: '2025-03-04T07:06:05+00:00', tool_call_id: null, tool_name: null, tool_args: null, tool_result: null, is_error: null },
      ];
      const list = [{ id: '<img src=x onerror=1>', name: VECTORS[1], path: '/s/<b>.jsonl', created: 'x', modified: 'y', message_count: 1, first_message: VECTORS[0] }];
      const app = await openApp(harness(), {
        policy,
        init: ([rows, list]) => {
          window.__fake.answer('get_agent_messages', rows);
          window.__fake.answer('session_list', list);
        },
        arg: [rows, list],
      });
      await app.ready();
      await app.emit([
        ['message_start', {}],
        ['tool_call_start', { toolCallId: 't1', toolName: VECTORS[1] }],
        ['tool_call_chunk', { toolCallId: 't1', chunk: VECTORS[0] }],
        ['tool_execution_start', { toolCallId: 't1', toolName: VECTORS[1], args: { html: TEXT } }],
        ['tool_result', { toolCallId: 't1', toolName: VECTORS[1], result: TEXT, isError: true }],
        ['message_end', {}],
        ['agent_ready', {}],
      ]);
      assert.equal(await app.page.textContent('[data-tool-call-id="t1"] .tool-name'), VECTORS[1]);
      assert.deepEqual(await findings(app.page, '#messages'), []);
      await app.page.click('#menu-button');
      await app.page.click('[role=menu] >> text="Resume last session"');
      await app.page.waitForFunction(() => window.__fake.callsOf('get_agent_messages').length === 1);
      await app.settle();
      assert.ok((await app.page.textContent('.message.user .user-text')).includes('<script>'));
      assert.deepEqual(await findings(app.page, '#messages'), []);
      await app.page.keyboard.press('Control+k');
      await app.page.waitForSelector('[role=option]');
      assert.equal(await app.page.textContent('[role=option] .session-name'), VECTORS[0]);
      assert.deepEqual(await findings(app.page, '[role=listbox]'), []);
      assert.equal(await app.page.evaluate(() => window.__pwned ?? 0), 0);
      await app.expectClean();
      await app.close();
    });
  });
}
