// Tool cards read as text: a result shows the text the tool wrote, line by
// line in a monospace box, folded when long; the arguments show as their
// values; a collapsed card names its file or command beside the tool.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { chooseMenuItem, openReadyApp, useHarness } from './harness.mjs';
import { shotDir } from './view_checks.mjs';

const harness = useHarness(before, after);

const LISTING = 'total 12\ndrwxr-xr-x 2 me me 4096 .\ndrwxr-xr-x 9 me me 4096 ..\n-rw-r--r-- 1 me me  120 "quoted" name.txt';
const LONG = Array.from({ length: 60 }, (_, i) => `line ${i + 1}`).join('\n');

// [tool, arguments, result, the subject, the argument rows, the result as shown]
const CASES = [
  ['bash', { command: 'ls -la' }, { content: LISTING, details: null }, 'ls -la', [['command', 'ls -la']], LISTING],
  ['read', { path: 'src/main.ts', limit: 20 }, { content: 'const a = 1;', details: null }, 'src/main.ts',
    [['path', 'src/main.ts'], ['limit', '20']], 'const a = 1;'],
  ['write', { path: 'notes/a.md', content: '# A\n\nText' }, { content: 'Wrote 9 bytes', details: null }, 'notes/a.md',
    [['path', 'notes/a.md'], ['content', '# A\n\nText']], 'Wrote 9 bytes'],
  ['edit', { path: 'a.ts', edits: [{ old: 'x\ny', new: 'z' }] }, 'Applied 1 edit', 'a.ts',
    [['path', 'a.ts'], ['edits', ''], ['old', 'x\ny'], ['new', 'z']], 'Applied 1 edit'],
  ['bash', { command: 'printf "a\\nb"\necho done' }, 'a\nb\ndone', 'printf "a\\nb"', [['command', 'printf "a\\nb"\necho done']], 'a\nb\ndone'],
  ['wiki', { action: 'list' }, { content: '[]', details: { pages: 0 } }, '', [['action', 'list']], '[]'],
  ['browser', { action: 'open', url: 'https://example.com/docs' }, 'Opened', 'open https://example.com/docs',
    [['action', 'open'], ['url', 'https://example.com/docs']], 'Opened'],
  ['browser', { action: 'click', ref: '@e3' }, 'Clicked', 'click @e3', [['action', 'click'], ['ref', '@e3']], 'Clicked'],
  ['browser', { action: 'snapshot' }, '- button @e1', 'snapshot', [['action', 'snapshot']], '- button @e1'],
];

// What each card shows: the summary's parts, the argument rows as
// [key, the value's own text], the result, and the lines it takes.
const cardsShown = (page) => page.$$eval('#messages .tool-card', (cards) => cards.map((card) => {
  const output = card.querySelector('.tool-output');
  const style = output && getComputedStyle(output);
  return {
    name: card.querySelector('.tool-name').textContent,
    subject: card.querySelector('.tool-subject').textContent,
    args: [...card.querySelectorAll('.tool-args dt')].map((dt) => [dt.textContent, dt.nextElementSibling.querySelector(':scope > .tool-arg-value')?.textContent ?? '']),
    result: output?.textContent ?? null,
    lines: output ? Math.round((output.clientHeight - parseFloat(style.paddingTop) * 2) / parseFloat(style.lineHeight)) : 0,
    mono: style ? /mono/i.test(style.fontFamily) : false,
  };
}));

const lineHeightFixed = () => document.querySelectorAll('.tool-output').forEach((e) => (e.style.lineHeight = '16px'));

