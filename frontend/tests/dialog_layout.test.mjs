// Dialogs whose hint line fills in as a name is typed keep its room while it
// is empty: the buttons under it do not move.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openReadyApp, useHarness } from './harness.mjs';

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
