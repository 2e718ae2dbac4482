// The start and the status line: listeners before initialize, a failed
// initialize with Retry, the 500 ms poll with one call in flight, the model
// and mode switches, and the gauge.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openApp, useHarness } from './harness.mjs';
import { shotDir } from './view_checks.mjs';

const harness = useHarness(before, after);

const status = (patch = {}) => ({
  provider: 'openai', model: 'gpt-4o', api_type: 'openai-completions', tool_mode: 'build', is_streaming: false,
  current_operation: 'Idle', status: 'Ready', context_stats: { current_tokens: 1200, max_tokens: 128000, percentage: 0.9375 },
  debug_info: '', ...patch,
});

describe('start', () => {
  it('listens before initialize, then reads language, identity, status and models', async () => {
    const app = await openApp(harness(), {
      init: () => {
        window.__fake.on('initialize', () => {
          window.__listening = ['message_start', 'message_update', 'tool_result', 'agent_ready', 'streaming_stopped', 'memory_saved']
            .map((e) => window.__fake.listening(e));
          return null;
        });
      },
    });
    await app.ready();
    // The run's end reaches the chat and what takes up a run found going.
    assert.deepEqual(await app.page.evaluate(() => window.__listening), [1, 1, 1, 2, 2, 1]);
    const order = await app.page.evaluate(() => window.__fake.calls.map((c) => c.cmd).filter((c, i, all) => all.indexOf(c) === i));
    assert.deepEqual(order.slice(0, 5), ['initialize', 'get_ui_language', 'get_current_identity', 'get_status', 'get_models_config']);
    assert.equal(await app.page.textContent('#status-identity'), 'Identity: default');
    await app.expectClean();
    await app.close();
  });

  it('draws its frame and "Starting…" before its first call, and shows them while the first answers are held', async () => {
    const app = await openApp(harness(), {
      init: () => {
        window.__fake.hold('initialize');
        // The time of the first frame whose paint holds the title bar and the banner.
        const look = () => {
          if (document.querySelector('#titlebar') && document.querySelector('#start-banner:not([hidden])')) {
            window.__framedAt = performance.now();
          } else {
            requestAnimationFrame(look);
          }
        };
        requestAnimationFrame(look);
      },
    });
    await app.page.waitForFunction(() => window.__fake.waiting('initialize') === 1);
    const [framedAt, firstCallAt] = await app.page.evaluate(() => [window.__framedAt, window.__fake.calls[0].at]);
    assert.ok(framedAt !== undefined && framedAt < firstCallAt, `first frame at ${framedAt} ms, first call at ${firstCallAt} ms`);
    assert.equal(await app.page.textContent('#start-banner span'), 'Starting…');
    for (const selector of ['#titlebar', '#start-banner', '#composer-input', '#statusline']) {
      assert.ok(await app.page.isVisible(selector), `${selector} is not shown`);
    }
    await app.page.screenshot({ path: join(shotDir, 'start-held-initialize.png') });
    await app.release('initialize', true);
    await app.ready();
    await app.expectClean();
    await app.close();
  });

  it('shows a failed initialize with its text and retries', async () => {
    const app = await openApp(harness(), { init: () => window.__fake.fail('initialize', 'IO error: Permission denied (os error 13)') });
    await app.page.waitForSelector('#start-banner.error');
    assert.equal(await app.page.textContent('#start-banner span'), 'The agent could not start: IO error: Permission denied (os error 13)');
    await app.answer('initialize', null);
    await app.page.click('#retry-initialize');
    await app.page.waitForSelector('#start-banner', { state: 'hidden' });
    assert.equal((await app.calls('initialize')).length, 2);
    await app.expectClean();
    await app.close();
  });
});

describe('status poll', () => {
  it('polls every 500 ms with one call in flight, also when a reply is held', async () => {
    const app = await openApp(harness());
    await app.ready();
    const count = () => app.calls('get_status').then((c) => c.length);
    const started = Date.now();
    const first = await count();
    await app.page.waitForTimeout(1600);
    const normal = (await count()) - first;
    // A loaded machine stretches the window between the two counts, not the interval.
    const most = Math.floor((Date.now() - started) / 500) + 1;
    assert.ok(normal >= 2 && normal <= most, `polled ${normal} times in ${Date.now() - started} ms`);
    await app.hold('get_status');
    await app.page.waitForTimeout(700);
    const held = await count();
    await app.page.waitForTimeout(1600);
    assert.equal(await count(), held, 'ticks skip while a reply is held');
    assert.equal(await app.page.evaluate(() => window.__fake.waiting('get_status')), 1);
    await app.answer('get_status', status({ status: 'Active', current_operation: 'Tool: bash', is_streaming: true, debug_info: 'Tool started' }));
    await app.release('get_status', true);
    await app.page.waitForFunction(() => document.querySelector('#status-state').textContent === 'Active');
    assert.equal(await app.page.textContent('#status-operation'), 'Tool: bash');
    assert.equal(await app.page.textContent('#status-debug'), 'Tool started');
    await app.page.waitForTimeout(600);
    assert.ok((await count()) > held, 'polling goes on after the release');
    await app.expectClean();
    await app.close();
  });

  it('refreshes after compact_complete', async () => {
    const app = await openApp(harness());
    await app.ready();
    await app.hold('get_status');
    await app.page.waitForTimeout(600);
    await app.release('get_status', true);
    const before = (await app.calls('get_status')).length;
    await app.emit([['compact_complete', {}]]);
    // The refresh, and on a slow machine perhaps a tick that came due meanwhile.
    const refreshed = (await app.calls('get_status')).length;
    assert.ok(refreshed === before + 1 || refreshed === before + 2, `${refreshed - before} calls after compact_complete`);
    await app.expectClean();
    await app.close();
  });
});

