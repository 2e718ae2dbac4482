// The wiki tab on the fake program: the calls each flow makes and their
// paths (the folder list, hits and backlinks back to page paths, also with
// backslashes, the link chain, a new page, today's note at 00:30 east of
// UTC), the page's constructs, hostile pages, editing with Ctrl+S, the raw
// view, failures shown with their text, and the keyboard.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chooseMenuItem, openApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const POSIX_ROOT = '/home/user/.dazeruvuv/wiki';
const WINDOWS_ROOT = 'C:\\Users\\user\\.dazeruvuv\\wiki';

// A wiki held in the page: `pages` by page path, `folders` by folder path
// (entries as [name, is_dir] in the order the program answers them);
// writes land in `pages`.
function installWiki({ root, pages = {}, folders = {}, blocks = {}, backlinks = {} }) {
  localStorage.setItem('vorl_layout', JSON.stringify({ split: 0.6, tab: 'wiki', collapsed: false }));
  const sep = root.includes('\\') ? '\\' : '/';
  const full = (path) => (path === '' ? root : root + sep + path.split('/').join(sep));
  const f = window.__fake;
  window.__wiki = { pages };
  f.answer('wiki_root', root);
  f.on('wiki_list', ({ path }) => {
    const entries = folders[path];
    if (!entries) throw `Wiki path not found: ${path}`;
    return entries.map(([name, isDir]) => ({ name, path: full(path ? `${path}/${name}` : name) + (isDir ? '' : '.md'), is_dir: isDir }));
  });
  f.on('wiki_read', ({ path }) => {
    if (!(path in pages)) throw `Wiki page not found: ${path}`;
    return pages[path];
  });
  f.on('wiki_write', ({ path, content }) => {
    pages[path] = content;
    return null;
  });
  f.on('wiki_block_info', ({ id }) => (blocks[id] ? { id, path: full(blocks[id][0]), line: 1, content_preview: blocks[id][1] } : null));
  f.on('wiki_backlinks', ({ id }) =>
    (backlinks[id] ?? []).map(([page, line, context]) => ({ source_path: full(page), source_line: line, target_id: id, context })));
  f.on('wiki_search', ({ query }) =>
    Object.entries(pages).filter(([, text]) => text.includes(query)).map(([page, text]) => ({
      path: full(page), matching_lines: [1], preview: text.split('\n').find((line) => line.includes(query)),
    })));
}

async function wiki(wikiSpec = {}, options = {}) {
  const spec = { root: POSIX_ROOT, folders: { daily: [] }, ...wikiSpec };
  const app = await openApp(harness(), { ...options, init: installWiki, arg: spec });
  await app.ready();
  await app.page.waitForFunction(() => window.__fake.callsOf('wiki_list').length > 0);
  await app.settle();
  return app;
}

const wikiCalls = (page) =>
  page.evaluate(() => window.__fake.calls.filter((c) => c.cmd.startsWith('wiki_')).map((c) => [c.cmd, c.args]));
const forget = (page) => page.evaluate(() => window.__fake.calls.splice(0));
const rows = (page, list) => page.$$eval(`#${list} [role=option]`, (options) => options.map((o) => o.textContent));
const problem = (page) => page.evaluate(() => {
  const bar = document.querySelector('.wiki-bar.error');
  return bar.hidden ? null : bar.querySelector('span').textContent;
});
const shownPage = (page) => page.evaluate(() => document.querySelector('.wiki-path').textContent);

