// What every page check shares: it opens the page named on its command line
// in headless chromium, lets the check watch and read it, and prints what the
// check found as one JSON object; a failure goes to standard error with exit
// code 2.
// A check's usage: node <check>.cjs <page.html> <folder with playwright-core> <chromium>
'use strict';
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { createRequire } = require('node:module');

async function openAndCheck(check) {
  const [pagePath, modulesFolder, chromiumPath] = process.argv.slice(2);
  const { chromium } = createRequire(path.join(path.resolve(modulesFolder), 'package.json'))(
    'playwright-core');
  // Running as root, chromium's sandbox cannot start.
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true,
                                          args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage();
    const found = await check(page, pathToFileURL(path.resolve(pagePath)).href);
    process.stdout.write(JSON.stringify(found));
  } finally {
    await browser.close();
  }
}

// `check(page, pageUrl)` goes to the page itself, so that it can listen
// before the page loads, and resolves to what it found.
function runPageCheck(check) {
  openAndCheck(check).catch((error) => {
    process.stderr.write(String((error && error.stack) || error) + '\n');
    process.exit(2);
  });
}

module.exports = { runPageCheck };
