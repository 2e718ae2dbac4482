// The browser tab on the fake program: the frame is exactly the box the
// native view is given, the view is synced at most once a frame and hidden
// whenever something could lie over it, the address bar opens only web
// addresses, and the element list shows the page's texts as text.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function browser(options = {}) {
  const app = await openApp(harness(), options);
  await app.ready();
  await app.page.waitForFunction(() => window.__fake.callsOf('browser_show').length >= 1 || window.__fake.callsOf('browser_is_initialized').length >= 1 || document.querySelector('#browser-start'));
  return app;
}

// Waits until the page has settled its syncs, then compares the frame with
// the last one.
async function frameAgainstSync(app) {
  await app.settle();
  await sleep(50);
  await app.settle();
  return app.page.evaluate(() => {
    const syncs = window.__fake.callsOf('browser_sync_position');
    const args = syncs[syncs.length - 1];
    const frame = document.querySelector('#browser-frame').getBoundingClientRect();
    const pane = document.querySelector('#work-pane');
    const status = document.querySelector('#statusline').getBoundingClientRect();
    return {
      args, frame: { x: frame.x, y: frame.y, width: frame.width, height: frame.height },
      paneWidth: pane.clientWidth, paneBottom: pane.getBoundingClientRect().top + pane.clientHeight,
      statusTop: status.top, stacked: document.querySelector('#main').dataset.stacked === 'true',
      elementsOpen: document.querySelector('#browser-elements-toggle').getAttribute('aria-expanded') === 'true',
    };
  });
}

function assertFrame(got, name) {
  const { args, frame } = got;
  assert.ok(args, `${name}: a sync was sent`);
  assert.deepEqual(frame, { x: 0, y: 128, width: args.leftPanelWidth - args.elementsPanelWidth, height: args.webviewHeight }, name);
  assert.equal(args.leftPanelWidth, got.paneWidth, `${name}: the work pane's width`);
  // An open list is 288 px wide, yet leaves the page at least half the pane.
  assert.equal(args.elementsPanelWidth, got.elementsOpen ? Math.min(288, Math.floor(got.paneWidth / 2)) : 40, name);
  assert.ok(frame.width >= got.paneWidth / 2 || !got.elementsOpen, `${name}: the page keeps half the pane`);
  assert.equal(frame.y + frame.height, got.stacked ? got.paneBottom : got.statusTop, `${name}: down to the ${got.stacked ? 'pane bottom' : 'status line'}`);
}