describe('tool cards', () => {
  it('show results as text with their line breaks, arguments as values and the subject beside the tool', async () => {
    const app = await openReadyApp(harness(), { viewport: { width: 800, height: 600 } });
    await app.send('Look around');
    const events = [['message_start', {}], ['message_update', { content: 'Looking.' }]];
    CASES.forEach(([tool, args, result], i) => events.push(
      ['tool_call_start', { toolCallId: `c${i}`, toolName: tool }],
      ['tool_call_end', { toolCallId: `c${i}`, args, isError: false }],
      ['tool_execution_start', { toolCallId: `c${i}`, toolName: tool, args }],
      ['tool_result', { toolCallId: `c${i}`, toolName: tool, result, isError: false }],
    ));
    await app.emit([...events, ['message_end', {}], ['agent_ready', {}]]);
    await app.page.evaluate(() => document.querySelectorAll('#messages .tool-card').forEach((d) => (d.open = true)));
    await app.page.evaluate(lineHeightFixed);
    const shown = await cardsShown(app.page);
    CASES.forEach(([tool, , , subject, args, result], i) => {
      assert.deepEqual(shown[i], { name: tool, subject, args, result, lines: result.split('\n').length, mono: true }, `${tool} ${subject}`);
    });
    await app.page.screenshot({ path: join(shotDir, 'tool-cards-800x600.png') });
    await app.expectClean();
    await app.close();
  });

  it('names the subject beside the tool of a collapsed card, and folds a long result', async () => {
    const app = await openReadyApp(harness(), { viewport: { width: 800, height: 600 } });
    const command = 'find . -name "*.ts" -newer package.json -exec grep -l TODO {} +';
    await app.emit([
      ['message_start', {}],
      ['tool_call_start', { toolCallId: 'c1', toolName: 'bash' }],
      ['tool_call_end', { toolCallId: 'c1', args: { command }, isError: false }],
      ['tool_result', { toolCallId: 'c1', toolName: 'bash', result: { content: LONG, details: null }, isError: false }],
      ['message_end', {}],
    ]);
    const summary = await app.page.$eval('.tool-card', (card) => {
      const box = (selector) => card.querySelector(selector).getBoundingClientRect();
      const [name, subject, state, whole] = [box('.tool-name'), box('.tool-subject'), box('.tool-state'), card.getBoundingClientRect()];
      return { open: card.open, title: card.querySelector('.tool-subject').textContent, oneRow: [subject, state].every((b) => Math.abs(b.top + b.bottom - name.top - name.bottom) < 6),
        inOrder: name.right <= subject.left && subject.right <= state.left && state.right <= whole.right };
    });
    assert.deepEqual(summary, { open: false, title: command, oneRow: true, inOrder: true });
    await app.page.click('.tool-card > summary');
    const folded = await app.page.$eval('.tool-card .tool-result', (box) => ({
      first: box.querySelector(':scope > div > .tool-output').textContent,
      more: box.querySelector('.tool-more > summary').textContent,
      whole: box.querySelector('.tool-more .tool-output').textContent,
    }));
    assert.equal(folded.first, `${LONG.split('\n').slice(0, 20).join('\n')}…`);
    assert.match(folded.more, /Show all/);
    assert.equal(folded.whole, LONG);
    await app.expectClean();
    await app.close();
  });

  it('show a redrawn result as its text', async () => {
    const row = (type, extra) => ({ id: `${type}-1`, type, content: '', timestamp: '2025-03-04T07:06:05+00:00', tool_call_id: null,
      tool_name: null, tool_args: null, tool_result: null, is_error: null, ...extra });
    const app = await openReadyApp(harness(), { arg: [row('user', { content: 'List' }),
      row('tool_call', { tool_call_id: 'c1', tool_name: 'bash', tool_args: { command: 'ls -la' } }),
      row('tool_result', { tool_call_id: 'c1', tool_name: 'bash', content: '', tool_result: { content: LISTING, details: null }, is_error: false })],
    init: (rows) => window.__fake.answer('get_agent_messages', rows) });
    await chooseMenuItem(app, 'Resume last session');
    await app.page.waitForSelector('.tool-card .tool-output', { state: 'attached' });
    await app.page.evaluate(lineHeightFixed);
    const [card] = await cardsShown(app.page);
    assert.deepEqual([card.subject, card.args, card.result], ['ls -la', [['command', 'ls -la']], LISTING]);
    await app.expectClean();
    await app.close();
  });
});
