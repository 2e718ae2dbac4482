// Memory, settings and Feishu: MEMORY.md edited and saved, daily files read
// only, the memory search; the model editor's defaults and checks,
// set_model after an edit of the model in use, the reload after a delete;
// the compaction switch; the proxy password that is never shown; the Feishu
// form, its status sequence, its messages and the page's storage that never
// holds the secret; and every dialog by keyboard alone.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chooseMenuItem, openReadyApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const started = (options) => openReadyApp(harness(), options);

const menu = chooseMenuItem;

async function settingsPage(app, name) {
  await app.page.keyboard.press('Control+,');
  await app.page.waitForSelector('[role=dialog] [role=tablist]');
  await app.page.click(`#settings-tab-${name}`);
}

const forget = (app) => app.page.evaluate(() => window.__fake.calls.splice(0));
const text = (app, selector) => app.page.$eval(selector, (e) => e.textContent);

describe('memory dialog', () => {
  it('edits and saves MEMORY.md, shows daily files read only, and keeps a draft the save refused', async () => {
    const app = await started();
    const { page } = app;
    await menu(app, 'Memory…');
    await page.waitForSelector('#memory-file-2');
    assert.equal(await page.inputValue('#memory-text'), '# Memory\n\n- The user prefers short answers.\n');
    assert.deepEqual(await page.$$eval('#memory-files [role=option]', (all) => all.map((o) => o.textContent)),
      ['Long-term memory', '2025-03-14.md', '2025-03-13.md']);

    await page.fill('#memory-text', '# Memory\n\n- Answers in French.\n');
    assert.equal(await text(app, '#memory-file-note'), 'Unsaved changes');
    await app.fail('write_memory', 'Failed to write MEMORY.md: Permission denied (os error 13)');
    await page.press('#memory-text', 'Control+s');
    await page.waitForSelector('.form-status.error');
    assert.equal(await text(app, '.form-status.error'), 'Failed to write MEMORY.md: Permission denied (os error 13)');
    assert.equal(await page.inputValue('#memory-text'), '# Memory\n\n- Answers in French.\n');

    // Closed unsaved: the draft comes back.
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    await menu(app, 'Memory…');
    await page.waitForSelector('#memory-file-2');
    assert.equal(await page.inputValue('#memory-text'), '# Memory\n\n- Answers in French.\n');
    await app.answer('write_memory', null);
    await page.press('#memory-text', 'Control+s');
    await page.waitForSelector('.form-status.ok');
    assert.deepEqual(await app.calls('write_memory'), [
      { content: '# Memory\n\n- Answers in French.\n' }, { content: '# Memory\n\n- Answers in French.\n' }]);
    assert.equal(await page.$eval('#memory-save', (b) => b.disabled), true);

    // A daily file: read, not written.
    await page.focus('#memory-files');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#memory-text').readOnly);
    assert.deepEqual(await app.calls('read_memory_file'), [{ path: 'memory/2025-03-14.md' }]);
    assert.equal(await page.inputValue('#memory-text'), '# 2025-03-14\n\nTalked about the build.\n');
    assert.equal(await page.isVisible('#memory-save'), false);
    await page.keyboard.press('Control+s');
    assert.equal((await app.calls('write_memory')).length, 2);
    await app.expectClean();
    await app.close();
  });

  it('searches only for text that is not blank, five hits, and opens a hit at its line', async () => {
    const app = await started();
    const { page } = app;
    await app.answer('search_memory', [
      { path: 'memory/2025-03-13.md', snippet: 'Line three: builds', score: 1.0, from_line: 3, to_line: 3 },
    ]);
    await app.answer('read_memory_file', 'one\ntwo\nLine three: builds\nfour\n');
    await menu(app, 'Memory…');
    await page.waitForSelector('#memory-file-2');
    await page.fill('#memory-search', '   ');
    await page.press('#memory-search', 'Enter');
    assert.deepEqual(await app.calls('search_memory'), []);
    assert.equal(await page.isVisible('#memory-search-hint'), true);

    await page.fill('#memory-search', ' builds');
    await page.press('#memory-search', 'Enter');
    await page.waitForSelector('#memory-hit-0');
    assert.deepEqual(await app.calls('search_memory'), [{ query: ' builds', limit: 5 }]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'memory-hits');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#memory-text').value.startsWith('one'));
    assert.deepEqual(await app.calls('read_memory_file'), [{ path: 'memory/2025-03-13.md' }]);
    const selected = await page.$eval('#memory-text', (t) => t.value.slice(t.selectionStart, t.selectionEnd));
    assert.equal(selected, 'Line three: builds');

    await app.fail('search_memory', 'Failed to read memory: broken');
    await page.fill('#memory-search', 'x');
    await page.press('#memory-search', 'Enter');
    await page.waitForFunction(() => document.body.textContent.includes('Failed to read memory: broken'));
    await app.expectClean();
    await app.close();
  });
});

