// The chat pane at the program's first window size (800x600): queued
// messages take their own room above the composer and leave the end of the
// conversation in view; tables keep their words whole and scroll sideways
// in their own box; the composer's hint takes at most two lines.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openReadyApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);
const SMALL = { width: 800, height: 600 };

const ANSWER = `${Array.from({ length: 30 }, (_, i) => `Line ${i}`).join('\n\n')}\n\nTHE END`;

describe('queued messages', () => {
  it('take their own room above the composer, the end of the conversation in view', async () => {
    const app = await openReadyApp(harness(), { viewport: SMALL, init: () => window.__fake.on('send_gui_message', () => new Promise(() => {})) });
    const { page } = app;
    await app.send('First');
    await app.emit([['message_start', {}], ['message_update', { content: ANSWER }]]);
    for (const chips of [3, 8]) {
      while (await page.locator('.queue .chip').count() < chips) await app.send(`Queued message with a few words ${await page.locator('.queue .chip').count()}`);
      await app.settle();
      const boxes = await page.evaluate(() => {
        const box = (e) => e.getBoundingClientRect();
        const messages = document.querySelector('#messages');
        const last = [...messages.querySelectorAll('.markdown p')].pop();
        const queue = document.querySelector('.queue');
        return {
          end: box(last).bottom <= box(messages).bottom && box(last).top >= box(messages).top,
          apart: box(messages).bottom <= box(queue).top && box(queue).bottom <= box(document.querySelector('#composer')).top,
          queueHeight: box(queue).height,
          lastChipReachable: queue.scrollHeight > queue.clientHeight ? getComputedStyle(queue).overflowY === 'auto' : true,
          messagesHeight: box(messages).height,
        };
      });
      const name = `${chips} chips`;
      assert.equal(boxes.end, true, `${name}: the last line is in view`);
      assert.equal(boxes.apart, true, `${name}: the chips lie between the conversation and the composer`);
      assert.ok(boxes.queueHeight <= 110, `${name}: the chips take at most three rows (${boxes.queueHeight} px)`);
      assert.equal(boxes.lastChipReachable, true, `${name}: further chips scroll`);
      assert.ok(boxes.messagesHeight >= 250, `${name}: the conversation keeps its room (${boxes.messagesHeight} px)`);
    }
    await app.expectClean();
    await app.close();
  });
});

const TABLE = ['| Name | Status | Owner | Updated | Notes | Tracking address |', '|---|---|---|---|---|---|',
  '| parser | Done | Ana | 2025-03-04 | Ready for review | https://example.com/issues/parser-rewrite-follow-up |',
  '| lexer | Blocked | Bo | 2025-03-05 | Waits on the parser | https://example.com/issues/lexer |'].join('\n');
const LONG_WORD = 'x'.repeat(300);

describe('tables and long words', () => {
  it('keep short words whole in table cells, scroll a wide table in its own box, and break only a word longer than the box', async () => {
    const app = await openReadyApp(harness(), { viewport: SMALL });
    const { page } = app;
    await app.emit([['message_start', {}], ['message_update', { content: `${TABLE}\n\nA word longer than the box: ${LONG_WORD} ends here.` }], ['message_end', {}]]);
    const shown = await page.evaluate(() => {
      const messages = document.querySelector('#messages');
      const table = messages.querySelector('table');
      const box = table.parentElement;
      // A cell whose line breaks between two letters or digits: a word
      // broken (lines may break at spaces and after punctuation).
      const top = (node, at) => {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + 1);
        return Math.round(range.getBoundingClientRect().top);
      };
      const wordBroken = (node) => [...node.data].some((c, i) => i > 0 && /\w/.test(node.data[i - 1]) && /\w/.test(c) && top(node, i) !== top(node, i - 1));
      const broken = [...table.querySelectorAll('th, td')].filter((cell) => {
        const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) if (wordBroken(node)) return true;
        return false;
      }).map((cell) => cell.textContent);
      const paragraph = [...messages.querySelectorAll('.markdown p')].pop();
      return {
        broken,
        scrollsSideways: box.scrollWidth > box.clientWidth && getComputedStyle(box).overflowX === 'auto',
        boxWithinAnswer: box.getBoundingClientRect().right <= messages.getBoundingClientRect().right,
        conversationScrolls: messages.scrollWidth > messages.clientWidth,
        longWordWithin: paragraph.scrollWidth <= paragraph.clientWidth,
      };
    });
    assert.deepEqual(shown, { broken: [], scrollsSideways: true, boxWithinAnswer: true, conversationScrolls: false, longWordWithin: true });
    await app.expectClean();
    await app.close();
  });
});

describe('the composer', () => {
  for (const language of ['en', 'zh']) {
    it(`shows its hint on at most two lines at 800x600 (${language})`, async () => {
      const app = await openReadyApp(harness(), { viewport: SMALL, init: (l) => window.__fake.answer('get_ui_language', l), arg: language });
      await app.page.waitForFunction((l) => document.documentElement.dataset.language === l, language);
      const lines = await app.page.evaluate(() => {
        const input = document.querySelector('#composer-input');
        const style = getComputedStyle(input);
        // A copy of the text area's text box holding `text`: its height.
        const height = (text) => {
          const copy = document.createElement('div');
          for (const name of ['font', 'lineHeight', 'letterSpacing', 'whiteSpace', 'overflowWrap', 'wordBreak']) copy.style[name] = style[name];
          copy.style.width = `${input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)}px`;
          copy.style.position = 'absolute';
          copy.textContent = text;
          document.body.append(copy);
          const h = copy.getBoundingClientRect().height;
          copy.remove();
          return h;
        };
        return Math.round(height(input.placeholder) / height('x'));
      });
      assert.ok(lines <= 2, `the hint takes ${lines} lines`);
      await app.expectClean();
      await app.close();
    });
  }
});
