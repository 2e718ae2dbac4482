// Dialogs whose hint line fills in as a name is typed keep its room while it
// is empty: the buttons under it do not move. Their fields fit inside them.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openReadyApp, useHarness } from './harness.mjs';
import { shotDir } from './view_checks.mjs';

const harness = useHarness(before, after);

// [dialog, its tab and opening button, the name field, the hint line, what it says for "notes"]
const DIALOGS = [
  ['new wiki page', '#tab-wiki', '#wiki-new-page', '#wiki-new-name', '#wiki-new-path', /^Writes .*notes\.md$/],
  ['new skill', '#tab-skills', '#skill-new', '#skill-name', '#skill-folder', /^Folder: notes$/],
];

describe('dialog hint lines', () => {
  for (const [name, tab, opener, input, line, says] of DIALOGS) {
    it(`keep the ${name} dialog's buttons in place as the line fills in`, async () => {
      const app = await openReadyApp(harness());
      const { page } = app;
      await page.click(tab);
      await page.click(opener);
      await page.waitForSelector(input);
      const buttons = () => page.$$eval('[role=dialog] .dialog-actions button', (all) => all.map((b) => b.getBoundingClientRect().top));
      const before = await buttons();
      await page.fill(input, 'notes');
      assert.match(await page.textContent(line), says);
      assert.deepEqual(await buttons(), before);
      await page.fill(input, '');
      assert.deepEqual(await buttons(), before, 'and as it empties');
      await app.expectClean();
      await app.close();
    });
  }
});

describe('dialog fields', () => {
  for (const [name, tab, opener, fields] of [
    ['new skill', '#tab-skills', '#skill-new', ['#skill-name', '#skill-location']],
    ['new wiki page', '#tab-wiki', '#wiki-new-page', ['#wiki-new-name']],
  ]) {
    it(`fit inside the ${name} dialog at 1280x800, with no sideways scrolling`, async () => {
      const app = await openReadyApp(harness(), { viewport: { width: 1280, height: 800 } });
      const { page } = app;
      await page.click(tab);
      await page.click(opener);
      await page.waitForSelector(fields[0]);
      const layout = await page.evaluate((fields) => {
        const body = document.querySelector('[role=dialog] .dialog-body');
        const inner = body.getBoundingClientRect().right - parseFloat(getComputedStyle(body).paddingRight);
        return {
          scrolls: body.scrollWidth > body.clientWidth,
          past: fields.filter((f) => document.querySelector(f).getBoundingClientRect().right > inner + 0.5),
        };
      }, fields);
      await page.screenshot({ path: join(shotDir, `dialog-${name.replace(/ /g, '-')}-1280x800.png`) });
      assert.deepEqual(layout, { scrolls: false, past: [] });
      await app.expectClean();
      await app.close();
    });
  }
});
