// Every view in both themes and both languages: axe-core finds nothing
// serious, the Chinese page shows no English text of the text table, and a
// screenshot of each is written for a person to look at.
import { after, before, describe, it } from 'node:test';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { frontendDir, openApp, useHarness } from './harness.mjs';
import { checkView, englishPatterns } from './view_checks.mjs';

const harness = useHarness(before, after);

// The English texts of the text table that Chinese changes.
function englishTexts() {
  const source = readFileSync(join(frontendDir, 'src/texts.ts'), 'utf8');
  const block = (start, end) => source.slice(source.indexOf(start), source.indexOf(end, source.indexOf(start)));
  return englishPatterns(block('const en = {', '} as const;'), block('const zh: Record<TextKey, string> = {', '};'));
}
const ENGLISH = englishTexts();

const CONVERSATION = [
  ['message_start', {}], ['message_update', { content: '<thinking>' }], ['message_update', { content: '先看看文件。' }],
  ['message_update', { content: '</thinking>' }],
  ['message_update', { content: '## 结果\n\n| 文件 | 行数 |\n|---|---|\n| `main.ts` | 120 |\n\n```ts\nconst a = 1;\n```\n\n查看 [文档](https://example.com/)。' }],
  ['tool_call_start', { toolCallId: 'c1', toolName: 'read' }], ['tool_call_end', { toolCallId: 'c1', args: { path: 'src/main.ts' }, isError: false }],
  ['tool_execution_start', { toolCallId: 'c1', toolName: 'read', args: { path: 'src/main.ts' } }],
  ['tool_result', { toolCallId: 'c1', toolName: 'read', result: '// 内容', isError: false }],
  ['tool_call_start', { toolCallId: 'c2', toolName: 'bash' }], ['tool_call_end', { toolCallId: 'c2', args: { command: 'ls' }, isError: false }],
  ['tool_result', { toolCallId: 'c2', toolName: 'bash', result: '错误', isError: true }],
  ['message_end', {}],
  ['auto_compaction', { entries_removed: 4, tokens_saved: 9000, tokens_before: 20000, tokens_after: 11000 }],
  ['message_start', {}], ['message_update', { content: '好的' }], ['streaming_stopped', { reason: 'interrupted' }],
];

const TREE = {
  root_id: 'e0', current_leaf_id: 'e4',
  nodes: [
    { id: 'e0', parent_id: null, entry_type: 'other', preview: 'Entry', timestamp: '2025-03-04T06:59:59+00:00', children: ['e1'] },
    { id: 'e1', parent_id: 'e0', entry_type: 'user', preview: '你好', timestamp: '2025-03-04T07:00:00+00:00', children: ['e2'] },
    { id: 'e2', parent_id: 'e1', entry_type: 'assistant', preview: '<thinking>用户在打招呼，先问问要做什么', timestamp: '2025-03-04T07:00:01+00:00', children: ['e3', 'e4'] },
    { id: 'e3', parent_id: 'e2', entry_type: 'user', preview: '分支一', timestamp: '2025-03-04T07:01:00+00:00', children: [] },
    { id: 'e4', parent_id: 'e2', entry_type: 'tool_result', preview: 'Tool read result: {"content":"会议记录\\n- 周四开会', timestamp: '2025-03-04T07:02:00+00:00', children: [] },
  ],
};

const menu = async (page, n) => {
  await page.click('#menu-button');
  await page.locator('[role=menu] [role^=menuitem]').nth(n).click();
};