const CURRENT = {
  id: 'gpt-4o', name: 'GPT-4o', base_url: 'https://api.openai.com/v1', api_key_env: 'OPENAI_API_KEY', api_type: 'openai-completions',
  reasoning: false, vision: true, input: ['text', 'image'], cost: { input: 2.5, output: 10, cache_read: 0, cache_write: 0 },
  context_window: 128000, max_tokens: 16384,
};
const OTHER = { ...CURRENT, id: 'local', name: 'Local', base_url: 'http://127.0.0.1:8080/v1', api_key_env: 'LOCAL_KEY' };
const status = (provider, model) => ({
  provider, model, api_type: 'openai-completions', tool_mode: 'build', is_streaming: false, current_operation: 'Idle',
  status: 'Ready', context_stats: null, debug_info: '',
});

describe('models', () => {
  it('adds a model with the usual sizes for empty numbers and the id as its name, after refusing bad fields', async () => {
    const app = await started();
    const { page } = app;
    await settingsPage(app, 'models');
    await page.waitForSelector('#model-option-0');
    await page.click('#model-add');
    await page.waitForSelector('#model-provider');
    await page.fill('#model-provider', 'mine');
    await page.fill('#model-base-url', 'ftp://models.example/v1');
    await page.fill('#model-context-window', '12.5');
    await page.press('#model-max-tokens', 'Enter');
    assert.deepEqual(await page.$$eval('.field-error:not([hidden])', (all) => all.map((e) => `${e.id}: ${e.textContent}`)), [
      'model-id-error: This field is required.',
      'model-base-url-error: The base URL must start with http:// or https://.',
      'model-context-window-error: Enter a whole number from 0 to 4294967295.',
    ]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'model-id');
    assert.deepEqual(await app.calls('add_custom_model'), []);

    // Plain http off this computer warns and is still saved; loopback does not warn.
    await page.fill('#model-base-url', 'http://127.0.0.1:11434/v1');
    assert.equal(await page.isVisible('#model-base-url-note'), false);
    await page.fill('#model-base-url', 'http://models.example/v1');
    assert.equal(await text(app, '#model-base-url-note'), 'Plain http to a host other than this computer: the API key travels unencrypted.');
    await page.fill('#model-id', 'tiny');
    await page.fill('#model-context-window', '');
    await page.fill('#model-api-key-env', 'TINY_KEY');
    await forget(app);
    await page.press('#model-id', 'Enter');
    await page.waitForFunction(() => !document.querySelector('#model-provider'));
    assert.deepEqual(await app.calls('add_custom_model'), [{
      provider: 'mine', modelId: 'tiny', modelName: 'tiny', apiKeyEnv: 'TINY_KEY', baseUrl: 'http://models.example/v1',
      apiType: 'openai-completions', contextWindow: 128000, maxTokens: 4096,
    }]);
    assert.equal((await app.calls('get_models_config')).length, 1, 'the list is read again');
    assert.deepEqual(await app.calls('set_model'), []);
    await app.expectClean();
    await app.close();
  });

  it('selects the model in use again after editing it, not after editing another, and reloads after a delete', async () => {
    const app = await started({
      init: ([current, other, status]) => {
        window.__fake.answer('get_status', status);
        window.__fake.answer('get_models_config', { providers: { openai: { user_agent: null, models: [current, other] } } });
      },
      arg: [CURRENT, OTHER, status('openai', 'gpt-4o')],
    });
    const { page } = app;
    await settingsPage(app, 'models');
    await page.waitForSelector('#model-option-1');
    assert.equal(await text(app, '#model-option-0 .badge'), 'current');
    await page.focus('#models-list');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#model-name');
    assert.equal(await page.$eval('#model-id', (e) => e.readOnly), true);
    assert.equal(await page.inputValue('#model-max-tokens'), '16384');
    await page.fill('#model-name', 'GPT-4o (edited)');
    await forget(app);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => !document.querySelector('#model-name'));
    assert.deepEqual((await page.evaluate(() => window.__fake.calls.map((c) => c.cmd))).filter((c) => c !== 'get_status'),
      ['update_model', 'set_model', 'get_models_config']);
    assert.deepEqual(await app.calls('set_model'), [{ provider: 'openai', modelId: 'gpt-4o' }]);
    assert.equal((await app.calls('update_model'))[0].modelName, 'GPT-4o (edited)');

    await page.focus('#models-list');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#model-name');
    await forget(app);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => !document.querySelector('#model-name'));
    assert.equal((await app.calls('update_model')).length, 1);
    assert.deepEqual(await app.calls('set_model'), []);

    // A refused edit keeps the dialog and what was typed.
    await page.focus('#models-list');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#model-name');
    await app.fail('update_model', 'Model local not found in provider openai');
    await page.fill('#model-name', 'Kept');
    await page.keyboard.press('Control+s');
    await page.waitForSelector('[role=dialog] .form-status.error:not([hidden])');
    assert.equal(await text(app, '[role=dialog] .form-status.error:not([hidden])'), 'Model local not found in provider openai');
    assert.equal(await page.inputValue('#model-name'), 'Kept');
    await page.keyboard.press('Escape');

    await app.answer('get_models_config', { providers: { openai: { user_agent: null, models: [CURRENT] } } });
    await forget(app);
    await page.click('#model-delete');
    await page.click('#model-delete-confirm');
    await page.waitForFunction(() => document.querySelectorAll('#models-list [role=option]').length === 1);
    assert.deepEqual(await app.calls('delete_model'), [{ provider: 'openai', modelId: 'local' }]);
    assert.equal((await app.calls('get_models_config')).length, 1);
    assert.deepEqual(await page.$$eval('#model-select option', (all) => all.map((o) => o.textContent)), ['GPT-4o']);
    await app.expectClean();
    await app.close();
  });
});

