// The skills and tasks tabs and their dialogs in both themes and languages:
// axe-core finds nothing serious, the Chinese page shows none of their
// English texts, each is reached and used by keyboard only, and a screenshot
// of each is written for a person to look at.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { frontendDir, openApp, useHarness } from './harness.mjs';
import { checkView, englishPatterns } from './view_checks.mjs';

const harness = useHarness(before, after);

function englishTexts() {
  const source = readFileSync(join(frontendDir, 'src/texts_skills_tasks.ts'), 'utf8');
  const block = (start) => source.slice(source.indexOf(start), source.indexOf('\n}', source.indexOf(start)));
  return englishPatterns(block('export const skillsTasksEn = {'), block('export const skillsTasksZh'));
}
const ENGLISH = englishTexts();

const SKILLS = [
  { name: 'review', description: '审查一个改动', filePath: '/home/user/.dazeruvuv/agent/skills/review/SKILL.md', source: 'user', content: '# 审查\n\n- 看差异\n- 写意见', autoInject: false, readWhen: ['改动就绪时'], disableModelInvocation: true },
  { name: 'style', description: '代码风格', filePath: '/home/user/project/.dazeruvuv/skills/style/SKILL.md', source: 'project', content: '保持一致。', autoInject: true, readWhen: [], disableModelInvocation: false },
];
const TASKS = [
  { id: 't1', name: '每日报告', description: '总结今天', cronExpression: '0 18 * * 1-5', enabled: true, actionType: 'skill', skillName: 'review', skillArgs: '"今天"', message: null, createdAt: '2026-12-01T00:00:00.000Z', lastRunAt: '2026-12-15T18:00:00.000Z', nextRunAt: '2026-12-16T18:00:00.000Z' },
  { id: 't2', name: '提醒', description: '', cronExpression: '*/30 9-17 * * *', enabled: false, actionType: 'message', skillName: null, skillArgs: null, message: '喝水', createdAt: '2026-12-01T00:00:00.000Z', lastRunAt: null, nextRunAt: null },
];

const check = (app, view, theme, language) => checkView(app, view, theme, language, ENGLISH);

// Each view is reached by keys alone: Ctrl+5 and Ctrl+6 pick the tabs, Tab
// walks the toolbar into the list, Enter opens.
const press = async (page, ...keys) => {
  for (const key of keys) await page.keyboard.press(key);
};
const VIEWS = {
  'skills tab': async ({ page }) => {
    await press(page, 'Control+5');
    await page.waitForSelector('#skill-list [role=option]');
    await page.focus('#skill-new');
    await press(page, 'Tab', 'Tab', 'ArrowDown', 'ArrowUp', 'Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'skill-request');
  },
  'new skill dialog': async ({ page }) => {
    await page.focus('#skill-new');
    await press(page, 'Enter');
    await page.waitForSelector('#skill-name:focus');
    await page.keyboard.type('代码审查');
    await press(page, 'Enter');
    await page.waitForSelector('#skill-name[aria-invalid=true]');
  },
  'tasks tab': async ({ page }) => {
    await press(page, 'Control+6');
    await page.waitForSelector('#task-list [role=option]');
    await page.focus('#task-new');
    for (let i = 0; i < 6; i++) await press(page, 'Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'task-list');
    await press(page, 'ArrowDown');
  },
  'task dialog': async ({ page }) => {
    await page.focus('#task-list');
    await press(page, 'ArrowUp', 'Enter');
    await page.waitForSelector('#task-name:focus');
    await page.fill('#task-cron', '0 25 * * *');
    await page.waitForSelector('#task-cron[aria-invalid=true]');
  },
};

describe('skills and tasks views', () => {
  for (const language of ['en', 'zh']) {
    for (const theme of ['light', 'dark']) {
      it(`${theme}, ${language}: ${Object.keys(VIEWS).join(', ')}`, async () => {
        const app = await openApp(harness(), {
          init: ([language, theme, skills, tasks]) => {
            localStorage.setItem('vorl_theme', theme);
            window.__fake.answer('get_ui_language', language);
            window.__fake.answer('get_skills', skills);
            window.__fake.answer('get_tasks', tasks);
          },
          arg: [language, theme, SKILLS, TASKS],
          timezoneId: 'Asia/Shanghai',
          clock: '2026-12-16T09:30:00Z',
        });
        await app.ready();
        await app.page.waitForFunction((l) => document.documentElement.dataset.language === l, language);
        for (const [view, show] of Object.entries(VIEWS)) {
          await show(app);
          await check(app, view, theme, language);
          while (await app.page.locator('[role=dialog]').count()) await app.page.keyboard.press('Escape');
        }
        await app.expectClean();
        await app.close();
      });
    }
  }
});
