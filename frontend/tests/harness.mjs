// The test harness: serves the built page (with the program's content
// security policy, or without it), opens it in Debian's chromium through
// playwright-core with the fake bridge installed, and collects everything
// that must not happen: script errors, policy violations, requests that
// leave the origin, and calls that break the command contract.
import { readFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const frontendDir = resolve(here, '..');
export const repoDir = resolve(frontendDir, '..');
export const distDir = resolve(process.env.VORL_FRONTEND_DIST ?? join(frontendDir, 'dist'));
export const chromiumPath = process.env.VORL_CHROMIUM ?? '/usr/bin/chromium';

export const contract = JSON.parse(readFileSync(join(frontendDir, 'src/contract/commands.json'), 'utf8'));
export const shapes = JSON.parse(readFileSync(join(frontendDir, 'src/contract/shapes.json'), 'utf8'));
const fakeSource = readFileSync(join(here, 'fake_bridge.js'), 'utf8');

// The policy the program serves its page with, read from its source.
export function programPolicy() {
  const header = readFileSync(join(repoDir, 'app/platform/app_scheme.hpp'), 'utf8');
  const match = header.match(/kContentSecurityPolicy\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/);
  if (!match) throw new Error('kContentSecurityPolicy not found in app_scheme.hpp');
  return [...match[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join('');
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml',
  '.png': 'image/png', '.woff2': 'font/woff2', '.json': 'application/json' };

function serve(policy) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(distDir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(distDir) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' };
    if (policy) headers['Content-Security-Policy'] = policy;
    response.writeHead(200, headers).end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

export async function startHarness() {
  if (!existsSync(join(distDir, 'index.html'))) throw new Error(`no built page in ${distDir}`);
  const policy = programPolicy();
  const [withPolicy, withoutPolicy] = await Promise.all([serve(policy), serve(null)]);
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox'] });
  const origin = (server) => `http://127.0.0.1:${server.address().port}`;
  return {
    browser,
    policy,
    origins: { policy: origin(withPolicy), none: origin(withoutPolicy) },
    async close() {
      await browser.close();
      withPolicy.close();
      withoutPolicy.close();
    },
  };
}

// Opens the page with a fresh fake program. `init` runs in the page after
// the fake is installed and before the page's scripts (to script answers or
// preset local storage); `arg` is handed to it.
export async function openApp(harness, options = {}) {
  const { policy = true, viewport = { width: 1100, height: 720 }, init, arg, reducedMotion, timezoneId, clock } = options;
  const origin = policy ? harness.origins.policy : harness.origins.none;
  const context = await harness.browser.newContext({ viewport, reducedMotion, timezoneId });
  // A page clock that starts at `clock` (ms or a date text) and then runs.
  if (clock !== undefined) await context.clock.install({ time: clock });
  const problems = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(origin + '/')) return route.continue();
    problems.push(`request left the origin: ${url}`);
    return route.abort();
  });
  const page = await context.newPage();
  page.on('pageerror', (error) => problems.push(`script error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(origin + '/') && !url.startsWith('data:') && !url.startsWith('blob:')) {
      if (!problems.includes(`request left the origin: ${url}`)) problems.push(`request left the origin: ${url}`);
    }
  });
  await page.addInitScript({ content: `${fakeSource}\ninstallFakeBridge(${JSON.stringify({ contract, shapes })});` });
  if (init) await page.addInitScript(init, arg);
  await page.goto(origin + '/');
  const app = {
    page,
    context,
    problems,
    // Every problem the page and the fake saw; the test fails on any.
    async expectClean() {
      const inPage = await page.evaluate(() => window.__fake.problems.slice()).catch(() => []);
      assert.deepEqual([...problems, ...inPage], []);
    },
    calls: (cmd) => page.evaluate((c) => window.__fake.callsOf(c), cmd),
    emit: (batch) => page.evaluate((b) => {
      window.__fake.emit(b);
    }, batch),
    answer: (cmd, value) => page.evaluate(([c, v]) => window.__fake.answer(c, v), [cmd, value]),
    fail: (cmd, text) => page.evaluate(([c, v]) => window.__fake.fail(c, v), [cmd, text]),
    hold: (cmd) => page.evaluate((c) => window.__fake.hold(c), cmd),
    release: (cmd, all = false) => page.evaluate(([c, a]) => window.__fake.release(c, a), [cmd, all]),
    // Waits until initialisation has settled and the first status is shown.
    ready: () => page.waitForSelector('#start-banner', { state: 'hidden' }).then(() => page.waitForFunction(() => document.querySelector('#status-state')?.textContent !== '')),
    // Types a message and presses Enter.
    async send(text) {
      await page.fill('#composer-input', text);
      await page.press('#composer-input', 'Enter');
    },
    // Lets the page run its frame work (coalesced renders) and pending replies.
    settle: () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)))),
    close: () => context.close(),
  };
  return app;
}

// The app opened and past its start-up.
export async function openReadyApp(harness, options) {
  const app = await openApp(harness, options);
  await app.ready();
  return app;
}

// Picks the main menu's item labelled `label`.
export async function chooseMenuItem(app, label) {
  await app.page.click('#menu-button');
  await app.page.click(`[role=menu] >> text="${label}"`);
}

// One harness per test file.
export function useHarness(before, after) {
  let harness;
  before(async () => {
    harness = await startHarness();
  });
  after(async () => {
    await harness?.close();
  });
  return () => harness;
}
