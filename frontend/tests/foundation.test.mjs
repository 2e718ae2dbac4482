// The frame: layout and its stored state, the work tabs, themes, and the
// harness itself (it must see a broken contract call).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const boxes = (page) =>
  page.evaluate(() => {
    const box = (selector) => {
      const r = document.querySelector(selector).getBoundingClientRect();
      return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };
    };
    return { title: box('#titlebar'), work: box('#work-pane'), chat: box('#chat-pane'), status: box('#statusline'), tabs: box('#work-tabs') };
  });

describe('layout', () => {
  const cases = [
    { name: 'wide window', viewport: { width: 1200, height: 800 }, stacked: false },
    { name: 'square window', viewport: { width: 800, height: 800 }, stacked: false },
    { name: 'tall window', viewport: { width: 600, height: 900 }, stacked: true },
  ];
  for (const { name, viewport, stacked } of cases) {
    it(`places the panes for a ${name}`, async () => {
      const app = await openApp(harness(), { viewport });
      const b = await boxes(app.page);
      assert.equal(b.title.h, 36);
      assert.equal(b.title.y, 0);
      assert.equal(b.tabs.y, 36);
      assert.equal(b.status.y + b.status.h, viewport.height);
      if (stacked) {
        assert.ok(b.work.y + b.work.h <= b.chat.y, 'work pane above the chat');
        assert.equal(b.work.w, viewport.width);
      } else {
        assert.ok(b.work.x + b.work.w <= b.chat.x, 'work pane left of the chat');
        assert.equal(b.work.y, 36);
      }
      await app.expectClean();
      await app.close();
    });
  }

  it('keeps split, tab and collapse under vorl_layout', async () => {
    const app = await openApp(harness());
    const { page } = app;
    await page.focus('#split');
    const before = (await boxes(page)).work.w;
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.ok((await boxes(page)).work.w > before);
    await page.focus('#tab-browser');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-terminal');
    assert.equal(await page.getAttribute('#tab-terminal', 'aria-selected'), 'true');
    assert.equal(await page.isHidden('#panel-browser'), true);
    await page.keyboard.press('End');
    assert.equal(await page.getAttribute('#tab-tasks', 'aria-selected'), 'true');
    await page.keyboard.press('Control+b');
    assert.equal(await page.isHidden('#work-pane'), true);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('vorl_layout')));
    assert.deepEqual(stored, { split: 0.54, tab: 'tasks', collapsed: true });
    await page.reload();
    assert.equal(await page.isHidden('#work-pane'), true);
    await page.keyboard.press('Control+b');
    assert.equal(await page.getAttribute('#tab-tasks', 'aria-selected'), 'true');
    await app.expectClean();
    await app.close();
  });

  it('cycles the regions with F6', async () => {
    const app = await openApp(harness());
    const { page } = app;
    const region = () => page.evaluate(() => document.activeElement.closest('[data-region]')?.id);
    // From the composer, where the window starts; the browser's page is a
    // region inside the work pane.
    assert.equal(await region(), 'chat-pane');
    const seen = [];
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('F6');
      seen.push(await region());
    }
    assert.deepEqual(seen, ['statusline', 'titlebar', 'work-pane', 'browser-frame', 'chat-pane']);
    await page.keyboard.press('Shift+F6');
    assert.equal(await region(), 'browser-frame');
    await app.expectClean();
    await app.close();
  });
});

describe('themes', () => {
  it('applies the stored theme and switches it from the menu', async () => {
    const app = await openApp(harness(), { init: () => localStorage.setItem('vorl_theme', 'dark') });
    const { page } = app;
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    const dark = await background();
    await page.click('#menu-button');
    await page.click('[role=menuitemradio]:has-text("Light")');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    assert.notEqual(await background(), dark);
    assert.equal(await page.evaluate(() => localStorage.getItem('vorl_theme')), 'light');
    assert.deepEqual(await app.calls('set_ui_theme'), [{ theme: 'light' }]);
    await app.expectClean();
    await app.close();
  });
});

describe('links', () => {
  it('open with the system\'s handler, and a failure says so in a notice', async () => {
    // The system's answer where nothing handles web links.
    const app = await openApp(harness(), { init: () => window.__fake.fail('plugin:opener|open_url', 'Operation not supported') });
    const { page } = app;
    await app.ready();
    await app.emit([['message_start', {}], ['message_update', { content: 'See [the docs](https://example.com/docs).' }], ['message_end', {}]]);
    await page.click('#messages a');
    await page.waitForSelector('.notice.error');
    assert.equal(await page.textContent('.notice.error span'), 'The link could not be opened: Operation not supported');
    assert.deepEqual(await app.calls('plugin:opener|open_url'), [{ url: 'https://example.com/docs' }]);
    assert.equal(new URL(page.url()).pathname, '/', 'the page stays');
    await app.expectClean();
    await app.close();
  });
});

describe('harness', () => {
  it('reports a call that breaks the contract', async () => {
    const app = await openApp(harness());
    const cases = [
      ['set_ui_theme', { thme: 'dark' }, 'contract: set_ui_theme: undeclared key thme'],
      ['set_ui_theme', {}, 'contract: set_ui_theme: theme: missing'],
      ['shell_resize', { rows: 70000, cols: 80 }, 'contract: shell_resize: rows: not small count: 70000'],
      ['no_such_command', {}, 'contract: unknown command no_such_command'],
      ['send_gui_message', { message: 'x', images: [{ data: 'a' }] }, 'contract: send_gui_message: images: [0] mime_type: missing'],
    ];
    for (const [cmd, args, problem] of cases) {
      const seen = await app.page.evaluate(async ([c, a]) => {
        window.__fake.problems.length = 0;
        await window.__vorl.invoke(c, a).catch(() => {});
        return window.__fake.problems.slice();
      }, [cmd, args]);
      assert.deepEqual(seen, [problem]);
    }
    await app.page.evaluate(() => (window.__fake.problems.length = 0));
    await app.close();
  });
});
