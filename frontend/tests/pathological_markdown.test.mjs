// Markdown built to make parsers take time that grows faster than the text,
// or recurse until the stack runs out (pathological_cases.js), in every
// place that renders Markdown: a streamed answer and its thinking, a stored
// answer, a wiki page, a skill's instructions. Each must show all its text
// within a deadline a busy machine meets; how fast is bench_frontend_render's
// business.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { frontendDir, openApp, openReadyApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const CASES = eval(readFileSync(join(frontendDir, 'tests/pathological_cases.js'), 'utf8'))(40000);
const DEADLINE_MS = 60000;

// What a reader must see of a case: its letters and digits, and the whole
// of a long run of one delimiter.
const RUN = /^run of [\d,]+ (.)$/;
function expected({ name, text, letters }) {
  const run = RUN.exec(name)?.[1];
  return {
    letters: letters ?? (text.match(/[A-Za-z0-9]/g) ?? []).length,
    run: run ?? '',
    runs: run ? text.split(run).length - 1 : 0,
  };
}

// In the page: what `selector`'s last match shows of a case.
function shows([selector, want]) {
  const element = [...document.querySelectorAll(selector)].at(-1);
  if (!element || element.closest('.pending') || element.querySelector('.pending, .streaming-text')) return false;
  const text = element.textContent;
  const count = (pattern) => (text.match(pattern) ?? []).length;
  if (count(/[A-Za-z0-9]/g) !== want.letters) return false;
  return want.run === '' || text.split(want.run).length - 1 === want.runs;
}

async function waitShown(page, selector, item) {
  await page.waitForFunction(shows, [selector, expected(item)], { timeout: DEADLINE_MS, polling: 100 })
    .catch(() => assert.fail(`${item.name}: not all of its text is shown in ${selector}`));
}

describe('pathological Markdown shows all its text', () => {
  it('in streamed answers and their thinking', async () => {
    const app = await openReadyApp(harness());
    for (const item of CASES) {
      // In pieces a frame apart, so that the unfinished tail renders again
      // and again; thinking first, then the answer.
      await app.page.evaluate(async (text) => {
        const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
        const pieces = 6;
        const size = Math.ceil(text.length / pieces);
        window.__fake.emit([['message_start', {}], ['message_update', { content: '<thinking>' }]]);
        for (const part of ['thinking', 'text']) {
          for (let at = 0; at < text.length; at += size) {
            window.__fake.emit([['message_update', { content: text.slice(at, at + size) }]]);
            await frame();
          }
          if (part === 'thinking') window.__fake.emit([['message_update', { content: '</thinking>' }]]);
        }
        window.__fake.emit([['message_end', {}]]);
      }, item.text);
      await waitShown(app.page, '#messages .message.assistant .thinking .markdown', item);
      await waitShown(app.page, '#messages .message.assistant .assistant-body > .markdown', item);
      await app.page.evaluate(() => document.querySelectorAll('#messages > *').forEach((row) => row.remove()));
    }
    await app.expectClean();
    await app.close();
  });

  it('in stored answers of a resumed session', async () => {
    const row = (id, type, content) => ({ id, type, content, timestamp: '2025-03-04T07:06:05+00:00', tool_call_id: null, tool_name: null, tool_args: null, tool_result: null, is_error: null });
    const rows = CASES.flatMap((item, at) => [row(`u${at}`, 'user', item.name), row(`a${at}`, 'assistant', item.text)]);
    const app = await openApp(harness(), { init: (rows) => window.__fake.answer('get_agent_messages', rows), arg: rows });
    await app.ready();
    await app.page.click('#menu-button');
    await app.page.click('[role=menu] >> text="Resume last session"');
    for (const [at, item] of CASES.entries()) {
      await waitShown(app.page, `#messages .message.assistant:nth-of-type(${2 * at + 2}) .markdown`, item);
    }
    await app.expectClean();
    await app.close();
  });

  it('on wiki pages and in skills', async () => {
    const names = CASES.map((_, at) => `case-${String(at).padStart(2, '0')}`);
    const pages = Object.fromEntries(CASES.map((item, at) => [`daily/${names[at]}.md`, item.text]));
    const skills = CASES.map((item, at) => ({
      name: names[at], description: item.name, filePath: `/home/user/.dazeruvuv/skills/${names[at]}/SKILL.md`, source: 'user',
      content: item.text, autoInject: false, readWhen: [], disableModelInvocation: false,
    }));
    const app = await openApp(harness(), {
      init: ({ names, pages, skills }) => {
        localStorage.setItem('vorl_layout', JSON.stringify({ split: 0.6, tab: 'wiki', collapsed: false }));
        const root = '/home/user/.dazeruvuv/wiki';
        window.__fake.answer('wiki_root', root);
        window.__fake.on('wiki_list', () => names.map((name) => ({ name, path: `${root}/daily/${name}.md`, is_dir: false })));
        window.__fake.on('wiki_read', ({ path }) => pages[path]);
        window.__fake.answer('get_skills', skills);
      },
      arg: { names, pages, skills },
    });
    await app.ready();
    for (const [at, item] of CASES.entries()) {
      await app.page.click(`#wiki-entries [role=option]:has-text("${names[at]}")`);
      await app.page.waitForFunction((path) => document.querySelector('.wiki-path')?.textContent === path, `daily/${names[at]}.md`);
      await waitShown(app.page, '#wiki-page', item);
    }
    await app.page.click('#tab-skills');
    for (const [at, item] of CASES.entries()) {
      await app.page.click(`#skill-list [role=option]:has(.row-title:text-is("${names[at]}"))`);
      await app.page.waitForFunction((name) => document.querySelector('#skill-details-title')?.textContent === name, names[at]);
      await waitShown(app.page, '.skill-content', item);
    }
    await app.expectClean();
    await app.close();
  });
});

