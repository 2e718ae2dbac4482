// Opens a print page in headless chromium and prints, as one JSON object,
// what it shows and whether any script of the fragment ran.
// Usage: node print_page_browser_check.cjs <page.html> <folder with playwright-core> <chromium>
'use strict';
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { createRequire } = require('node:module');

async function main() {
  const [pagePath, modulesFolder, chromiumPath] = process.argv.slice(2);
  const { chromium } = createRequire(path.join(path.resolve(modulesFolder), 'package.json'))(
    'playwright-core');
  // Running as root, chromium's sandbox cannot start.
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true,
                                          args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(pathToFileURL(path.resolve(pagePath)).href, { waitUntil: 'load' });
    await page.waitForTimeout(200);  // room for a handler that would fire late
    const shown = await page.evaluate(() => ({
      heading: document.querySelector('h1') ? document.querySelector('h1').textContent : null,
      paragraph: document.querySelector('p') ? document.querySelector('p').textContent : null,
      bodyPadding: getComputedStyle(document.body).paddingTop,
      scriptRan: window.__scriptRan === true,
      handlerRan: window.__handlerRan === true,
    }));
    shown.errors = errors;
    process.stdout.write(JSON.stringify(shown));
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  process.stderr.write(String((error && error.stack) || error) + '\n');
  process.exit(2);
});