describe('general settings', () => {
  it('shows compaction as the settings hold it, switches it, and puts it back when the switch fails', async () => {
    const app = await started({
      init: () => {
        const settings = structuredClone(window.__fake.shapes.answers.get_settings);
        settings.compaction.enabled = false;
        window.__fake.answer('get_settings', settings);
      },
    });
    const { page } = app;
    await page.keyboard.press('Control+,');
    await page.waitForFunction(() => document.querySelector('#settings-compaction') && !document.querySelector('#settings-compaction').disabled);
    assert.equal(await page.isChecked('#settings-compaction'), false);
    assert.equal(await text(app, '#settings-identity'), 'default');
    await page.click('#settings-compaction');
    await page.waitForFunction(() => !document.querySelector('#settings-compaction').disabled);
    assert.deepEqual(await app.calls('set_compaction_enabled'), [{ enabled: true }]);
    await app.fail('set_compaction_enabled', 'Settings not loaded');
    await page.click('#settings-compaction');
    await page.waitForSelector('.form-status.error');
    assert.equal(await page.isChecked('#settings-compaction'), true);
    assert.equal(await text(app, '.form-status.error'), 'Settings not loaded');

    await page.selectOption('#settings-language', 'zh');
    await page.waitForFunction(() => document.documentElement.dataset.language === 'zh');
    assert.deepEqual(await app.calls('set_ui_language'), [{ language: 'zh' }]);
    assert.equal(await text(app, '#settings-tab-general'), '常规');
    await page.selectOption('#settings-theme', 'dark');
    assert.deepEqual(await app.calls('set_ui_theme'), [{ theme: 'dark' }]);
    await app.expectClean();
    await app.close();
  });
});