describe('wiki folders and pages', () => {
  it('keeps the root, lists daily first with folders before pages, and forms every path from the folder', async () => {
    const app = await wiki({
      folders: {
        daily: [['2025-03-07', false], ['archive', true]],
        'daily/archive': [['old', false]],
        '': [['concepts', true], ['daily', true], ['index', false]],
        concepts: [],
      },
      pages: { 'daily/2025-03-07.md': '# Seventh', 'daily/archive/old.md': '# Old', 'index.md': '# Index' },
    });
    const { page } = app;
    assert.deepEqual(await wikiCalls(page), [['wiki_root', {}], ['wiki_list', { path: 'daily' }]]);
    assert.deepEqual(await rows(page, 'wiki-entries'), ['Folder: archive', '2025-03-07']);
    // [what is clicked, the call it makes, what the list or the page then shows]
    const steps = [
      ['[role=option]:has-text("archive")', ['wiki_list', { path: 'daily/archive' }], ['old']],
      ['[role=option]:has-text("old")', ['wiki_read', { path: 'daily/archive/old.md' }], 'daily/archive/old.md'],
      ['.wiki-crumb:has-text("Wiki")', ['wiki_list', { path: '' }], ['Folder: concepts', 'Folder: daily', 'index']],
      ['[role=option]:has-text("index")', ['wiki_read', { path: 'index.md' }], 'index.md'],
      ['[role=option]:has-text("concepts")', ['wiki_list', { path: 'concepts' }], []],
    ];
    for (const [target, call, then] of steps) {
      await forget(page);
      await page.click(`.wiki-panel ${target}`);
      await app.settle();
      assert.deepEqual(await wikiCalls(page), [call], target);
      if (Array.isArray(then)) assert.deepEqual(await rows(page, 'wiki-entries'), then, target);
      else assert.equal(await shownPage(page), then, target);
    }
    assert.equal(await page.textContent('#wiki-list-head'), 'This folder is empty.');
    assert.equal(await problem(page), null);
    await app.expectClean();
    await app.close();
  });

  for (const root of [POSIX_ROOT, WINDOWS_ROOT]) {
    it(`turns hits and backlinks back into page paths under ${root}`, async () => {
      const app = await wiki({
        root,
        pages: { 'concepts/ai agent.md': 'Agents act {#b-k1}\n', 'pages/plans.md': 'See ((b-k1)) for agents\n' },
        backlinks: { 'b-k1': [['pages/plans.md', 1, 'See ((b-k1)) for agents']] },
      });
      const { page } = app;
      await page.fill('#wiki-search', 'agents');
      await page.press('#wiki-search', 'Enter');
      await page.waitForSelector('#wiki-hits [role=option]');
      assert.deepEqual(await rows(page, 'wiki-hits'), ['pages/plans.mdlines 1See ((b-k1)) for agents']);
      await forget(page);
      await page.click('#wiki-hits [role=option]');
      await app.settle();
      assert.deepEqual(await wikiCalls(page), [['wiki_read', { path: 'pages/plans.md' }]]);
      await page.fill('#wiki-search', 'act');
      await page.press('#wiki-search', 'Enter');
      await page.click('#wiki-hits [role=option]:has-text("ai agent")');
      await page.waitForSelector('.wiki-badge');
      await forget(page);
      await page.click('.wiki-badge');
      await page.waitForSelector('#wiki-backlink-list [role=option]');
      await page.click('#wiki-backlink-list [role=option]');
      await app.settle();
      assert.deepEqual(await wikiCalls(page), [['wiki_backlinks', { id: 'b-k1' }], ['wiki_read', { path: 'pages/plans.md' }]]);
      assert.equal(await shownPage(page), 'pages/plans.md');
      await app.expectClean();
      await app.close();
    });
  }
});

