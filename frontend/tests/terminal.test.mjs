// The terminal tab on the fake program: keys reach the shell in order,
// Ctrl+C alone and at once, ahead of a flood of output; the grid follows the
// pane with the measured cell, one shell_resize follows a burst of fits,
// and the shell's events, failures and the restart print their lines.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function terminal(options = {}) {
  const app = await openApp(harness(), { ...options, init: options.init ?? (() => localStorage.setItem('vorl_layout', JSON.stringify({ split: 0.5, tab: 'terminal', collapsed: false }))) });
  await app.ready();
  await app.page.waitForFunction(() => window.__fake.callsOf('shell_subscribe_output').length === 1 || document.querySelector('.xterm-rows')?.textContent.includes('Error'));
  return app;
}

const screenText = (page) => page.evaluate(() => [...document.querySelectorAll('.xterm-rows > div')].map((row) => row.textContent.trimEnd()).join('\n'));
const waitForText = (page, text) => page.waitForFunction((t) => document.querySelector('.xterm-rows')?.textContent.includes(t), text);
const inputs = (app) => app.calls('shell_input').then((calls) => calls.map((c) => c.input));

describe('terminal keys', () => {
  it('sends keys in the order typed, one call at a time; Ctrl+C alone and at once', async () => {
    const app = await terminal({ init: () => {
      localStorage.setItem('vorl_layout', JSON.stringify({ split: 0.5, tab: 'terminal', collapsed: false }));
      window.__fake.hold('shell_input');
    } });
    const { page } = app;
    const waiting = () => page.evaluate(() => window.__fake.waiting('shell_input'));
    await page.click('.terminal-host');
    await page.keyboard.type('abc');
    assert.equal(await waiting(), 1, 'one call of keys in flight');
    await page.keyboard.press('Control+c');
    await page.waitForFunction(() => window.__fake.waiting('shell_input') === 2);
    await page.keyboard.type('def');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+n');
    await app.settle();
    assert.equal(await waiting(), 2, 'keys after Ctrl+C wait for it');
    for (let i = 0; i < 10 && (await page.evaluate(() => window.__fake.release('shell_input'))) > 0; i++) await app.settle();
    await app.release('shell_input', true);
    await app.settle();
    // "bc" waited behind "a" when Ctrl+C came: the interrupt discards it.
    assert.deepEqual(await inputs(app), ['a', '\u0003', 'def\u001b\u000e']);
    assert.deepEqual(await app.calls('session_new'), [], 'Ctrl+N belongs to the shell');
    assert.deepEqual(await app.calls('stop_streaming'), [], 'Esc belongs to the shell');
    await app.expectClean();
    await app.close();
  });

  it('keeps the keys typed while the shell starts, and while it starts again, for the shell that runs', async () => {
    const app = await openApp(harness(), { init: () => {
      localStorage.setItem('vorl_layout', JSON.stringify({ split: 0.5, tab: 'terminal', collapsed: false }));
      window.__fake.hold('shell_spawn');
    } });
    await app.ready();
    const { page } = app;
    const spawning = () => page.waitForFunction(() => window.__fake.waiting('shell_spawn') === 1);
    await spawning();
    await page.click('.terminal-host');
    await page.keyboard.type('ab');
    await app.settle();
    assert.deepEqual(await inputs(app), [], 'no shell to send them to yet');
    await app.release('shell_spawn');
    await page.waitForFunction(() => window.__fake.callsOf('shell_input').length === 1);
    await page.click('#terminal-restart');
    await spawning();
    await page.click('.terminal-host');
    await page.keyboard.type('cd');
    await app.settle();
    await app.release('shell_spawn', true);
    await page.waitForFunction(() => window.__fake.callsOf('shell_input').length === 2);
    assert.deepEqual(await inputs(app), ['ab', 'cd']);
    await app.expectClean();
    await app.close();
  });

  it('sends Ctrl+C while a flood of output is still being written and a call waits for its answer', async () => {
    const app = await terminal({ init: () => {
      localStorage.setItem('vorl_layout', JSON.stringify({ split: 0.5, tab: 'terminal', collapsed: false }));
      window.__fake.hold('shell_input');
    } });
    const { page } = app;
    await page.click('.terminal-host');
    await page.keyboard.type('x');
    // 16 MB of numbered lines in 8 KiB events, as fast as they come, and the
    // moment the last of them is drawn.
    await page.evaluate(() => {
      let chunk = '';
      for (let n = 1000000; chunk.length < 8192 - 9; n++) chunk += `${n}\r\n`;
      for (let sent = 0; sent < 16e6; sent += chunk.length) window.__fake.emit([['shell_output_stream', chunk]]);
      window.__fake.emit([['shell_output_stream', 'flood-end\r\n']]);
      const look = () => {
        if (document.querySelector('.xterm-rows')?.textContent.includes('flood-end')) window.__floodDrawnAt = performance.now();
        else requestAnimationFrame(look);
      };
      look();
    });
    await page.keyboard.press('Control+c');
    await page.waitForFunction(() => window.__fake.callsOf('shell_input').some((c) => c.input === '\u0003'), null, { timeout: 5000 });
    const sentAt = await page.evaluate(() => window.__fake.calls.find((c) => c.cmd === 'shell_input' && c.args.input === '\u0003').at);
    assert.equal(await page.evaluate(() => window.__fake.waiting('shell_input')), 2, 'the first call is still unanswered');
    const drawnAt = await page.evaluate(() => window.__floodDrawnAt ?? Infinity);
    assert.ok(sentAt < drawnAt, `Ctrl+C went at ${sentAt} ms, the output was drawn at ${drawnAt} ms`);
    await page.keyboard.type('y');
    await app.release('shell_input', true);
    await page.waitForFunction(() => window.__fake.callsOf('shell_input').length === 3);
    assert.deepEqual(await inputs(app), ['x', '\u0003', 'y']);
    await app.expectClean();
    await app.close();
  });

  it('sends a character beyond U+FFFF typed as key events whole, and never half of one', async () => {
    const app = await terminal();
    const { page } = app;
    await page.click('.terminal-host');
    // Key events as an input method gives them: each brings a UTF-16 half of
    // an emoji, or a character, or a half whose other never comes.
    await page.evaluate(() => {
      const input = document.querySelector('.xterm-helper-textarea');
      for (const code of [0xd83d, 0xde00, 0x61, 0xdc00, 0xd83d, 0x62, 0xd83e, 0xdd16]) {
        input.dispatchEvent(new KeyboardEvent('keypress', { charCode: code, keyCode: code, bubbles: true, cancelable: true }));
      }
    });
    await page.waitForFunction(() => window.__fake.callsOf('shell_input').map((c) => c.input).join('').endsWith('b\u{1f916}'));
    await app.settle();
    assert.equal((await inputs(app)).join(''), '\u{1f600}ab\u{1f916}');
    assert.ok(!(await screenText(page)).includes('Error'), await screenText(page));
    await app.expectClean();
    await app.close();
  });

  it('pastes the clipboard with Ctrl+V and Ctrl+Shift+V, bracketed once the shell asks', async () => {
    const app = await terminal({ init: () => {
      localStorage.setItem('vorl_layout', JSON.stringify({ split: 0.5, tab: 'terminal', collapsed: false }));
      window.__fake.answer('plugin:clipboard|read_text', 'ls -l');
    } });
    const { page } = app;
    await page.click('.terminal-host');
    await page.keyboard.press('Control+v');
    await page.waitForFunction(() => window.__fake.callsOf('shell_input').length === 1);
    await app.emit([['shell_output_stream', '\u001b[?2004hprompt$ ']]);
    await waitForText(page, 'prompt$');
    await page.keyboard.press('Control+Shift+V');
    await page.waitForFunction(() => window.__fake.callsOf('shell_input').length === 2);
    assert.deepEqual(await inputs(app), ['ls -l', '\u001b[200~ls -l\u001b[201~']);
    await app.expectClean();
    await app.close();
  });
});