const VIEWS = {
  chat: async (app) => {
    await app.send('读一下 main.ts');
    await app.emit(CONVERSATION);
    await app.page.evaluate(() => document.querySelectorAll('#messages details').forEach((d) => (d.open = true)));
    await app.settle();
  },
  // Two messages queued behind a run, then the run stopped: they are back
  // in the composer, and a notice says so.
  'queue put back': async (app) => {
    await app.page.evaluate(() => window.__fake.emit([['agent_ready', {}]]));
    await app.send('写一份周报');
    await app.emit([['message_start', {}], ['message_update', { content: '好的，' }]]);
    await app.send('再加上下周的计划');
    await app.send('用表格列出来');
    await app.page.waitForSelector('.queue .chip >> nth=1');
    await app.page.keyboard.press('Escape');
    await app.emit([['streaming_stopped', { reason: 'interrupted', unsent: ['再加上下周的计划', '用表格列出来'] }]]);
    await app.page.waitForSelector('.notice');
  },
  menu: (app) => app.page.click('#menu-button'),
  sessions: async (app) => {
    await menu(app.page, 2);
    await app.page.waitForSelector('[role=option]');
  },
  tree: async (app) => {
    await menu(app.page, 4);
    await app.page.waitForSelector('[role=tree]');
  },
  'new session': async (app) => {
    await menu(app.page, 1);
    await app.page.waitForSelector('[role=dialog] input[value=review]');
  },
  wiki: async (app) => {
    await app.page.click('#tab-wiki');
    await app.page.click('#wiki-entries [role=option]:has-text("2025-03-07")');
    await app.page.click('.wiki-badge');
    await app.page.waitForSelector('#wiki-backlink-list [role=option]');
  },
  'wiki raw': async (app) => {
    await app.page.click('#wiki-raw-toggle');
    await app.page.waitForSelector('.wiki-stats dd');
  },
  'wiki new page': async (app) => {
    await app.page.click('#wiki-new-page');
    await app.page.click('#wiki-new-create');
    await app.page.waitForSelector('#wiki-new-problem:not([hidden])');
  },
  memory: async (app) => {
    await menu(app.page, 9);
    await app.page.waitForSelector('#memory-file-2');
    await app.page.fill('#memory-search', 'short');
    await app.page.press('#memory-search', 'Enter');
    await app.page.waitForSelector('#memory-hit-0');
  },
  'settings general': async (app) => {
    await app.page.keyboard.press('Control+,');
    await app.page.waitForSelector('#settings-compaction:not([disabled])');
  },
  'settings models': async (app) => {
    await app.page.keyboard.press('Control+,');
    await app.page.click('#settings-tab-models');
    await app.page.waitForSelector('#model-option-0');
  },
  'model editor': async (app) => {
    await app.page.keyboard.press('Control+,');
    await app.page.click('#settings-tab-models');
    await app.page.click('#model-add');
    await app.page.fill('#model-base-url', 'http://models.example/v1');
    await app.page.click('[role=dialog] button[type=submit]');
  },
  'settings proxy': async (app) => {
    await app.page.keyboard.press('Control+,');
    await app.page.click('#settings-tab-proxy');
    await app.page.waitForSelector('#proxy-port');
  },
  'settings feishu': async (app) => {
    await app.emit([['feishu_status', { connected: false, bot_name: null, bot_open_id: null, error: 'WebSocket connection failed: refused' }],
      ['feishu_message', { content: '构建状态如何？' }]]);
    await app.page.keyboard.press('Control+,');
    await app.page.click('#settings-tab-feishu');
    await app.page.waitForSelector('#feishu-message-0');
  },
  'failed start': (app) => app.page.waitForSelector('#start-banner.error'),
  stacked: (app) => app.page.setViewportSize({ width: 640, height: 900 }),
};

const check = (app, view, theme, language) => checkView(app, view, theme, language, ENGLISH);

const open = (language, theme, failed = false) =>
  openApp(harness(), {
    init: ([language, theme, tree, failed]) => {
      localStorage.setItem('vorl_theme', theme);
      window.__fake.answer('get_ui_language', language);
      window.__fake.answer('session_get_tree', tree);
      window.__fake.on('send_gui_message', () => new Promise(() => {}));
      if (failed) window.__fake.fail('initialize', 'IO error: Permission denied (os error 13)');
    },
    arg: [language, theme, TREE, failed],
  });

describe('views', () => {
  for (const language of ['en', 'zh']) {
    for (const theme of ['light', 'dark']) {
      it(`${theme}, ${language}: ${Object.keys(VIEWS).join(', ')}`, async () => {
        const app = await open(language, theme);
        await app.ready();
        await app.page.waitForFunction((l) => document.documentElement.dataset.language === l, language);
        for (const [view, show] of Object.entries(VIEWS)) {
          if (view === 'failed start') continue;
          await show(app);
          await check(app, view, theme, language);
          while (await app.page.locator('[role=dialog], [role=menu]').count()) await app.page.keyboard.press('Escape');
        }
        await app.expectClean();
        await app.close();
        const failed = await open(language, theme, true);
        await failed.page.waitForFunction((l) => document.documentElement.dataset.language === l, language);
        await VIEWS['failed start'](failed);
        await check(failed, 'failed start', theme, language);
        await failed.expectClean();
        await failed.close();
      });
    }
  }
});