describe('browser frame', () => {
  // [window, split, elements panel toggled from its default]
  const cases = [
    [{ width: 1100, height: 720 }, 0.5, false],
    [{ width: 1280, height: 800 }, 0.35, false],
    [{ width: 1280, height: 800 }, 0.35, true],
    [{ width: 1600, height: 1000 }, 0.8, true],
    [{ width: 800, height: 600 }, 0.5, false], // the program's first window: a pane of 400 px
    [{ width: 800, height: 600 }, 0.5, true],
    [{ width: 1280, height: 800 }, 0.6, false], // a pane of over 720 px: the list starts open
    [{ width: 700, height: 500 }, 0.6, false],
    [{ width: 700, height: 1000 }, 0.5, false], // stacked
    [{ width: 700, height: 1000 }, 0.4, true],
    [{ width: 800, height: 1000 }, 0.5, false], // stacked, the pane as wide as the window
  ];
  it('lies at x 0, y 128 with the size the last sync gives', async () => {
    const app = await browser();
    const { page } = app;
    for (const [viewport, split, toggle] of cases) {
      const name = `${viewport.width}x${viewport.height} split ${split}${toggle ? ' toggled' : ''}`;
      await page.evaluate((s) => localStorage.setItem('vorl_layout', JSON.stringify({ split: s, tab: 'browser', collapsed: false })), split);
      await page.setViewportSize(viewport);
      await page.reload();
      await page.waitForFunction(() => window.__fake.callsOf('browser_show').length === 1);
      const first = await frameAgainstSync(app);
      // The default goes by the width the tab has, not the window's.
      assert.equal(first.elementsOpen, first.paneWidth >= 720, `${name}: the list's default (pane ${first.paneWidth} px)`);
      if (toggle) await page.click('#browser-elements-toggle');
      assertFrame(await frameAgainstSync(app), name);
    }
    // The split moved by keys.
    await page.focus('#split');
    for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
    assertFrame(await frameAgainstSync(app), 'after the split moved');
    await app.expectClean();
    await app.close();
  });

  it('syncs at most once a frame during 50 resizes, the last one right', async () => {
    const app = await browser();
    const { page } = app;
    await page.evaluate(() => {
      window.__frames = 0;
      const count = () => {
        window.__frames++;
        requestAnimationFrame(count);
      };
      requestAnimationFrame(count);
      window.__syncsBefore = window.__fake.callsOf('browser_sync_position').length;
    });
    for (let i = 0; i < 50; i++) await page.setViewportSize({ width: 900 + i * 7, height: 650 + (i % 5) * 11 });
    const { frames, syncs } = await page.evaluate(() => ({
      frames: window.__frames, syncs: window.__fake.callsOf('browser_sync_position').length - window.__syncsBefore,
    }));
    assert.ok(syncs >= 1 && syncs <= frames + 1, `${syncs} syncs in ${frames} frames`);
    // Fifty resize events in one go: one call.
    const burst = await page.evaluate(async () => {
      const before = window.__fake.callsOf('browser_sync_position').length;
      document.querySelector('#work-pane').style.flexBasis = '47%';
      for (let i = 0; i < 50; i++) window.dispatchEvent(new Event('resize'));
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 20))));
      return window.__fake.callsOf('browser_sync_position').length - before;
    });
    assert.equal(burst, 1);
    assertFrame(await frameAgainstSync(app), 'after the resizes');
    await app.expectClean();
    await app.close();
  });

  it('hides the view for other tabs, a collapsed pane and anything over it, and shows it after, in order', async () => {
    const app = await browser();
    const { page } = app;
    const visibility = () => page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === 'browser_show' || c.cmd === 'browser_hide').map((c) => c.cmd.slice(8)));
    assert.deepEqual(await visibility(), ['show']);
    const order = await page.evaluate(() => window.__fake.calls.map((c) => c.cmd).filter((c) => c === 'browser_show' || c === 'browser_sync_position'));
    assert.equal(order[0], 'browser_sync_position', 'placed before it is shown');
    const steps = [
      ['terminal tab', () => page.click('#tab-terminal'), 'hide'],
      ['browser tab', () => page.click('#tab-browser'), 'show'],
      ['menu', () => page.click('#menu-button'), 'hide'],
      ['menu closed', () => page.keyboard.press('Escape'), 'show'],
      ['dialog', async () => {
        await page.click('#menu-button');
        await page.click('text=Open session…');
        await page.waitForSelector('[role=dialog]');
      }, ['hide', 'show', 'hide']],
      ['dialog closed', () => page.keyboard.press('Escape'), 'show'],
      ['pane collapsed', () => page.click('#pane-button'), 'hide'],
      ['pane open', () => page.click('#pane-button'), 'show'],
    ];
    const expected = ['show'];
    for (const [name, act, call] of steps) {
      await act();
      expected.push(...[call].flat());
      await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.cmd === 'browser_show' || c.cmd === 'browser_hide').length >= n, expected.length).catch(() => {});
      assert.deepEqual(await visibility(), expected, name);
    }
    // Another tab while a slow hide is in flight: nothing crosses.
    await page.evaluate(() => window.__fake.hold('browser_hide'));
    await page.click('#tab-editor');
    await page.click('#tab-browser');
    await page.click('#tab-wiki');
    await page.evaluate(() => window.__fake.release('browser_hide', true));
    await app.settle();
    await sleep(50);
    const last = (await visibility()).slice(expected.length);
    assert.deepEqual(last, ['hide', 'show', 'hide'].slice(0, last.length), 'in order');
    assert.equal(last[last.length - 1], 'hide', 'ends hidden on the wiki tab');
    await app.expectClean();
    await app.close();
  });

  it('offers Start while the view does not exist, and starts it', async () => {
    const app = await browser({ init: () => {
      window.__fake.fail('browser_init', 'Failed to create webview: no display');
      window.__fake.answer('browser_is_initialized', false);
    } });
    const { page } = app;
    await page.waitForSelector('#browser-start');
    assert.match(await page.textContent('#browser-frame'), /Failed to create webview: no display/);
    await page.evaluate(() => window.__fake.answer('browser_init', null));
    await page.click('#browser-start');
    await page.waitForFunction(() => window.__fake.callsOf('browser_show').length === 1);
    assert.equal(await page.locator('#browser-start').count(), 0);
    // A view that went away offers Start again.
    await page.evaluate(() => window.__fake.fail('browser_back', 'Browser not initialized'));
    await page.click('#browser-back');
    await page.waitForSelector('#browser-start');
    assert.equal(await page.locator('.notice').count(), 0, 'the Start button says it, no notice');
    await app.expectClean();
    await app.close();
  });

  it('reloads the welcome page once the view exists and after each theme or language change', async () => {
    const app = await browser({ init: () => window.__fake.fail('browser_reload_welcome', 'Browser not initialized') });
    const { page } = app;
    await page.waitForFunction(() => window.__fake.callsOf('browser_reload_welcome').length === 1);
    await page.evaluate(() => window.__fake.answer('browser_reload_welcome', 'skipped: not on welcome page'));
    await page.click('#menu-button');
    await page.click('text=Dark');
    await page.click('#menu-button');
    await page.click('text=中文');
    await page.waitForFunction(() => window.__fake.callsOf('browser_reload_welcome').length === 3);
    await app.expectClean();
    await app.close();
  });

  // The welcome page reads the theme and the language from the program's
  // settings, so it reloads only once the program has saved the choice.
  const choices = [['Dark', 'set_ui_theme', 'dark'], ['中文', 'set_ui_language', 'zh']];
  it('reloads the welcome page only after the program saved the new theme or language', async () => {
    const app = await browser();
    const { page } = app;
    await page.waitForFunction(() => window.__fake.callsOf('browser_reload_welcome').length === 1);
    const shown = () => page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.language]);
    let reloads = 1;
    for (const [label, command, value] of choices) {
      await app.hold(command);
      await page.click('#menu-button');
      await page.click(`[role=menu] >> text="${label}"`);
      await page.waitForFunction((c) => window.__fake.waiting(c) === 1, command);
      await app.settle();
      assert.equal((await app.calls('browser_reload_welcome')).length, reloads, `${label}: not before ${command} answered`);
      assert.ok(!(await shown()).includes(value), `${label}: applied once it is saved`);
      await app.release(command, true);
      reloads++;
      await page.waitForFunction((n) => window.__fake.callsOf('browser_reload_welcome').length === n, reloads);
      assert.ok((await shown()).includes(value), `${label}: applied`);
    }
    await app.expectClean();
    await app.close();
  });
});