describe('wiki language', () => {
  it('redraws the crumbs, the rows, the list heading and the title in the new language', async () => {
    const app = await wiki({ folders: { daily: [['archive', true]], 'daily/archive': [] }, pages: { 'daily/x.md': 'x' } });
    const { page } = app;
    const texts = () => page.evaluate(() => ({
      crumbs: [...document.querySelectorAll('.wiki-crumb')].map((c) => c.textContent),
      head: document.querySelector('#wiki-list-head').textContent,
      title: document.querySelector('#wiki-title').textContent,
    }));
    await page.click('.wiki-panel [role=option]:has-text("archive")');
    await page.waitForFunction(() => document.querySelector('#wiki-list-head').textContent !== '');
    assert.deepEqual(await texts(), { crumbs: ['Wiki', 'daily', 'archive'], head: 'This folder is empty.', title: 'Wiki' });
    await chooseMenuItem(app, '中文');
    await page.waitForFunction(() => document.documentElement.dataset.language === 'zh');
    assert.deepEqual(await texts(), { crumbs: ['知识库', 'daily', 'archive'], head: '此文件夹为空。', title: '知识库' });
    await page.click('.wiki-crumb:has-text("daily")');
    await page.waitForSelector('#wiki-entries [role=option]:has-text("archive")');
    assert.deepEqual(await rows(page, 'wiki-entries'), ['文件夹：archive']);
    await page.fill('#wiki-search', 'x');
    await page.press('#wiki-search', 'Enter');
    await page.waitForSelector('#wiki-hits [role=option]');
    await chooseMenuItem(app, 'English');
    await page.waitForFunction(() => document.documentElement.dataset.language === 'en');
    assert.equal((await texts()).head, '“x”: 1 page');
    await app.expectClean();
    await app.close();
  });
});

describe('wiki links', () => {
  it('tries the name, then pages, concepts, sources and daily, stopping at the first page that reads', async () => {
    const app = await wiki({
      pages: { 'daily/start.md': '[[Topic]] and [[Nowhere]]', 'sources/Topic.md': '# Topic from sources' },
      folders: { daily: [['start', false]] },
    });
    const { page } = app;
    await page.click('[role=option]:has-text("start")');
    await page.waitForSelector('.wiki-link');
    await forget(page);
    await page.click('.wiki-link:text-is("Topic")');
    await page.waitForFunction(() => document.querySelector('.wiki-path').textContent === 'sources/Topic.md');
    assert.deepEqual((await wikiCalls(page)).map(([, args]) => args.path), ['Topic.md', 'pages/Topic.md', 'concepts/Topic.md', 'sources/Topic.md']);
    assert.equal(await page.textContent('#wiki-page h1'), 'Topic from sources');

    // Every read misses: no error is shown, the page may be made in pages/.
    await page.click('[role=option]:has-text("start")');
    await page.waitForSelector('.wiki-link:text-is("Nowhere")');
    await forget(page);
    await page.click('.wiki-link:text-is("Nowhere")');
    await page.waitForSelector('#wiki-miss:not([hidden])');
    assert.deepEqual((await wikiCalls(page)).map(([, args]) => args.path),
      ['Nowhere.md', 'pages/Nowhere.md', 'concepts/Nowhere.md', 'sources/Nowhere.md', 'daily/Nowhere.md']);
    assert.equal(await problem(page), null);
    assert.equal(await shownPage(page), 'daily/start.md', 'the page stays');
    await page.click('#wiki-create-missing');
    assert.equal(await page.inputValue('#wiki-new-folder'), 'pages');
    assert.equal(await page.inputValue('#wiki-new-name'), 'Nowhere');
    await forget(page);
    await page.click('#wiki-new-create');
    await page.waitForFunction(() => window.__wiki.pages['pages/Nowhere.md'] !== undefined);
    assert.equal(await page.evaluate(() => window.__wiki.pages['pages/Nowhere.md']), '# Nowhere\n\n');
    await app.settle();
    assert.equal(await shownPage(page), 'pages/Nowhere.md');
    await app.expectClean();
    await app.close();
  });

  it('shows a failure that is not a miss, and still offers the page', async () => {
    const app = await wiki({ pages: { 'daily/start.md': '[[Odd]]' }, folders: { daily: [['start', false]] } });
    const { page } = app;
    await page.evaluate(() => {
      const read = window.__fake;
      read.on('wiki_read', ({ path }) => {
        if (path === 'daily/start.md') return '[[Odd]]';
        if (path === 'concepts/Odd.md') throw 'Failed to read wiki page: Is a directory (os error 21)';
        throw `Wiki page not found: ${path}`;
      });
    });
    await page.click('[role=option]:has-text("start")');
    await page.click('.wiki-link');
    await page.waitForSelector('#wiki-miss:not([hidden])');
    assert.equal(await problem(page), 'Failed to read wiki page: Is a directory (os error 21)');
    await app.expectClean();
    await app.close();
  });
});

