// Keyboard only: Enter, Shift+Enter and input-method composition in the
// composer, Esc for menus, dialogs and a streaming reply, Ctrl+N, Ctrl+K,
// and dialogs that keep and return focus.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openReadyApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const started = (options) => openReadyApp(harness(), options);

describe('composer keys', () => {
  // [what is pressed, the text then in the field, messages sent]
  const cases = [
    ['Enter', { key: 'Enter' }, '', ['hello']],
    ['Shift+Enter', { key: 'Enter', shiftKey: true }, 'hello\n', []],
    ['Enter while composing', { key: 'Enter', isComposing: true }, 'hello', []],
    ['Enter that commits a composition', { key: 'Enter', keyCode: 229 }, 'hello', []],
    ['Ctrl+Enter', { key: 'Enter', ctrlKey: true }, '', ['hello']],
  ];
  it('sends on Enter only, never while an input method composes', async () => {
    const app = await started();
    for (const [name, init, left, sent] of cases) {
      await app.page.fill('#composer-input', 'hello');
      await app.page.focus('#composer-input');
      await app.page.evaluate(() => window.__fake.calls.splice(0));
      if (init.isComposing || init.keyCode) {
        await app.page.evaluate((init) => {
          const input = document.querySelector('#composer-input');
          input.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
          input.dispatchEvent(new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true }));
          input.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: '好' }));
        }, init);
      } else {
        const keys = [init.shiftKey && 'Shift', init.ctrlKey && 'Control', 'Enter'].filter(Boolean).join('+');
        await app.page.keyboard.press(keys);
      }
      await app.settle();
      assert.equal(await app.page.inputValue('#composer-input'), left, name);
      assert.deepEqual((await app.calls('send_gui_message')).map((c) => c.message), sent, name);
      await app.emit([['agent_ready', {}]]);
    }
    await app.expectClean();
    await app.close();
  });
});

describe('keyboard-only flows', () => {
  it('sends, stops with Esc, starts a new session and finds a session, without a mouse', async () => {
    const app = await started({ init: () => window.__fake.on('send_gui_message', () => new Promise(() => {})) });
    const { page } = app;
    // F6 goes round the regions: title bar, work pane, browser page, chat,
    // status line, and back to the composer the window started in.
    const regions = [];
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('F6');
      regions.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepEqual(regions, ['model-select', 'menu-button', 'tab-browser', 'browser-frame', 'composer-input']);
    await page.keyboard.type('Write a poem');
    await page.keyboard.press('Enter');
    await app.emit([['message_start', {}], ['message_update', { content: 'Roses' }]]);
    await page.keyboard.press('Escape');
    assert.equal((await app.calls('stop_streaming')).length, 1);
    await app.emit([['streaming_stopped', { reason: 'interrupted' }]]);
    await page.keyboard.press('Control+n');
    await page.waitForFunction(() => window.__fake.callsOf('session_new').length === 1);
    await page.keyboard.press('Control+k');
    await page.waitForSelector('[role=option]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__fake.callsOf('session_load').length === 1);
    await app.expectClean();
    await app.close();
  });

  it('opens the menu by keys; Esc closes it before anything else, and focus returns', async () => {
    const app = await started({ init: () => window.__fake.on('send_gui_message', () => new Promise(() => {})) });
    const { page } = app;
    await app.send('Hello');
    await app.emit([['message_start', {}]]);
    await page.focus('#menu-button');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'menuitem');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role=menu]').count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'menu-button');
    assert.equal((await app.calls('stop_streaming')).length, 0, 'Esc closed the menu, not the reply');
    // A dialog keeps focus inside on Tab and gives it back on Esc.
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Open session…Ctrl+K');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role=dialog]');
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press('Tab');
      assert.ok(await page.evaluate(() => !!document.activeElement.closest('[role=dialog]')), 'focus stays in the dialog');
    }
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'menu-button');
    assert.equal((await app.calls('stop_streaming')).length, 0);
    await page.keyboard.press('Escape');
    assert.equal((await app.calls('stop_streaming')).length, 1);
    await app.expectClean();
    await app.close();
  });

  it('leaves Esc and Ctrl+N to an element that owns its keys', async () => {
    const app = await started({ init: () => window.__fake.on('send_gui_message', () => new Promise(() => {})) });
    const { page } = app;
    await app.send('Hello');
    await app.emit([['message_start', {}]]);
    await page.evaluate(() => {
      const own = document.createElement('textarea');
      own.id = 'own';
      own.setAttribute('data-own-keys', '');
      document.querySelector('#panel-browser').append(own);
      own.focus();
    });
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+n');
    assert.equal((await app.calls('stop_streaming')).length, 0);
    assert.equal((await app.calls('session_new')).length, 0);
    await page.keyboard.press('F6');
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'own');
    await app.expectClean();
    await app.close();
  });

  it('reaches every control by Tab with a visible focus ring, and comes round to the first', async () => {
    const app = await started();
    const { page } = app;
    const seen = new Set();
    const focused = () => page.evaluate(() => {
      const e = document.activeElement;
      const style = getComputedStyle(e);
      return { id: e.id || e.getAttribute('aria-label') || e.tagName, ring: style.outlineStyle !== 'none' && style.outlineWidth !== '0px' };
    });
    await page.focus('#menu-button');
    let last = null;
    for (let i = 0; i < 40; i++) {
      const info = await focused();
      if (info.id === 'menu-button' && seen.size > 0) break; // round to the first
      assert.notEqual(info.id, 'BODY', `a Tab after ${last} stops on nothing`);
      seen.add(info.id);
      last = info.id;
      assert.ok(info.ring, `${info.id} shows its focus`);
      await page.keyboard.press('Tab');
    }
    assert.equal((await focused()).id, 'menu-button', 'Tab after the last control comes to the first');
    assert.equal(last, 'mode-button', 'the status line ends the round');
    await page.keyboard.press('Shift+Tab');
    assert.equal((await focused()).id, 'mode-button', 'Shift+Tab before the first comes to the last');
    for (const id of ['menu-button', 'pane-button', 'win-close', 'tab-browser', 'split', 'messages', 'attach-button', 'composer-input', 'send-button', 'model-select', 'mode-button']) {
      assert.ok(seen.has(id), `${id} is reached by Tab (${[...seen].join(', ')})`);
    }
    await app.expectClean();
    await app.close();
  });
});