describe('browser address and elements', () => {
  // [typed, what browser_open gets (null: no call), the notice]
  const addresses = [
    ['example.com', 'https://example.com/', null],
    ['  https://Example.COM/Path?q=1  ', 'https://example.com/Path?q=1', null],
    ['http://127.0.0.1:8080/a', 'http://127.0.0.1:8080/a', null],
    ['localhost:3000/x', 'https://localhost:3000/x', null],
    ['javascript:alert(1)', null, 'Only http and https addresses open here: javascript:alert(1)'],
    ['file:///etc/passwd', null, 'Only http and https addresses open here: file:///etc/passwd'],
    ['data:text/html,<b>x</b>', null, 'Only http and https addresses open here: data:text/html,<b>x</b>'],
    ['not a url', null, 'That is not a web address: not a url'],
    ['http://', null, 'That is not a web address: http://'],
    ['   ', null, null],
  ];
  it('opens web addresses, adds https:// where no scheme is given, and refuses the rest', async () => {
    const app = await browser();
    const { page } = app;
    for (const [typed, url, notice] of addresses) {
      await page.evaluate(() => {
        window.__fake.calls.splice(0);
        document.querySelectorAll('.notice').forEach((n) => n.remove());
      });
      await page.fill('#browser-address', typed);
      await page.press('#browser-address', 'Enter');
      await app.settle();
      assert.deepEqual(await app.calls('browser_open'), url ? [{ url }] : [], typed);
      const notices = await page.locator('.notice').allTextContents();
      assert.deepEqual(notices.map((n) => n.replace(/✕$/, '')), notice ? [notice] : [], typed);
    }
    await app.expectClean();
    await app.close();
  });

  it('shows the web address the view holds once the view is there, and none for the welcome page', async () => {
    for (const [held, shown] of [['http://127.0.0.1:9/ordered?id=7', 'http://127.0.0.1:9/ordered?id=7'], ['data:text/html,welcome', '']]) {
      const app = await browser({ init: (url) => window.__fake.answer('browser_get_url', url), arg: held });
      await app.page.waitForFunction(() => window.__fake.callsOf('browser_get_url').length >= 1);
      await app.settle();
      assert.equal(await app.page.inputValue('#browser-address'), shown, held);
      await app.expectClean();
      await app.close();
    }
  });

  it('shows the address the page reached after open, back, forward and a click', async () => {
    const app = await browser();
    const { page } = app;
    const steps = [
      ['open', async () => {
        await page.fill('#browser-address', 'example.com');
        await page.press('#browser-address', 'Enter');
        await page.focus('#browser-back');
      }],
      ['back', () => page.click('#browser-back')],
      ['forward', () => page.click('#browser-forward')],
    ];
    for (const [name, act] of steps) {
      const landed = `https://example.com/${name}`;
      await page.evaluate((u) => window.__fake.answer('browser_get_url', u), landed);
      await act();
      const shownBefore = await page.inputValue('#browser-address');
      assert.notEqual(shownBefore, landed, `${name}: not before the page moved`);
      await page.waitForFunction((u) => document.querySelector('#browser-address').value === u, landed, { timeout: 2000 });
    }
    await page.evaluate(() => window.__fake.fail('browser_get_url', 'Timeout waiting for URL result'));
    await page.click('#browser-scroll-down');
    await page.click('#browser-scroll-up');
    assert.deepEqual(await app.calls('browser_scroll'), [{ direction: 'down' }, { direction: 'up' }]);
    await sleep(700);
    assert.equal(await page.inputValue('#browser-address'), 'https://example.com/forward', 'a failed read changes nothing');
    await app.expectClean();
    await app.close();
  });

  it('lists the elements as text, and clicks one by Enter or by mouse', async () => {
    const hostile = '<img src=x onerror="window.__pwned=1">';
    const app = await browser({ viewport: { width: 700, height: 600 }, arg: hostile, init: (text) => window.__fake.answer('browser_snapshot', [
      { ref: 'e1', tag: 'a', type: null, name: null, url: '/docs', text: 'Docs' },
      { ref: 'e2', tag: 'button', type: 'submit', name: 'go', text },
      { ref: 'e5', tag: 'input', type: 'text', name: '<b>q</b>', value: '', text: null },
    ]) });
    const { page } = app;
    assert.equal(await page.getAttribute('#browser-elements-toggle', 'aria-expanded'), 'false');
    await page.click('#browser-snapshot');
    await page.waitForSelector('[role=option]');
    assert.equal(await page.getAttribute('#browser-elements-toggle', 'aria-expanded'), 'true', 'the list opens');
    const rows = await page.locator('[role=option]').allTextContents();
    assert.deepEqual(rows, ['e1aDocs', `e2buttonsubmit · go${hostile}`, 'e5inputtext · <b>q</b>']);
    assert.equal(await page.locator('#browser-elements img, #browser-elements b').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'browser-elements-list');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.locator('[role=option]').nth(2).click();
    assert.deepEqual(await app.calls('browser_click'), [{ refElem: 'e2' }, { refElem: 'e5' }]);
    await page.waitForFunction(() => window.__fake.callsOf('browser_get_url').length >= 1);
    await app.expectClean();
    await app.close();
  });

  it('marks the element list out of date once the page moved, until the next snapshot', async () => {
    const app = await browser({ init: () => window.__fake.answer('browser_snapshot', [{ ref: 'e1', tag: 'a', type: null, name: null, text: 'Docs' }]) });
    const { page } = app;
    const stale = () => page.isVisible('#browser-elements-stale');
    await page.click('#browser-back');
    await app.settle();
    assert.equal(await stale(), false, 'no list, nothing to mark');
    await page.click('#browser-snapshot');
    await page.waitForSelector('[role=option]');
    assert.equal(await stale(), false);
    for (const [name, act] of [
      ['back', () => page.click('#browser-back')],
      ['forward', () => page.click('#browser-forward')],
      ['a click in the list', () => page.click('[role=option]')],
      ['an address', async () => {
        await page.fill('#browser-address', 'example.com');
        await page.press('#browser-address', 'Enter');
      }],
    ]) {
      await act();
      await page.waitForSelector('#browser-elements-stale', { state: 'visible' });
      assert.equal(await page.textContent('#browser-elements-stale'), 'The page has changed since this list: take a snapshot again.', name);
      await page.click('#browser-snapshot');
      await page.waitForSelector('#browser-elements-stale', { state: 'hidden' });
    }
    await page.click('#browser-scroll-down');
    await app.settle();
    assert.equal(await stale(), false, 'scrolling keeps the list');
    await app.expectClean();
    await app.close();
  });

  for (const language of ['en', 'zh']) {
    it(`shows the whole address hint at 800x600 (${language})`, async () => {
      const app = await browser({ viewport: { width: 800, height: 600 }, init: (l) => window.__fake.answer('get_ui_language', l), arg: language });
      const { page } = app;
      await page.waitForFunction((l) => document.documentElement.dataset.language === l, language);
      const { needed, room } = await page.$eval('#browser-address', (input) => {
        const style = getComputedStyle(input);
        const context = document.createElement('canvas').getContext('2d');
        context.font = style.font;
        return { needed: context.measureText(input.placeholder).width,
          room: input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) };
      });
      assert.ok(needed <= room, `the hint needs ${needed} px, the field has ${room}`);
      await app.expectClean();
      await app.close();
    });
  }

  it('shows the last snapshot asked for, whichever answer comes last', async () => {
    const app = await browser();
    const { page } = app;
    const texts = () => page.locator('.element-text').allTextContents();
    // The first snapshot is of the page before it changed, and answers last.
    await page.evaluate(() => {
      const row = (text) => [{ ref: 'e1', tag: 'button', type: null, name: null, text }];
      let asked = 0;
      window.__fake.on('browser_snapshot', () => (++asked === 1
        ? new Promise((done) => { window.__answerFirst = () => done(row('before')); })
        : row('after')));
    });
    await page.click('#browser-snapshot');
    await page.click('#browser-snapshot');
    await page.waitForSelector('.element-text');
    await page.evaluate(() => window.__answerFirst());
    await app.settle();
    assert.deepEqual(await texts(), ['after']);
    await app.expectClean();
    await app.close();
  });
});