describe('terminal size', () => {
  // [viewport, split of the work pane]
  const cases = [
    [{ width: 1100, height: 720 }, 0.5],
    [{ width: 1280, height: 800 }, 0.3],
    [{ width: 1600, height: 1000 }, 0.8],
    [{ width: 700, height: 1000 }, 0.5], // stacked: the work pane above the chat
  ];
  it('fits the grid to the pane with the cell the terminal draws', async () => {
    const app = await terminal();
    const { page } = app;
    for (const [viewport, split] of cases) {
      await page.evaluate((s) => localStorage.setItem('vorl_layout', JSON.stringify({ split: s, tab: 'terminal', collapsed: false })), split);
      await page.setViewportSize(viewport);
      await page.reload();
      await page.waitForFunction(() => document.querySelector('.terminal-host')?.dataset.cols);
      const got = await page.evaluate(() => {
        const host = document.querySelector('.terminal-host');
        const rows = document.querySelectorAll('.xterm-rows > div');
        const cell = rows[0].getBoundingClientRect().height;
        const probe = document.createElement('span');
        probe.style.cssText = 'position:absolute;white-space:pre;font-family:"DejaVu Sans Mono","Liberation Mono",monospace;font-size:13px';
        probe.textContent = 'W'.repeat(100);
        document.body.append(probe);
        const width = probe.getBoundingClientRect().width / 100;
        probe.remove();
        return {
          cols: Number(host.dataset.cols), rows: Number(host.dataset.rows), drawnRows: rows.length,
          expectCols: Math.floor((host.clientWidth - 22) / width), expectRows: Math.floor((host.clientHeight - 22) / cell),
          lineFits: document.querySelector('.xterm-screen').getBoundingClientRect().width <= host.clientWidth - 16,
        };
      });
      const name = `${viewport.width}x${viewport.height} split ${split}`;
      assert.equal(got.cols, got.expectCols, name);
      assert.equal(got.rows, got.expectRows, name);
      assert.equal(got.drawnRows, got.rows, name);
      assert.ok(got.lineFits, `${name}: a full line fits the pane`);
    }
    await app.expectClean();
    await app.close();
  });

  it('sends one shell_resize 150 ms after the last fit of a burst', async () => {
    const app = await terminal();
    const { page } = app;
    await page.waitForFunction(() => window.__fake.callsOf('shell_resize').length === 1);
    const before = 1;
    // Eight changes of the pane 30 ms apart, as a split drag makes them.
    const { last, gap } = await page.evaluate(async () => {
      const pane = document.querySelector('#work-pane');
      let previous = performance.now();
      let gap = 0;
      for (let i = 0; i < 8; i++) {
        pane.style.flexBasis = `${400 + i * 25}px`;
        const now = performance.now();
        gap = Math.max(gap, now - previous);
        previous = now;
        await new Promise((done) => setTimeout(done, 20));
      }
      return { last: previous, gap };
    });
    await sleep(600);
    const calls = await page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === 'shell_resize'));
    // A busy page may stretch the burst past the 100 ms the container waits.
    const burst = calls.slice(before).filter((c) => gap < 100 || c.at > last);
    assert.equal(burst.length, 1, JSON.stringify(burst));
    const grid = await page.evaluate(() => ({ ...document.querySelector('.terminal-host').dataset }));
    assert.deepEqual(burst[0].args, { rows: Number(grid.rows), cols: Number(grid.cols) });
    // The container waits 100 ms after its last change, then the resize 150 ms.
    assert.ok(burst[0].at - last >= 240, `sent ${burst[0].at - last} ms after the last change`);
    await app.expectClean();
    await app.close();
  });
});