describe('the window\'s keys from the browser panel\'s page', () => {
  // The program hands them over as the page's own key names. [name, the key,
  // whether an answer is running, what then holds]
  const ctrl = (key, code) => ({ key, code, ctrl: true, shift: false });
  const cases = [
    ['Ctrl+4', ctrl('4', 'Digit4'), false, () => document.querySelector('#work-tabs [aria-selected=true]').id === 'tab-wiki'],
    ['Esc', { key: 'Escape', code: 'Escape', ctrl: false, shift: false }, true, () => window.__fake.callsOf('stop_streaming').length === 1],
    ['Ctrl+K', ctrl('k', 'KeyK'), false, () => document.querySelector('[role=dialog] [role=option]') !== null],
    ['Ctrl+N', ctrl('n', 'KeyN'), false, () => window.__fake.callsOf('session_new').length === 1],
    ['Ctrl+,', ctrl(',', 'Comma'), false, () => document.querySelector('[role=dialog]') !== null],
  ];
  it('act as pressed in the window', async () => {
    for (const [name, key, running, holds] of cases) {
      const app = await started({ init: () => window.__fake.on('send_gui_message', () => new Promise(() => {})) });
      if (running) {
        await app.send('Hello');
        await app.emit([['message_start', {}]]);
      }
      await app.emit([['window_key', key]]);
      await app.page.waitForFunction(holds, null, { timeout: 5000 }).catch(() => assert.fail(`${name} did nothing`));
      await app.expectClean();
      await app.close();
    }
  });
});

describe('work panels by keyboard', () => {
  it('picks each tab with Ctrl+1 to Ctrl+6 and the arrow keys, also from inside the terminal', async () => {
    const app = await started();
    const { page } = app;
    const selected = () => page.evaluate(() => document.querySelector('#work-tabs [aria-selected=true]').id);
    const tabs = ['browser', 'terminal', 'editor', 'wiki', 'skills', 'tasks'];
    for (const [index, tab] of tabs.entries()) {
      await page.keyboard.press(`Control+${index + 1}`);
      assert.equal(await selected(), `tab-${tab}`);
    }
    await page.focus('#tab-tasks');
    await page.keyboard.press('ArrowRight');
    assert.equal(await selected(), 'tab-browser');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await selected(), 'tab-tasks');
    await page.keyboard.press('Control+2');
    await page.waitForSelector('.xterm-helper-textarea');
    await page.focus('.xterm-helper-textarea');
    await page.keyboard.press('Control+3');
    assert.equal(await selected(), 'tab-editor');
    assert.deepEqual(await app.calls('shell_input'), [], 'the shell got no key');
    await app.expectClean();
    await app.close();
  });

  it('works the browser toolbar and the element list by keys', async () => {
    const app = await started();
    const { page } = app;
    await page.focus('#tab-browser');
    const reached = [];
    for (let i = 0; i < 7; i++) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepEqual(reached, ['browser-back', 'browser-forward', 'browser-address', 'browser-scroll-up', 'browser-scroll-down', 'browser-snapshot', 'browser-elements-toggle']);
    await page.focus('#browser-address');
    await page.keyboard.type('example.com');
    await page.keyboard.press('Enter');
    assert.deepEqual(await app.calls('browser_open'), [{ url: 'https://example.com/' }]);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    assert.equal((await app.calls('browser_forward')).length, 1);
    await page.focus('#browser-snapshot');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role=option]');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'listbox');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    assert.deepEqual(await app.calls('browser_click'), [{ refElem: 'e4' }]);
    await app.expectClean();
    await app.close();
  });

  it('opens, edits and saves a file in the editor without a mouse', async () => {
    const app = await started();
    const { page } = app;
    await page.keyboard.press('Control+3');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'editor-open');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.cm-content');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'tab');
    await page.focus('.cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('More.');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+k');
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => window.__fake.callsOf('save_file').length === 1);
    assert.deepEqual(await app.calls('save_file'), [{ path: '/home/user/project/notes.md', content: '# Notes\nMore.' }]);
    assert.deepEqual(await app.calls('session_list'), [], 'Ctrl+K stayed in the editor');
    await page.keyboard.press('F6');
    assert.equal(await page.evaluate(() => !!document.activeElement.closest('.cm-editor')), false, 'F6 leaves the editor');
    await app.expectClean();
    await app.close();
  });
});