describe('new pages', () => {
  // [folder typed, name typed, text typed, path written or the refusal shown, its content]
  const cases = [
    ['daily', 'plan', 'Plan text', 'daily/plan.md', 'Plan text'],
    ['daily', 'empty', '', 'daily/empty.md', '# empty\n\n'],
    ['', 'top', '', 'top.md', '# top\n\n'],
    ['', '/lead', 'x', 'lead.md', 'x'],
    ['concepts', 'deep/inner', 'x', 'concepts/deep/inner.md', 'x'],
    ['daily', '', 'kept', { refused: 'Give the page a name.', at: 'wiki-new-name' }],
    ['daily', '   ', 'kept', { refused: 'Give the page a name.', at: 'wiki-new-name' }],
    ['daily', 'a/../../b', 'kept', { refused: 'A name or folder cannot hold a “..” part.', at: 'wiki-new-name' }],
    ['../outside', 'b', 'kept', { refused: 'A name or folder cannot hold a “..” part.', at: 'wiki-new-folder' }],
    ['pages', 'a\\..\\b', 'kept', { refused: 'A name or folder cannot hold a “..” part.', at: 'wiki-new-name' }],
    ['pages', 'taken', 'kept', { refused: 'pages/taken.md exists already; open it to change it.', at: null }],
  ];
  it('writes the folder, the name and .md, or refuses in the form keeping what was typed', async () => {
    const app = await wiki({ pages: { 'pages/taken.md': 'old' } });
    const { page } = app;
    for (const [folder, name, text, expected, content] of cases) {
      const label = `${JSON.stringify(folder)} + ${JSON.stringify(name)}`;
      await page.click('#wiki-new-page');
      await page.fill('#wiki-new-folder', folder);
      await page.fill('#wiki-new-name', name);
      await page.fill('#wiki-new-text', text);
      await forget(page);
      await page.click('#wiki-new-create');
      await app.settle();
      const writes = (await wikiCalls(page)).filter(([cmd]) => cmd === 'wiki_write').map(([, args]) => args);
      if (typeof expected === 'string') {
        assert.deepEqual(writes, [{ path: expected, content }], label);
        assert.equal(await page.$('[role=dialog]'), null, label);
        assert.equal(await shownPage(page), expected, label);
      } else {
        assert.deepEqual(writes, [], label);
        assert.equal(await page.textContent('#wiki-new-problem'), expected.refused, label);
        if (expected.at) assert.equal(await page.getAttribute(`#${expected.at}`, 'aria-invalid'), 'true', label);
        assert.deepEqual([await page.inputValue('#wiki-new-name'), await page.inputValue('#wiki-new-text')], [name, text], label);
        await page.keyboard.press('Escape');
      }
    }
    assert.equal(await page.evaluate(() => window.__wiki.pages['pages/taken.md']), 'old');
    await app.expectClean();
    await app.close();
  });

  it('keeps the dialog and its text when the write fails', async () => {
    const app = await wiki();
    const { page } = app;
    await app.fail('wiki_write', 'Failed to create directory: Permission denied (os error 13)');
    await page.click('#wiki-new-page');
    await page.fill('#wiki-new-name', 'notes');
    await page.fill('#wiki-new-text', 'all of this');
    await page.click('#wiki-new-create');
    await page.waitForSelector('#wiki-new-problem:not([hidden])');
    assert.equal(await page.textContent('#wiki-new-problem'), 'Failed to create directory: Permission denied (os error 13)');
    assert.equal(await page.inputValue('#wiki-new-text'), 'all of this');
    await app.expectClean();
    await app.close();
  });
});