describe('status line', () => {
  it('shows the gauge, also above 100 % and without a session', async () => {
    const cases = [
      [{ current_tokens: 1200, max_tokens: 128000, percentage: 0.9375 }, '1.2k / 128k (1%)', '1'],
      [{ current_tokens: 80000, max_tokens: 64000, percentage: 125 }, '80k / 64k (125%)', '100'],
      [null, 'no session', '0'],
    ];
    const app = await openApp(harness());
    await app.ready();
    for (const [stats, text, now] of cases) {
      await app.answer('get_status', status({ context_stats: stats }));
      await app.page.waitForFunction((t) => document.querySelector('.gauge-text').textContent === t, text);
      assert.equal(await app.page.getAttribute('#context-gauge', 'aria-valuenow'), now);
    }
    await app.expectClean();
    await app.close();
  });

  it('switches the model, not while a run is active, and shows a refusal', async () => {
    const app = await openApp(harness(), {
      init: () => {
        const config = structuredClone(window.__fake.shapes.answers.get_models_config);
        config.providers.deepseek = { user_agent: null, models: [{ ...config.providers.openai.models[0], id: 'deepseek-chat', name: 'DeepSeek Chat' }] };
        window.__fake.answer('get_models_config', config);
      },
    });
    await app.ready();
    await app.page.waitForFunction(() => document.querySelectorAll('#model-select option').length === 2);
    await app.page.selectOption('#model-select', { label: 'DeepSeek Chat' });
    await app.page.waitForFunction(() => window.__fake.callsOf('set_model').length === 1);
    assert.deepEqual(await app.calls('set_model'), [{ provider: 'deepseek', modelId: 'deepseek-chat' }]);
    await app.answer('get_status', status({ status: 'Active' }));
    await app.page.waitForFunction(() => document.querySelector('#model-select').disabled);
    await app.answer('get_status', status());
    await app.fail('set_model', 'Agent is busy, cannot change model');
    await app.page.waitForFunction(() => !document.querySelector('#model-select').disabled);
    await app.page.selectOption('#model-select', { label: 'DeepSeek Chat' });
    await app.page.waitForSelector('.notice.error >> text=Agent is busy, cannot change model');
    await app.page.waitForFunction(() => document.querySelector('#model-select').selectedOptions[0].textContent === 'GPT-4o');
    await app.expectClean();
    await app.close();
  });

  it('with no model in use lists the catalogue after a prompt to choose, and shows the one chosen', async () => {
    for (const [language, prompt] of [['en', 'Choose a model'], ['zh', '选择模型']]) {
      const app = await openApp(harness(), {
        init: ([language, none]) => {
          // The program's status follows set_model, as the real one does.
          let status = none;
          window.__fake.answer('get_ui_language', language);
          window.__fake.on('get_status', () => structuredClone(status));
          window.__fake.on('set_model', ({ provider, modelId }) => {
            status = { ...status, provider, model: modelId, api_type: 'openai-completions' };
            return null;
          });
        },
        arg: [language, status({ provider: null, model: null, api_type: null, context_stats: null })],
      });
      await app.ready();
      await app.page.waitForFunction(() => document.querySelectorAll('#model-select option').length === 2);
      const select = () => app.page.$eval('#model-select', (e) => ({
        disabled: e.disabled, options: [...e.options].map((o) => o.textContent), shown: e.selectedOptions[0]?.textContent,
      }));
      assert.deepEqual(await select(), { disabled: false, options: [prompt, 'GPT-4o'], shown: prompt }, language);
      await app.page.focus('#model-select');
      await app.page.keyboard.press('ArrowDown');
      await app.page.waitForFunction(() => window.__fake.callsOf('set_model').length === 1);
      assert.deepEqual(await app.calls('set_model'), [{ provider: 'openai', modelId: 'gpt-4o' }]);
      await app.page.waitForFunction(() => document.querySelectorAll('#model-select option').length === 1);
      assert.deepEqual(await select(), { disabled: false, options: ['GPT-4o'], shown: 'GPT-4o' }, language);
      await app.expectClean();
      await app.close();
    }
  });

  it('toggles plan and build', async () => {
    const app = await openApp(harness());
    await app.ready();
    assert.equal(await app.page.textContent('#mode-button'), 'Mode: Build');
    await app.page.click('#mode-button');
    await app.answer('get_status', status({ tool_mode: 'plan' }));
    await app.page.waitForFunction(() => document.querySelector('#mode-button').textContent === 'Mode: Plan');
    await app.page.click('#mode-button');
    assert.deepEqual(await app.calls('set_tool_mode'), [{ mode: 'plan' }, { mode: 'build' }]);
    await app.expectClean();
    await app.close();
  });
});