describe('where the keyboard goes', () => {
  it('starts in the composer: the first keys typed are its text', async () => {
    const app = await started();
    const { page } = app;
    assert.equal(await page.evaluate(() => document.activeElement.id), 'composer-input');
    await page.keyboard.type('first words');
    assert.equal(await page.inputValue('#composer-input'), 'first words');
    await app.expectClean();
    await app.close();
  });

  it('goes into the browser panel\'s view by Tab from the toolbar and by F6, never by a click or the window\'s return', async () => {
    const app = await started();
    const { page } = app;
    const focusCalls = async () => (await app.calls('browser_focus')).map((call) => (call.backwards ? 'last' : 'first'));
    await page.waitForFunction(() => window.__fake.callsOf('browser_show').length >= 1);
    await page.focus('#browser-elements-toggle');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'browser-frame');
    assert.deepEqual(await focusCalls(), ['first'], 'Tab from the toolbar');
    await page.focus('#tab-browser');
    await page.keyboard.press('F6');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'browser-frame');
    assert.deepEqual(await focusCalls(), ['first', 'first'], 'F6 from the work tabs');
    await page.keyboard.press('F6');
    assert.ok(await page.evaluate(() => document.querySelector('#chat-pane').contains(document.activeElement)),
      'F6 from the view goes on to the chat');
    await page.keyboard.press('Shift+F6');
    assert.deepEqual(await focusCalls(), ['first', 'first', 'last'], 'Shift+F6 back into the view');
    await page.focus('#tab-browser');
    await page.focus('#browser-frame');
    await app.settle();
    assert.deepEqual(await focusCalls(), ['first', 'first', 'last'], 'a focus not made by the keyboard stays in the page');
    // Behind another tab the frame is no stop.
    await page.keyboard.press('Control+2');
    await page.focus('#tab-terminal');
    await page.keyboard.press('F6');
    assert.deepEqual(await focusCalls(), ['first', 'first', 'last']);
    await app.expectClean();
    await app.close();
  });

  it('goes to the new session\'s composer after Ctrl+N', async () => {
    const app = await started();
    const { page } = app;
    await page.focus('#menu-button');
    await page.keyboard.press('Control+n');
    await page.waitForFunction(() => window.__fake.callsOf('session_new').length === 1);
    await page.waitForFunction(() => document.activeElement.id === 'composer-input', null, { timeout: 5000 });
    await app.expectClean();
    await app.close();
  });

  // [shortcut, what then holds besides the menu being closed]
  const shortcuts = [
    ['Control+k', () => document.querySelector('[role=dialog]') !== null],
    ['Control+Comma', () => document.querySelector('[role=dialog]') !== null],
    ['Control+n', () => window.__fake.callsOf('session_new').length === 1],
    ['Control+b', () => document.querySelector('#main').dataset.collapsed === 'true'],
    ['Control+4', () => document.querySelector('#work-tabs [aria-selected=true]').id === 'tab-wiki'],
  ];
  it('closes the open menu first when a window shortcut is pressed', async () => {
    for (const [key, holds] of shortcuts) {
      const app = await started();
      const { page } = app;
      await page.focus('#menu-button');
      await page.keyboard.press('Enter');
      await page.waitForSelector('[role=menu]');
      await page.keyboard.press(key);
      await page.waitForFunction(holds, null, { timeout: 5000 }).catch(() => assert.fail(`${key} did nothing`));
      assert.equal(await page.locator('[role=menu]').count(), 0, `${key}: the menu closed`);
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('[role=menu], [role=dialog]').count(), 0, `${key}: nothing left after Esc`);
      await app.expectClean();
      await app.close();
    }
  });
});