describe('terminal output', () => {
  // [window hidden, events of 8 KiB, the program told before the page's next turn]
  const cases = [
    [false, 384, false], // 3 MB: more than xterm writes in one turn
    [true, 384, true],
    [true, 1024, false], // 8 MB: past what a hidden window takes unwritten
  ];
  it('tells the program once output is written, at once while the window is hidden', async () => {
    const app = await terminal();
    for (const [hidden, events, early] of cases) {
      const told = await app.page.evaluate(async ([hide, count]) => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => hide });
        let chunk = '';
        for (let n = 1000000; chunk.length < 8192 - 9; n++) chunk += `${n}\r\n`;
        const answers = window.__fake.emit(Array.from({ length: count }, () => ['shell_output_stream', chunk]));
        let all = false;
        void Promise.all(answers).then(() => { all = true; });
        await new Promise((done) => setTimeout(done, 0));
        const soon = all;
        await Promise.all(answers);
        return soon;
      }, [hidden, events]);
      assert.equal(told, early, `hidden ${hidden}, ${events} events`);
    }
    await app.expectClean();
    await app.close();
  });

  // What an editor asks the terminal as it starts (each query, its answer).
  // One that threw inside the terminal's parser once stopped its writing for
  // good: the tab froze on the editor's screen.
  const queries = [
    ['\u001b[?12$p', '\u001b[?12;1$y'], // a private mode: the cursor's blink
    ['\u001b[12$p', '\u001b[12;3$y'], // an ANSI mode
    ['\u001b[?1049$p', '\u001b[?1049;2$y'],
    ['\u001b[>c', '\u001b[>0;276;0c'],
    ['\u001b[6n', '\u001b[1;1R'],
  ];
  it('answers the queries a full-screen program starts with and goes on writing', async () => {
    const app = await terminal();
    const { page } = app;
    await app.emit([['shell_output_stream', '\u001b[H\u001b[2J']]);
    for (const [query, reply] of queries) {
      await page.evaluate(() => window.__fake.calls.splice(0));
      const written = await page.evaluate(async (text) => {
        const answers = window.__fake.emit([['shell_output_stream', text]]);
        const late = new Promise((done) => setTimeout(() => done('never'), 5000));
        return Promise.race([Promise.all(answers).then(() => 'written'), late]);
      }, `\u001b[H${query}after ${JSON.stringify(query)}`);
      assert.equal(written, 'written', JSON.stringify(query));
      await waitForText(page, `after ${JSON.stringify(query)}`);
      await page.waitForFunction(() => window.__fake.callsOf('shell_input').length > 0);
      assert.deepEqual(await inputs(app), [reply], JSON.stringify(query));
    }
    await app.expectClean();
    await app.close();
  });
});