describe('daily note', () => {
  it('fills the template with the local date at 00:30 in UTC+8, then opens the note', async () => {
    const app = await wiki({ folders: { daily: [] } }, { timezoneId: 'Asia/Shanghai' });
    const { page } = app;
    await page.clock.setFixedTime(new Date('2025-03-06T16:30:00Z'));
    await page.evaluate((root) => {
      window.__fake.on('wiki_new_daily', ({ content }) => {
        window.__wiki.pages['daily/2025-03-07.md'] = content;
        return `${root}/daily/2025-03-07.md`;
      });
    }, POSIX_ROOT);
    await forget(page);
    await page.click('#wiki-daily');
    await page.waitForFunction(() => document.querySelector('.wiki-path').textContent !== '');
    assert.deepEqual(await wikiCalls(page), [
      ['wiki_new_daily', { content: '# Daily Note: 2025-03-07\n\n## Today\n\n- \n\n## Tomorrow\n\n- \n' }],
      ['wiki_list', { path: 'daily' }],
      ['wiki_read', { path: 'daily/2025-03-07.md' }],
    ]);
    assert.equal(await page.textContent('#wiki-page h1'), 'Daily Note: 2025-03-07');
    await app.expectClean();
    await app.close();
  });
});

describe('page constructs', () => {
  // [what the page says, the element drawn, its text]
  const constructs = [
    ['Key point {#b-a1b2c3d4}', '.wiki-badge', 'b-a1b2c3d4'],
    ['See ((b-a1b2c3d4)) here', '.wiki-chip', 'b-a1b2c3d4'],
    ['Step-((b-a1b2c3d4)) after a dash', '.wiki-chip', 'b-a1b2c3d4'],
    ['{{embed: ((b-a1b2c3d4))}}', '.wiki-embed .wiki-embed-text', 'The embedded block'],
    ['{{embed:((b-none))}}', '.wiki-embed .wiki-embed-text', 'No block b-none in the wiki.'],
    ['[[Some Page]]', '.wiki-link', 'Some Page'],
    ['[[]] stays text', '.wiki-page p', '[[]] stays text'],
    ['{#b-under_score} is no id', '.wiki-page p', '{#b-under_score} is no id'],
    ['`((b-code))` in code', '.wiki-page code', '((b-code))'],
    ['**bold {#b-x1}**', '.wiki-page strong .wiki-badge', 'b-x1'],
  ];
  it('draws each construct, looks embeds up once per block and lists backlinks on a click', async () => {
    const pages = Object.fromEntries(constructs.map(([text], at) => [`pages/c${at}.md`, text]));
    pages['pages/twice.md'] = '{{embed: ((b-a1b2c3d4))}}\n\n{{embed: ((b-a1b2c3d4))}}';
    const app = await wiki({
      pages, folders: { daily: [] },
      blocks: { 'b-a1b2c3d4': ['concepts/source.md', 'The embedded block'] },
      backlinks: { 'b-a1b2c3d4': [['pages/c1.md', 1, 'See ((b-a1b2c3d4)) here']] },
    });
    const { page } = app;
    for (const [at, [text, selector, shown]] of constructs.entries()) {
      await page.fill('#wiki-search', text);
      await page.press('#wiki-search', 'Enter');
      await page.click(`#wiki-hits [role=option]:has-text("pages/c${at}.md")`);
      await page.waitForFunction((p) => document.querySelector('.wiki-path').textContent === p, `pages/c${at}.md`);
      await app.settle();
      assert.equal((await page.textContent(selector))?.trim(), shown, text);
    }
    // The embed's page opens from it; each construct of a block lists its backlinks.
    await page.fill('#wiki-search', 'embed');
    await page.press('#wiki-search', 'Enter');
    await page.click('#wiki-hits [role=option]:has-text("twice")');
    await page.waitForSelector('.wiki-embed[data-state=shown]');
    const infos = (await wikiCalls(page)).filter(([cmd]) => cmd === 'wiki_block_info');
    assert.deepEqual(infos.slice(-1), [['wiki_block_info', { id: 'b-a1b2c3d4' }]]);
    assert.equal(await page.$$eval('.wiki-embed[data-state=shown]', (e) => e.length), 2);
    await forget(page);
    await page.click('.wiki-embed-text >> nth=0');
    await page.waitForSelector('#wiki-backlink-list [role=option]');
    assert.deepEqual(await rows(page, 'wiki-backlink-list'), ['pages/c1.mdline 1See ((b-a1b2c3d4)) here']);
    await page.click('.wiki-embed-page >> nth=0');
    await app.settle();
    assert.deepEqual(await wikiCalls(page), [['wiki_backlinks', { id: 'b-a1b2c3d4' }], ['wiki_read', { path: 'concepts/source.md' }]]);
    await app.expectClean();
    await app.close();
  });

  it('shows a failed block look-up and a failed backlink list with their texts', async () => {
    const app = await wiki({ pages: { 'daily/e.md': '{{embed: ((b-q1))}} {#b-q1}' }, folders: { daily: [['e', false]] } });
    const { page } = app;
    await app.fail('wiki_block_info', 'Could not find home directory');
    await app.fail('wiki_backlinks', 'Could not find home directory');
    await page.click('[role=option]:has-text("e")');
    await page.waitForSelector('.wiki-embed[data-state=failed]');
    assert.equal(await page.textContent('.wiki-embed-text'), 'Block b-q1 could not be read: Could not find home directory');
    await page.click('.wiki-badge');
    await page.waitForFunction(() => document.querySelector('#wiki-backlinks p').textContent.startsWith('Error'));
    assert.equal(await page.textContent('#wiki-backlinks p'), 'Error: Could not find home directory');
    await app.expectClean();
    await app.close();
  });
});