describe('proxy', () => {
  const STORED = { enabled: true, type: 'socks5', host: 'proxy.lan', port: 1081, username: 'me', password: null, password_set: true };
  it('never shows the password: empty keeps it, Remove removes it, a typed one replaces it', async () => {
    const app = await started({ init: (stored) => window.__fake.answer('get_browser_proxy', stored), arg: STORED });
    const { page } = app;
    await settingsPage(app, 'proxy');
    await page.waitForFunction(() => document.querySelector('#proxy-host')?.value === 'proxy.lan');
    assert.equal(await page.inputValue('#proxy-password'), '');
    assert.equal(await text(app, '#proxy-password-note'), 'A password is stored. Leave the field empty to keep it.');
    const sent = async () => {
      await page.waitForSelector('#settings-page-proxy .form-status.ok');
      const calls = await app.calls('set_browser_proxy');
      await forget(app);
      await page.$eval('#settings-page-proxy .form-status', (e) => (e.hidden = true));
      return calls.map((c) => c.config);
    };
    await page.press('#proxy-host', 'Enter');
    assert.deepEqual(await sent(), [{ enabled: true, type: 'socks5', host: 'proxy.lan', port: 1081, username: 'me', password: null }]);
    await page.click('#proxy-password-remove');
    assert.equal(await text(app, '#proxy-password-note'), 'The stored password will be removed when you save.');
    await page.click('#proxy-save');
    assert.deepEqual((await sent())[0].password, '');
    await page.fill('#proxy-password', 'n3w-secret');
    await page.fill('#proxy-host', '  proxy.lan  ');
    await page.fill('#proxy-username', '');
    await page.keyboard.press('Control+s');
    assert.deepEqual(await sent(), [{ enabled: true, type: 'socks5', host: 'proxy.lan', port: 1081, username: null, password: 'n3w-secret' }]);
    assert.equal(await page.inputValue('#proxy-password'), '', 'the password is gone from the page after the save');
    await page.click('#proxy-clear');
    await page.waitForSelector('#settings-page-proxy .form-status.ok');
    assert.equal((await app.calls('clear_browser_proxy')).length, 1);
    await app.expectClean();
    await app.close();
  });

  it('refuses a port outside 1 to 65535 and an enabled proxy without a host, and keeps a refused save typed', async () => {
    const app = await started();
    const { page } = app;
    await settingsPage(app, 'proxy');
    await page.waitForSelector('#proxy-port');
    assert.equal(await page.inputValue('#proxy-port'), '1080');
    for (const port of ['0', '65536', '80a', '']) {
      await page.fill('#proxy-port', port);
      await page.click('#proxy-save');
      assert.equal(await text(app, '#proxy-port-error'), 'Enter a port from 1 to 65535.', port);
    }
    await page.fill('#proxy-port', '65535');
    await page.check('#proxy-enabled');
    await page.click('#proxy-save');
    assert.equal(await text(app, '#proxy-host-error'), 'An enabled proxy needs a host.');
    assert.deepEqual(await app.calls('set_browser_proxy'), []);
    await app.fail('set_browser_proxy', 'Failed to write Preferences: No such file or directory (os error 2)');
    await page.fill('#proxy-host', 'proxy.lan');
    await page.fill('#proxy-password', 'typed');
    await page.click('#proxy-save');
    await page.waitForSelector('#settings-page-proxy .form-status.error');
    assert.equal(await text(app, '#settings-page-proxy .form-status.error'), 'Failed to write Preferences: No such file or directory (os error 2)');
    assert.equal(await page.inputValue('#proxy-password'), 'typed');
    await app.expectClean();
    await app.close();
  });
});