describe('terminal lines', () => {
  it('prints output unchanged, the exit and error lines in red, and restarts on a clean screen', async () => {
    const app = await terminal();
    const { page } = app;
    await app.emit([['shell_output_stream', 'total 0\r\n\u001b[1;34mdir\u001b[0m 中文\r\n$ ']]);
    await app.emit([['shell_error', 'Failed to read from the console'], ['shell_exit', -1]]);
    await waitForText(page, 'Shell exited with code: -1');
    const text = await screenText(page);
    assert.match(text, /^DazeRuvuv terminal$/m);
    assert.match(text, /^dir 中文$/m);
    assert.match(text, /^Error: Failed to read from the console$/m);
    assert.match(text, /^Shell exited with code: -1$/m);
    const red = await page.evaluate(() => [...document.querySelectorAll('.xterm-rows span.xterm-fg-1')].map((s) => s.textContent).join('|'));
    assert.match(red, /Error: Failed to read from the console/);
    assert.match(red, /Shell exited with code: -1/);
    await page.evaluate(() => window.__fake.calls.splice(0));
    await page.click('#terminal-restart');
    await page.waitForFunction(() => window.__fake.callsOf('shell_subscribe_output').length === 1);
    // A resize of the first start's fit can still be on its way when the
    // calls are cleared: the restart's own comes after its spawn.
    const order = await page.evaluate(() =>
      window.__fake.calls.map((c) => c.cmd).filter((c) => c.startsWith('shell_') && c !== 'shell_resize'));
    assert.deepEqual(order.slice(0, 3), ['shell_terminate', 'shell_spawn', 'shell_subscribe_output']);
    assert.doesNotMatch(await screenText(page), /Shell exited/);
    await page.waitForFunction(() => {
      const cmds = window.__fake.calls.map((c) => c.cmd);
      return cmds.lastIndexOf('shell_resize') > cmds.indexOf('shell_spawn');
    });
    await app.expectClean();
    await app.close();
  });

  // [what fails, when, the line printed]
  const failures = [
    ['shell_spawn', 'start', 'Error initializing shell: Failed to create shell session: no pty'],
    ['shell_subscribe_output', 'start', 'Error initializing shell: Shell session not initialized'],
    ['shell_terminate', 'restart', 'Error restarting shell: Failed to receive response: channel closed'],
    ['shell_spawn', 'restart', 'Error restarting shell: Failed to create shell session: no pty'],
    ['shell_input', 'typing', 'Error: Failed to send input command: channel closed'],
  ];
  it('prints a failed command as its red line and stays usable', async () => {
    for (const [command, when, line] of failures) {
      const error = line.slice(line.indexOf(': ') + 2);
      const app = await terminal({ arg: { command, when, error }, init: ({ command, when, error }) => {
        localStorage.setItem('vorl_layout', JSON.stringify({ split: 0.5, tab: 'terminal', collapsed: false }));
        if (when === 'start') window.__fake.fail(command, error);
        else window.__testFailLater = () => window.__fake.fail(command, error);
      } });
      const { page } = app;
      if (when !== 'start') await page.evaluate(() => window.__testFailLater());
      if (when === 'restart') await page.click('#terminal-restart');
      if (when === 'typing') {
        await page.click('.terminal-host');
        await page.keyboard.type('x');
      }
      await waitForText(page, line);
      if (when === 'typing') {
        await page.evaluate(() => window.__fake.on('shell_input', () => null));
        await page.keyboard.type('y');
        await page.waitForFunction(() => window.__fake.callsOf('shell_input').some((c) => c.input === 'y'));
      }
      await app.expectClean();
      await app.close();
    }
  });
});

