// Notices: they stand at the top of the chat pane, clear of the work tabs,
// the composer and the browser's native view, which therefore stays shown,
// and hide neither a row of the chat nor an open dialog; they close by
// themselves (errors later), but not while pointed at or focused.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openReadyApp, useHarness } from './harness.mjs';
import { shotDir } from './view_checks.mjs';

const harness = useHarness(before, after);

const refusedAddress = async (page, address = 'javascript:alert(1)') => {
  await page.fill('#browser-address', address);
  await page.press('#browser-address', 'Enter');
  await page.waitForSelector('.notice.error');
};

// The notices' box against the boxes it must leave clear.
const overlaps = (page) => page.evaluate(() => {
  const box = (selector) => document.querySelector(selector).getBoundingClientRect();
  const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const notices = box('#notices');
  const pane = box('#chat-pane');
  const frame = box('#browser-frame');
  return {
    inChatPane: notices.left >= pane.left && notices.right <= pane.right && notices.top >= pane.top && notices.bottom <= pane.bottom,
    tabs: meet(notices, box('#work-tabs')),
    composer: meet(notices, box('#composer')),
    // The frame's box is where the native view lies.
    view: frame.width > 0 && meet(notices, frame),
  };
});

describe('notices', () => {
  const windows = [{ width: 1280, height: 800 }, { width: 800, height: 600 }, { width: 700, height: 1000 }];
  it('lie over the chat pane, clear of the tabs, the composer and the browser view, which stays shown', async () => {
    for (const viewport of windows) {
      const app = await openReadyApp(harness(), { viewport });
      const { page } = app;
      await page.waitForFunction(() => window.__fake.callsOf('browser_show').length === 1);
      await refusedAddress(page);
      await refusedAddress(page, 'file:///etc/passwd');
      await refusedAddress(page, 'not a url, and a long one that takes more than a single line of the notice to say what it is');
      const name = `${viewport.width}x${viewport.height}`;
      assert.deepEqual(await overlaps(page), { inChatPane: true, tabs: false, composer: false, view: false }, name);
      await app.settle();
      assert.deepEqual(await app.calls('browser_hide'), [], `${name}: the view is not hidden`);
      await page.screenshot({ path: join(shotDir, `notices-${name}.png`) });
      await app.expectClean();
      await app.close();
    }
  });

  it('hide neither the first row of the chat nor an open dialog\'s close button', async () => {
    // Whether the element drawn at each of a few points of `selector`'s box
    // is that element or inside it.
    const seen = (page, selector) => page.evaluate((selector) => {
      const target = document.querySelector(selector);
      const box = target.getBoundingClientRect();
      const points = [[0.1, 0.2], [0.5, 0.2], [0.9, 0.2], [0.5, 0.5]].map(([x, y]) => [box.left + x * box.width, box.top + y * box.height]);
      return points.every(([x, y]) => target.contains(document.elementFromPoint(x, y)));
    }, selector);
    for (const viewport of windows) {
      const app = await openReadyApp(harness(), { viewport });
      const { page } = app;
      const name = `${viewport.width}x${viewport.height}`;
      await app.send('The first question');
      await app.emit([['message_start', {}], ['message_update', { content: 'An answer.' }], ['message_end', {}], ['agent_ready', {}]]);
      await app.emit([['memory_saved', {}], ['memory_saved', {}]]);
      await refusedAddress(page);
      await app.settle();
      assert.equal(await page.locator('.notice').count(), 3, name);
      assert.ok(await seen(page, '#messages > .message:first-child'), `${name}: the first row is hidden`);
      await page.screenshot({ path: join(shotDir, `notices-rows-${name}.png`) });
      await page.click('#tab-skills');
      await page.click('#skill-new');
      await page.waitForSelector('[role=dialog] .dialog-head button');
      await app.emit([['memory_saved', {}], ['memory_saved', {}], ['memory_saved', {}]]);
      await app.settle();
      assert.ok(await seen(page, '[role=dialog] .dialog-head button'), `${name}: the dialog's close button is hidden`);
      await page.screenshot({ path: join(shotDir, `notices-dialog-${name}.png`) });
      await app.expectClean();
      await app.close();
    }
  });

  it('close by themselves, errors later, and stay while pointed at or focused', async () => {
    const app = await openReadyApp(harness(), { clock: Date.parse('2025-03-04T08:00:00Z') });
    const { page } = app;
    const count = () => page.locator('.notice').count();
    await app.emit([['memory_saved', {}]]);
    await page.waitForSelector('.notice');
    await page.clock.runFor(4000);
    assert.equal(await count(), 0, 'a confirmation has gone after 4 s');
    await refusedAddress(page);
    await page.clock.runFor(5000);
    assert.equal(await count(), 1, 'an error stays longer than 5 s');
    await page.clock.runFor(6000);
    assert.equal(await count(), 0, 'an error has gone after 11 s');

    for (const [how, keep, leave] of [
      ['pointed at', () => page.hover('.notice'), () => page.mouse.move(5, 300)],
      ['focused', () => page.focus('.notice button'), () => page.focus('#composer-input')],
    ]) {
      await refusedAddress(page);
      await keep();
      await page.clock.runFor(30000);
      assert.equal(await count(), 1, `${how}: it stays`);
      await leave();
      await page.clock.runFor(9000);
      assert.equal(await count(), 1, `${how}: its time starts again when left`);
      await page.clock.runFor(2000);
      assert.equal(await count(), 0, `${how}: then it closes`);
    }
    await app.expectClean();
    await app.close();
  });
});
