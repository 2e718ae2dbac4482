// Opens a print page in headless chromium and prints, as one JSON object,
// what it shows and whether any script of the fragment ran.
// Usage: node print_page_browser_check.cjs <page.html> <folder with playwright-core> <chromium>
'use strict';
const { runPageCheck } = require('../../../testing/chromium_page_check.cjs');

runPageCheck(async (page, pageUrl) => {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(pageUrl, { waitUntil: 'load' });
  await page.waitForTimeout(200);  // room for a handler that would fire late
  const shown = await page.evaluate(() => ({
    heading: document.querySelector('h1') ? document.querySelector('h1').textContent : null,
    paragraph: document.querySelector('p') ? document.querySelector('p').textContent : null,
    bodyPadding: getComputedStyle(document.body).paddingTop,
    scriptRan: window.__scriptRan === true,
    handlerRan: window.__handlerRan === true,
  }));
  shown.errors = errors;
  return shown;
});
