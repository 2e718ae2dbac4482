// Opens an exported session page in headless chromium and prints, as one
// JSON object, what the page shows: its header fields, each row's label and
// content, and anything that went wrong (script errors, policy violations,
// requests leaving the file, markup injected through the conversation).
// Usage: node export_html_browser_check.cjs <page.html> <folder with playwright-core> <chromium>
'use strict';
const { runPageCheck } = require('../../../testing/chromium_page_check.cjs');

runPageCheck(async (page, pageUrl) => {
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => problems.push('page error: ' + String(e)));
  page.on('request', (r) => {
    if (!r.url().startsWith('file:')) problems.push('request: ' + r.url());
  });
  await page.goto(pageUrl, { waitUntil: 'load' });
  const shown = await page.evaluate(() => ({
    title: document.title,
    sessionId: document.getElementById('session-id').textContent,
    messageCount: document.getElementById('message-count').textContent,
    exportedAt: document.getElementById('exported-at').textContent,
    rows: Array.from(document.querySelectorAll('#messages > .message')).map((e) => ({
      className: e.className,
      label: e.querySelector('.role').textContent,
      content: e.querySelector('.content').textContent,
    })),
    foreignElements: document.querySelectorAll('#messages img, #messages script, #messages b, body > script ~ script').length,
    pwned: window.__pwned === true,
  }));
  shown.problems = problems;
  return shown;
});