describe('hostile pages', () => {
  const PWN = 'window.__pwned=(window.__pwned||0)+1';
  const PAGE = [
    `[[<img src=x onerror="${PWN}">]]`,
    `[[<script>${PWN}</script>]]`,
    '{{embed: ((b-evil))}}',
    `<img src=x onerror="${PWN}"> raw`,
    `<span class="wiki-link">forged</span> <span class="wiki-badge">b-forged</span>`,
    `[x](javascript:${PWN})`,
  ].join('\n\n');
  for (const policy of [true, false]) {
    it(`runs nothing from a page or an embedded preview (${policy ? 'with' : 'without'} the policy)`, async () => {
      const app = await wiki({
        pages: { 'daily/evil.md': PAGE }, folders: { daily: [['evil', false]] },
        blocks: { 'b-evil': ['daily/evil.md', `<img src=x onerror="${PWN}"><script>${PWN}</script>`] },
      }, { policy });
      const { page } = app;
      await page.click('[role=option]:has-text("evil")');
      await page.waitForSelector('.wiki-embed[data-state=shown]');
      for (const link of await page.$$('.wiki-link')) await link.click();
      await app.settle();
      await page.waitForTimeout(200);
      assert.equal(await page.evaluate(() => window.__pwned ?? 0), 0);
      const found = await page.evaluate(() => {
        const out = [];
        for (const e of document.querySelectorAll('#wiki-page *')) {
          if (['IMG', 'SCRIPT', 'IFRAME', 'STYLE'].includes(e.tagName)) out.push(e.tagName);
          for (const { name, value } of e.attributes) if (name.startsWith('on') || /^javascript:/i.test(value)) out.push(`${e.tagName}[${name}]`);
        }
        return out;
      });
      assert.deepEqual(found, []);
      assert.equal(await page.textContent('.wiki-embed-text'), `<img src=x onerror="${PWN}"><script>${PWN}</script>`);
      assert.deepEqual(await page.$$eval('.wiki-link', (e) => e.map((l) => l.textContent)), [`<img src=x onerror="${PWN}">`, `<script>${PWN}</script>`]);
      // Raw HTML in the page cannot pass for a construct.
      assert.equal(await page.$$eval('#wiki-page .wiki-badge', (e) => e.length), 0);
      const reads = (await app.calls('wiki_read')).map((c) => c.path);
      assert.ok(reads.includes(`<img src=x onerror="${PWN}">.md`));
      await app.expectClean();
      await app.close();
    });
  }
});