describe('terminal links', () => {
  // [the link's target, what opens]
  const links = [
    ['https://example.com/a?b=1', 'https://example.com/a?b=1'],
    ['http://127.0.0.1:8080/', 'http://127.0.0.1:8080/'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
  ];
  it('opens the web links the output names through the program, others not at all, with no dialog', async () => {
    const app = await terminal();
    const { page } = app;
    const dialogs = [];
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
    for (const [target, opened] of links) {
      await page.evaluate(() => window.__fake.calls.splice(0));
      await app.emit([['shell_output_stream', `\u001b[H\u001b[2J\u001b]8;;${target}\u001b\\CLICKME\u001b]8;;\u001b\\\r\n`]]);
      await waitForText(page, 'CLICKME');
      const box = await page.evaluate(() => {
        const row = document.querySelector('.xterm-rows > div').getBoundingClientRect();
        return { x: row.x + 20, y: row.y + row.height / 2 };
      });
      await page.mouse.move(box.x, box.y + 30);
      await page.mouse.move(box.x, box.y);
      await app.settle();
      await page.mouse.click(box.x, box.y);
      await app.settle();
      const calls = await app.calls('plugin:opener|open_url');
      assert.deepEqual(calls.map((c) => c.url), opened ? [opened] : [], target);
    }
    assert.deepEqual(dialogs, []);
    await app.expectClean();
    await app.close();
  });
});