describe('the address field follows the view', () => {
  it('shows each address the view reaches by itself, but never over what the user is typing', async () => {
    const app = await browser();
    const { page } = app;
    const moved = (url) => app.emit([['browser_url_changed', { url }]]);
    const field = () => page.inputValue('#browser-address');
    // [step, then the field]
    const steps = [
      ['a link in the page', () => moved('http://127.0.0.1:9/next'), 'http://127.0.0.1:9/next'],
      ['a redirect', () => moved('http://127.0.0.1:9/landed'), 'http://127.0.0.1:9/landed'],
      ['focused, untouched, it still follows', async () => {
        await page.focus('#browser-address');
        await moved('http://127.0.0.1:9/back');
      }, 'http://127.0.0.1:9/back'],
      ['the user types', () => page.keyboard.type('/x'), 'http://127.0.0.1:9/back/x'],
      ['the view moves meanwhile', () => moved('http://127.0.0.1:9/agent'), 'http://127.0.0.1:9/back/x'],
      ['left, the typed text stays until the view moves', () => page.focus('#browser-back'), 'http://127.0.0.1:9/back/x'],
      ['the agent opens a page', () => moved('http://127.0.0.1:9/agent-two'), 'http://127.0.0.1:9/agent-two'],
      ['the welcome page has no address', () => moved(''), ''],
    ];
    for (const [name, act, shown] of steps) {
      await act();
      await app.settle();
      assert.equal(await field(), shown, name);
    }
    await app.expectClean();
    await app.close();
  });
});