describe('a long table', () => {
  const table = (rows, columns) => {
    const line = (cell) => `| ${Array.from({ length: columns }, (_, c) => cell(c)).join(' | ')} |\n`;
    const body = Array.from({ length: rows }, (_, r) => line((c) => `r${r}c${c}`)).join('');
    return `Figures:\n\n${line((c) => `head${c}`)}${line(() => '---')}${body}\nEnd.`;
  };
  // What an answer shows: its table's body rows, and every cell's text in
  // order, inside the table or after it.
  const seen = (page) => page.$eval('#messages .message.assistant:last-of-type .assistant-body > .markdown', (element) => ({
    tables: element.querySelectorAll('table').length,
    rows: element.querySelectorAll('tbody tr').length,
    cells: element.textContent.match(/r\d+c\d+/g) ?? [],
    html: element.innerHTML,
  }));
  const cases = [
    { name: '500 rows of 6 columns', rows: 500, columns: 6, whole: true },
    { name: '1,000 rows of 2 columns', rows: 1000, columns: 2, whole: true },
    { name: '1,500 rows of 4 columns', rows: 1500, columns: 4, whole: false },
    { name: '2,000 rows of 1 column', rows: 2000, columns: 1, whole: false },
  ];

  it('is a table for a thousand rows; past that its rows go on as text, streamed as at once', async () => {
    const app = await openReadyApp(harness());
    for (const { name, rows, columns, whole } of cases) {
      const text = table(rows, columns);
      await app.page.evaluate(async (text) => {
        const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
        const size = Math.ceil(text.length / 40);
        window.__fake.emit([['message_start', {}]]);
        for (let at = 0; at < text.length; at += size) {
          window.__fake.emit([['message_update', { content: text.slice(at, at + size) }]]);
          await frame();
        }
        window.__fake.emit([['message_end', {}]]);
      }, text);
      await app.page.waitForFunction(() => !document.querySelector('#messages .streaming-text'), null, { timeout: DEADLINE_MS });
      const streamed = await seen(app.page);
      assert.equal(streamed.tables, 1, name);
      if (whole) assert.equal(streamed.rows, rows, name);
      else assert.ok(streamed.rows >= 500 && streamed.rows < rows, `${name}: ${streamed.rows} rows in the table`);
      const labels = Array.from({ length: rows * columns }, (_, i) => `r${Math.floor(i / columns)}c${i % columns}`);
      assert.deepEqual(streamed.cells, labels, `${name}: every cell's text, in order`);
      await app.emit([['message_start', {}], ['message_update', { content: text }], ['message_end', {}]]);
      await app.settle();
      assert.equal((await seen(app.page)).html, streamed.html, `${name}: streamed and at once alike`);
      await app.page.evaluate(() => document.querySelectorAll('#messages > *').forEach((row) => row.remove()));
    }
    await app.expectClean();
    await app.close();
  });

  // Every line of a paragraph is tried as the start of a table, and only a
  // line of "|", "-", ":" and spaces can be its delimiter row.
  it('is a table whatever form its delimiter row takes, and only under such a row', async () => {
    const app = await openReadyApp(harness());
    for (const [rows, tables] of [
      ['| a | b |\n|---|:-:|', 1],
      ['a | b\n:-- | --:', 1],
      ['| a | b |\n| :---: |\t---: |', 1],
      ['| a | b |\n| x | y |', 0],
      ['| a | b |\n|---|-x-|', 0],
    ]) {
      await app.emit([['message_start', {}], ['message_update', { content: `${rows}\n| 1 | 2 |\n` }], ['message_end', {}]]);
      await app.settle();
      assert.equal((await seen(app.page)).tables, tables, JSON.stringify(rows));
    }
    await app.expectClean();
    await app.close();
  });
});

