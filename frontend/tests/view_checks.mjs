// What every view test checks: axe-core finds nothing serious in English, the
// Chinese page shows none of the English texts that Chinese changes, and a
// screenshot is written for a person to look at.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
export const shotDir = process.env.VORL_SCREENSHOT_DIR ?? join(tmpdir(), 'vorl-frontend-screenshots');
mkdirSync(shotDir, { recursive: true });

// The English texts of a text table that Chinese changes, as patterns of
// whole texts ("{0}" matches anything). `en` and `zh` are the two tables'
// source blocks.
export function englishPatterns(en, zh) {
  const values = (text) => new Map([...text.matchAll(/^\s+(\w+): '((?:[^'\\]|\\.)*)',$/gm)].map((m) => [m[1], m[2].replace(/\\'/g, "'")]));
  const english = values(en);
  const chinese = values(zh);
  assert.equal(english.size, chinese.size);
  const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return [...english].filter(([key, value]) => chinese.get(key) !== value && !/^\{\d\}$/.test(value)).map(([key, value]) =>
    [key, new RegExp(`^${value.split(/\{\d\}/).map(escape).join('.*')}$`)]);
}

async function textsShown(page) {
  return page.evaluate(() => {
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.trim();
      if (text && node.parentElement.closest('[hidden]') === null) out.push(text);
    }
    for (const e of document.querySelectorAll('[aria-label], [title], [placeholder]')) {
      for (const name of ['aria-label', 'title', 'placeholder']) if (e.getAttribute(name)) out.push(e.getAttribute(name));
    }
    return out;
  });
}

export async function checkView(app, view, theme, language, english) {
  await app.page.waitForTimeout(100);
  await app.page.screenshot({ path: join(shotDir, `${view.replaceAll(' ', '-')}-${theme}-${language}.png`) });
  if (language === 'en') {
    await app.page.evaluate(axeSource);
    const results = await app.page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
    const serious = results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join(', ')}`);
    assert.deepEqual(serious, [], `${view} ${theme}`);
  } else {
    const found = [];
    for (const text of await textsShown(app.page)) {
      for (const [key, pattern] of english) if (pattern.test(text)) found.push(`${key}: ${text}`);
    }
    assert.deepEqual(found, [], `${view} ${theme}`);
  }
}