describe('editing', () => {
  it('saves with Ctrl+S, keeps the text when a save fails, and asks before unsaved changes go', async () => {
    const app = await wiki({ pages: { 'daily/a.md': 'first', 'daily/b.md': 'other' }, folders: { daily: [['a', false], ['b', false]] } });
    const { page } = app;
    await page.click('[role=option]:has-text("a")');
    await page.click('#wiki-edit');
    assert.equal(await page.inputValue('#wiki-editor'), 'first');
    await page.press('#wiki-editor', 'End');
    await page.keyboard.type(' and more');
    await forget(page);
    await page.keyboard.press('Control+s');
    await app.settle();
    assert.deepEqual(await wikiCalls(page), [['wiki_write', { path: 'daily/a.md', content: 'first and more' }]]);

    await app.fail('wiki_write', 'Failed to write wiki page: No space left on device (os error 28)');
    await page.keyboard.type('!');
    await page.keyboard.press('Control+s');
    await app.settle();
    assert.equal(await problem(page), 'Failed to write wiki page: No space left on device (os error 28)');
    assert.equal(await page.inputValue('#wiki-editor'), 'first and more!');

    // Esc with changes asks; Cancel keeps the editor, Discard lets it go.
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role=dialog]');
    await page.click('[role=dialog] button:text-is("Cancel")');
    assert.equal(await page.isVisible('#wiki-editor'), true);
    assert.equal(await page.inputValue('#wiki-editor'), 'first and more!');
    await page.click('[role=option]:has-text("b")');
    await page.waitForSelector('[role=dialog]');
    await page.click('[role=dialog] button:text-is("Discard changes")');
    await app.settle();
    assert.equal(await shownPage(page), 'daily/b.md');
    assert.equal(await page.evaluate(() => window.__wiki.pages['daily/a.md']), 'first and more');
    await app.expectClean();
    await app.close();
  });
});