describe('a long word', () => {
  // Latin letters, a pair of surrogates and a combining mark, seven code
  // units a round: a break every 16 would fall on each of them in turn.
  const word = (length) => 'abc😀e\u0301'.repeat(Math.ceil(length / 7)).slice(0, length - 4) + 'word';

  it('may break in its middle without changing a character of it, but not in code', async () => {
    const app = await openReadyApp(harness());
    for (const [name, text, breaks] of [
      ['999 characters', `Before ${word(999)} after.`, false],
      ['5,000 characters', `Before ${word(5000)} after.`, true],
      ['5,000 characters in code', `Before \`${word(5000)}\` after.`, false],
    ]) {
      await app.emit([['message_start', {}], ['message_update', { content: text }], ['message_end', {}]]);
      await app.settle();
      const shown = await app.page.$eval('#messages .message.assistant:last-of-type .markdown p', (p) => ({
        text: p.textContent,
        breaks: p.querySelectorAll('wbr').length,
        cutPairs: [...p.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE).filter(
          (node) => /[\uD800-\uDBFF]$/.test(node.data) || /^[\uDC00-\uDFFF\u0300-\u036F]/.test(node.data),
        ).length,
      }));
      assert.equal(shown.text, text.replaceAll('`', ''), `${name}: every character`);
      assert.equal(shown.breaks > 0, breaks, `${name}: ${shown.breaks} places to break`);
      assert.equal(shown.cutPairs, 0, `${name}: no character cut from the next`);
    }
    await app.expectClean();
    await app.close();
  });
});

describe('text between the characters an inline rule starts at', () => {
  it('is text, and the references among it still stand for their characters', async () => {
    const app = await openReadyApp(harness());
    const text = 'Tom &amp; Jerry &#x41;&#66; &copy; &nope; &#xZZ; &&#x43; a]b &&amp;';
    await app.emit([['message_start', {}], ['message_update', { content: text }], ['message_end', {}]]);
    await app.settle();
    const shown = await app.page.$eval('#messages .message.assistant:last-of-type .markdown p', (p) => p.textContent);
    assert.equal(shown, 'Tom & Jerry AB © &nope; &#xZZ; &C a]b &&');
    await app.expectClean();
    await app.close();
  });
});
