// Runs the front-end suite for CTest. Without chromium or the built page it
// skips (exit 77), except where CI is set: there a missing piece fails.
import { existsSync, readdirSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const dist = process.env.VORL_FRONTEND_DIST ?? join(here, '..', 'dist');
const chromium = process.env.VORL_CHROMIUM ?? '/usr/bin/chromium';
const missing = [
  [existsSync(chromium), `chromium (${chromium})`],
  [existsSync(join(here, '..', 'node_modules', 'playwright-core')), 'playwright-core (npm ci in frontend)'],
  [existsSync(join(dist, 'index.html')), `the built page (${dist})`],
].filter(([ok]) => !ok).map(([, what]) => what);
if (missing.length > 0) {
  console.error(`front-end tests: missing ${missing.join(', ')}`);
  process.exit(process.env.CI ? 1 : 77);
}
const only = process.argv.slice(2);
const files = readdirSync(here)
  .filter((name) => name.endsWith('.test.mjs'))
  .filter((name) => only.length === 0 || only.some((part) => name.includes(part)))
  .sort()
  .map((name) => join(here, name));
const result = spawnSync(process.execPath, ['--test', '--test-concurrency=2', ...files], { stdio: 'inherit' });
process.exit(result.status ?? 1);