describe('raw files, ingest and compile', () => {
  it('shows statistics and raw files, ingests what the dialog picks and puts the compile request in the composer', async () => {
    const app = await wiki();
    const { page } = app;
    await page.fill('#composer-input', 'typed before');
    await page.click('#wiki-raw-toggle');
    await page.waitForSelector('.wiki-stats dd');
    assert.deepEqual(await page.$$eval('.wiki-stats div', (e) => e.map((d) => d.textContent)),
      ['Pages in all2', 'Daily notes1', 'Concepts0', 'Sources0', 'Pages1', 'Raw files1', 'Block ids1']);
    assert.equal(await page.isVisible('.wiki-hint'), true);
    assert.match(await page.textContent('.wiki-raw-files'), /20250307_142501_report\.pdf20 KB/);

    // [button, what the dialog answers, the ingest made]
    const picks = [
      ['#wiki-ingest-file', '/home/user/report.pdf', { directory: false }, [{ sourcePath: '/home/user/report.pdf' }]],
      ['#wiki-ingest-folder', '/home/user/docs', { directory: true }, [{ sourcePath: '/home/user/docs' }]],
      ['#wiki-ingest-file', null, { directory: false }, []],
    ];
    for (const [button, chosen, asked, ingests] of picks) {
      await page.evaluate((c) => window.__fake.answer('plugin:dialog|open', c), chosen);
      await forget(page);
      await page.click(button);
      await app.settle();
      const dialogs = await app.calls('plugin:dialog|open');
      assert.equal(dialogs.length, 1);
      assert.equal(dialogs[0].directory, asked.directory);
      assert.deepEqual(await app.calls('wiki_ingest'), ingests, button);
      assert.equal((await app.calls('wiki_list_raw')).length, ingests.length, 'the raw list is read again after an ingest');
    }
    await app.fail('wiki_ingest', 'Source path does not exist: /gone');
    await page.evaluate(() => window.__fake.answer('plugin:dialog|open', '/gone'));
    await page.click('#wiki-ingest-file');
    await page.waitForSelector('.wiki-raw .wiki-problem:not([hidden])');
    assert.equal(await page.textContent('.wiki-raw .wiki-problem'), 'Source path does not exist: /gone');

    await page.click('#wiki-compile');
    await app.settle();
    assert.equal(await page.inputValue('#composer-input'), '# Wiki Compilation Task\n\n## Current Wiki Statistics\n- Daily Notes: 1\n\ntyped before');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'composer-input');
    await app.expectClean();
    await app.close();
  });

  it('shows the text of failed statistics and listings', async () => {
    const app = await wiki();
    const { page } = app;
    await app.fail('wiki_stats', 'Failed to read directory: Permission denied (os error 13)');
    await app.fail('wiki_list_raw', 'Failed to read raw directory: Permission denied (os error 13)');
    await page.click('#wiki-raw-toggle');
    await page.waitForSelector('.wiki-raw .wiki-problem:not([hidden])');
    assert.equal(await page.textContent('.wiki-raw .wiki-problem'),
      'Failed to read directory: Permission denied (os error 13)\nFailed to read raw directory: Permission denied (os error 13)');
    await app.fail('wiki_search', 'Could not find home directory');
    await page.fill('#wiki-search', 'x');
    await page.press('#wiki-search', 'Enter');
    await app.settle();
    assert.equal(await problem(page), 'Could not find home directory');
    assert.equal(await page.inputValue('#wiki-search'), 'x');
    await page.click('.wiki-crumb');
    await app.settle();
    assert.equal(await problem(page), 'Wiki path not found: ');
    await app.expectClean();
    await app.close();
  });
});

describe('wiki by keyboard', () => {
  it('walks the list with arrows, opens with Enter, saves with Ctrl+S and closes with Esc', async () => {
    const app = await wiki({
      pages: { 'daily/notes/n.md': 'Idea {#b-k9}', 'pages/ref.md': 'See ((b-k9))' },
      folders: { daily: [['notes', true], ['zz', false]], 'daily/notes': [['n', false]] },
      backlinks: { 'b-k9': [['pages/ref.md', 1, 'See ((b-k9))']] },
    });
    const { page } = app;
    const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.className);
    await page.focus('#wiki-entries');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#wiki-entries [role=option]')?.textContent === 'n');
    assert.equal(await focused(), 'wiki-entries');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.wiki-badge');
    // Tab from the list reaches the page's actions and its constructs.
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'wiki-edit');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'wiki-badge');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#wiki-backlink-list [role=option]');
    assert.equal(await focused(), 'wiki-backlink-list');
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#wiki-backlinks'), false);
    assert.equal(await focused(), 'wiki-title');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.equal(await focused(), 'wiki-editor');
    await page.keyboard.press('End');
    await page.keyboard.type('!');
    await page.keyboard.press('Control+s');
    await app.settle();
    assert.equal(await page.evaluate(() => window.__wiki.pages['daily/notes/n.md']), 'Idea {#b-k9}!');
    await page.keyboard.press('Escape');
    await app.settle();
    assert.equal(await page.isVisible('#wiki-editor'), false);
    assert.equal(await focused(), 'wiki-edit');
    assert.equal(await page.isVisible('[role=dialog]'), false, 'saved: nothing to ask');
    await app.expectClean();
    await app.close();
  });
});