describe('Feishu', () => {
  const statusOf = (connected, bot_name, error) => ({ connected, bot_name, bot_open_id: bot_name ? 'ou_bot' : null, error });
  const shownStatus = (app) => app.page.evaluate(() => ({
    page: document.querySelector('#feishu-status-text').textContent,
    dot: document.querySelector('#settings-page-feishu .feishu-dot').dataset.state,
    line: document.querySelector('#feishu-indicator').hidden ? null : document.querySelector('#feishu-indicator').textContent,
  }));

  it('shows the status sequence: connected, the failure, then the end, and asks again on Refresh', async () => {
    const app = await started();
    await settingsPage(app, 'feishu');
    await app.page.waitForSelector('#feishu-status-text');
    assert.deepEqual(await shownStatus(app), { page: 'Not connected', dot: 'off', line: null });
    const steps = [
      [statusOf(true, 'Vorl Bot', null), { page: 'Connected as Vorl Bot', dot: 'on', line: 'Feishu: connected' }],
      [statusOf(false, null, 'WebSocket connection failed: Connection refused'),
        { page: 'Error: WebSocket connection failed: Connection refused', dot: 'error', line: 'Feishu: error' }],
      [statusOf(false, null, null), { page: 'Error: WebSocket connection failed: Connection refused', dot: 'error', line: 'Feishu: error' }],
    ];
    for (const [payload, expected] of steps) {
      await app.emit([['feishu_status', payload]]);
      assert.deepEqual(await shownStatus(app), expected, JSON.stringify(payload));
    }
    await app.answer('get_feishu_status', statusOf(false, null, 'Disconnected'));
    await app.page.click('#feishu-refresh');
    await app.page.waitForFunction(() => document.querySelector('#feishu-status-text').textContent === 'Not connected (disconnected)');
    // A stop after a connection: the event without an error reads as off.
    await app.emit([['feishu_status', statusOf(true, null, null)], ['feishu_status', statusOf(false, null, null)]]);
    assert.deepEqual(await shownStatus(app), { page: 'Not connected', dot: 'off', line: 'Feishu: off' });
    await app.expectClean();
    await app.close();
  });

  it('connects with the typed form, keeps the stored secret for an empty field, and never puts a secret in storage', async () => {
    const app = await started({
      init: () => localStorage.setItem('vorl_feishu_config', JSON.stringify({ enabled: true, appId: 'old', appSecret: 'legacy-s3cret', domain: 'lark' })),
    });
    const { page } = app;
    await settingsPage(app, 'feishu');
    await page.waitForFunction(() => document.querySelector('#feishu-app-id')?.value === 'cli_a1b2c3');
    assert.equal(await page.inputValue('#feishu-app-secret'), '');
    assert.equal(await text(app, '#feishu-app-secret-note'), 'A secret is stored. Leave the field empty to keep it.');
    assert.equal(await page.inputValue('#feishu-allowed'), 'ou_owner');

    await page.fill('#feishu-app-id', '  ');
    await page.click('#feishu-connect');
    assert.equal(await text(app, '#feishu-app-id-error'), 'This field is required.');
    assert.deepEqual(await app.calls('start_feishu'), []);

    await page.fill('#feishu-app-id', 'cli_new');
    await page.check('#feishu-enabled');
    await page.selectOption('#feishu-domain', 'lark');
    await page.fill('#feishu-allowed', 'ou_owner\n  ou_friend \n\nou_owner');
    await page.fill('#feishu-app-secret', 'Sup3r-s3cret');
    await page.click('#feishu-connect');
    await page.waitForFunction(() => window.__fake.callsOf('start_feishu').length === 1 && !document.querySelector('#feishu-connect').disabled);
    assert.deepEqual(await app.calls('start_feishu'), [{
      enabled: true, appId: 'cli_new', appSecret: 'Sup3r-s3cret', domain: 'lark', allowedSenders: ['ou_owner', 'ou_friend'],
    }]);
    assert.equal(await page.inputValue('#feishu-app-secret'), '');
    const storage = await page.evaluate(() => JSON.stringify(Object.entries(localStorage)));
    assert.ok(!storage.includes('s3cret'), storage);
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('vorl_feishu_config'))), { enabled: true, appId: 'cli_new', domain: 'lark' });

    // The stored secret is kept by sending it empty; the refusal shows and nothing typed goes.
    await app.fail('start_feishu', 'Feishu is not enabled');
    await page.uncheck('#feishu-enabled');
    await page.click('#feishu-connect');
    await page.waitForSelector('#settings-page-feishu .form-status.error');
    assert.equal(await text(app, '#settings-page-feishu .form-status.error'), 'Feishu is not enabled');
    assert.equal((await app.calls('start_feishu'))[1].appSecret, '');
    assert.equal(await page.inputValue('#feishu-app-id'), 'cli_new');

    await page.click('#feishu-disconnect');
    await page.waitForFunction(() => window.__fake.callsOf('stop_feishu').length === 1);
    await app.expectClean();
    await app.close();
  });

  it('asks for a secret when none is stored', async () => {
    const app = await started({ init: () => window.__fake.answer('get_feishu_config', null) });
    await settingsPage(app, 'feishu');
    await app.page.waitForSelector('#feishu-app-id');
    await app.page.fill('#feishu-app-id', 'cli_x');
    await app.page.click('#feishu-connect');
    assert.equal(await text(app, '#feishu-app-secret-error'), 'Enter the app secret.');
    assert.deepEqual(await app.calls('start_feishu'), []);
    await app.expectClean();
    await app.close();
  });

  it('lists a received message, shows it in the chat marked Feishu, and replies to its chat', async () => {
    const app = await started();
    const { page } = app;
    await app.emit([['feishu_message', { content: 'Build status?', chat_id: 'oc_42', sender_id: 'ou_owner' }]]);
    assert.deepEqual(await page.$$eval('#messages .message.user.feishu', (all) => all.map((m) => m.textContent)), ['From FeishuBuild status?']);
    // While a run is on, the program queues it and the chat shows it when it comes up.
    await app.emit([['message_start', {}], ['feishu_message', { content: 'Second', chat_id: 'oc_42' }]]);
    assert.equal(await page.locator('#messages .message.user.feishu').count(), 1);
    await app.emit([['agent_ready', {}]]);

    await settingsPage(app, 'feishu');
    await page.waitForSelector('#feishu-message-1');
    assert.deepEqual(await page.$$eval('#feishu-messages .session-name', (all) => all.map((m) => m.textContent)), ['Build status?', 'Second']);
    await page.focus('#feishu-messages');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'feishu-reply');
    await page.keyboard.type('All green');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.reply-form .form-status.ok');
    assert.deepEqual(await app.calls('send_feishu_message'), [{ chatId: 'oc_42', text: 'All green' }]);
    await app.fail('send_feishu_message', 'Feishu client not initialized');
    await page.fill('#feishu-reply', 'Again');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.reply-form .form-status.error');
    assert.equal(await page.inputValue('#feishu-reply'), 'Again');
    await app.expectClean();
    await app.close();
  });
});

describe('settings by keyboard', () => {
  it('opens with Ctrl+, moves between pages with the arrows, and closes with Esc', async () => {
    const app = await started();
    const { page } = app;
    await page.focus('#composer-input');
    await page.keyboard.press('Control+,');
    await page.waitForSelector('#settings-tab-general[aria-selected=true]');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'settings-tab-general');
    const pages = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('ArrowRight');
      pages.push(await page.evaluate(() => [document.activeElement.id, document.querySelector('.settings-page:not([hidden])').id]));
    }
    assert.deepEqual(pages, [
      ['settings-tab-models', 'settings-page-models'], ['settings-tab-proxy', 'settings-page-proxy'],
      ['settings-tab-feishu', 'settings-page-feishu'], ['settings-tab-general', 'settings-page-general']]);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'composer-input');
    // The status line's Feishu dot opens the Feishu page.
    await app.emit([['feishu_status', {}]]);
    await page.focus('#feishu-indicator');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#settings-tab-feishu[aria-selected=true]');
    await page.keyboard.press('Escape');
    await app.expectClean();
    await app.close();
  });
});
