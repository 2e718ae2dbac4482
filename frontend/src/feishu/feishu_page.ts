// The Feishu settings page: the channel's form (Connect, Disconnect), the
// connection's status with its dot, and the messages received, each
// answerable with Reply. The app secret is never shown or kept by the page:
// its field stays empty with a note when one is stored, and empty keeps it.
// Local storage keeps the form's enabled, app id and domain only.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { t, tx } from '../texts';
import { checkbox, field, onCtrlS, oneAtATime, select, statusLine, textInput } from '../settings/form';
import type { FeishuConfigAnswer, FeishuMessage } from '../settings/records';
import { type FeishuChannel, viewText } from './feishu_channel';

const FORM_KEY = 'vorl_feishu_config';

interface StoredForm {
  enabled: boolean;
  appId: string;
  domain: string;
}

// The kept form, read back as its three keys only.
export function storedForm(): StoredForm | null {
  try {
    const value = JSON.parse(localStorage.getItem(FORM_KEY) ?? 'null') as Partial<StoredForm> | null;
    if (!value || typeof value !== 'object') return null;
    return { enabled: value.enabled === true, appId: typeof value.appId === 'string' ? value.appId : '', domain: value.domain === 'lark' ? 'lark' : 'feishu' };
  } catch {
    return null;
  }
}

// Rewrites the kept form with its three keys, so no older secret stays beside them.
export function keepForm(form: StoredForm): void {
  localStorage.setItem(FORM_KEY, JSON.stringify({ enabled: form.enabled, appId: form.appId, domain: form.domain }));
}

export function senderList(text: string): string[] {
  return [...new Set(text.split(/[\n,]/).map((line) => line.trim()).filter((line) => line !== ''))];
}

function timeOf(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString(document.documentElement.lang || 'en');
}

export function mountFeishuPage(container: HTMLElement, channel: FeishuChannel): () => void {
  const dot = h('span', { class: 'feishu-dot', 'aria-hidden': 'true' });
  const statusText = h('span', { id: 'feishu-status-text' });
  const refresh = tx(h('button', { type: 'button', class: 'button', id: 'feishu-refresh' }), 'feishu_refresh');
  const status = h('div', { class: 'feishu-status', role: 'status', 'aria-live': 'polite', 'data-t-label': 'feishu_status', 'aria-label': t('feishu_status') }, dot, statusText);

  const enabled = checkbox('feishu_enabled', 'feishu-enabled');
  const appId = field('feishu_app_id', textInput(), 'feishu-app-id');
  const secret = field('feishu_app_secret', h('input', { type: 'password', class: 'input', autocomplete: 'new-password' }), 'feishu-app-secret');
  const domain = field('feishu_domain', select([['feishu', 'feishu_domain_feishu'], ['lark', 'feishu_domain_lark']]), 'feishu-domain');
  const allowed = field('feishu_allowed', h('textarea', { class: 'input', rows: 3, spellcheck: 'false' }), 'feishu-allowed');
  allowed.setNote(t('feishu_allowed_hint'));
  const problem = statusLine();
  const connect = tx(h('button', { type: 'submit', class: 'button primary', id: 'feishu-connect' }), 'feishu_connect');
  const disconnect = tx(h('button', { type: 'button', class: 'button', id: 'feishu-disconnect' }), 'feishu_disconnect');
  const form = h('form', { class: 'settings-form', novalidate: true },
    enabled.row, appId.row, secret.row, domain.row, allowed.row, problem.element,
    h('div', { class: 'page-actions' }, disconnect, connect));

  const messages = h('ul', { id: 'feishu-messages', role: 'listbox', tabindex: 0, class: 'session-list feishu-messages', 'data-t-label': 'feishu_messages', 'aria-label': t('feishu_messages') });
  const noMessages = tx(h('p', { class: 'muted' }), 'feishu_no_messages');
  const reply = field('feishu_reply', textInput(), 'feishu-reply');
  const send = tx(h('button', { type: 'submit', class: 'button', id: 'feishu-reply-send' }), 'feishu_reply');
  const replyProblem = statusLine();
  const replyForm = h('form', { class: 'settings-form reply-form', novalidate: true }, reply.row, send, replyProblem.element);
  container.append(
    h('div', { class: 'feishu-status-row' }, status, refresh), form,
    tx(h('h3', { class: 'page-heading' }), 'feishu_messages'), messages, noMessages, replyForm,
  );

  let secretStored = false;
  const drawSecret = () => secret.setNote(secretStored ? t('feishu_secret_stored') : null);
  const fill = (config: FeishuConfigAnswer | null) => {
    const kept = storedForm();
    enabled.input.checked = config ? config.enabled : kept?.enabled ?? false;
    appId.input.value = config?.app_id ?? kept?.appId ?? '';
    domain.input.value = (config?.domain ?? kept?.domain) === 'lark' ? 'lark' : 'feishu';
    allowed.input.value = (config?.allowed_senders ?? []).join('\n');
    secretStored = config?.app_secret_set === true;
    drawSecret();
  };
  const loadConfig = async () => {
    try {
      const config = await invoke<FeishuConfigAnswer | null>('get_feishu_config');
      fill(config);
      return config;
    } catch (error) {
      problem.show(errorText(error));
      return null;
    }
  };

  const drawStatus = () => {
    dot.dataset.state = channel.view.state;
    statusText.textContent = viewText(channel.view);
  };
  let active = Math.max(0, channel.messages.length - 1);
  const drawMessages = () => {
    const list = channel.messages;
    active = Math.min(active, Math.max(0, list.length - 1));
    messages.replaceChildren(...list.map((message, index) => {
      const option = h('li', { role: 'option', id: `feishu-message-${index}`, 'aria-selected': String(index === active), class: 'session-row' },
        h('span', { class: 'session-meta' }, `${message.sender_name ?? message.sender_id} · ${timeOf(message.timestamp)}`),
        h('span', { class: 'session-name' }, message.content));
      option.addEventListener('click', () => {
        active = index;
        drawMessages();
        reply.input.focus();
      });
      return option;
    }));
    if (list.length > 0) messages.setAttribute('aria-activedescendant', `feishu-message-${active}`);
    else messages.removeAttribute('aria-activedescendant');
    noMessages.hidden = list.length > 0;
    messages.hidden = list.length === 0;
    replyForm.hidden = list.length === 0;
    const target = list[active];
    reply.input.setAttribute('aria-label', target ? t('feishu_reply_to', target.sender_name ?? target.sender_id) : t('feishu_reply'));
    messages.querySelector(`#feishu-message-${active}`)?.scrollIntoView({ block: 'nearest' });
  };
  messages.addEventListener('keydown', (event) => {
    const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
    const count = channel.messages.length;
    if (step && count > 0) {
      event.preventDefault();
      active = (active + step + count) % count;
      drawMessages();
    } else if (event.key === 'Enter' && count > 0) {
      event.preventDefault();
      reply.input.focus();
    }
  });

  const act = oneAtATime([connect, disconnect], problem);
  const submit = () => {
    const id = appId.input.value.trim();
    appId.setError(id === '' ? t('field_required') : null);
    const missingSecret = secret.input.value === '' && !secretStored;
    secret.setError(missingSecret ? t('feishu_secret_required') : null);
    if (id === '' || missingSecret) {
      (id === '' ? appId : secret).input.focus();
      return;
    }
    const args = {
      enabled: enabled.input.checked, appId: id, appSecret: secret.input.value,
      domain: domain.input.value, allowedSenders: senderList(allowed.input.value),
    };
    keepForm({ enabled: args.enabled, appId: args.appId, domain: args.domain });
    void act(async () => {
      try {
        await invoke('start_feishu', args);
        secret.input.value = '';
      } finally {
        // The program stored the channel before it tried to connect.
        const config = await loadConfigQuietly();
        channel.configured(config?.enabled ?? args.enabled);
      }
    });
  };
  // After Connect the form keeps what was typed; only the stored note follows the program.
  const loadConfigQuietly = async () => {
    try {
      const config = await invoke<FeishuConfigAnswer | null>('get_feishu_config');
      secretStored = config?.app_secret_set === true;
      drawSecret();
      return config;
    } catch {
      return null;
    }
  };
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    submit();
  });
  onCtrlS(form, submit);
  disconnect.addEventListener('click', () => void act(async () => {
    await invoke('stop_feishu');
    await channel.refresh();
  }));
  refresh.addEventListener('click', () => void channel.refresh());

  let replying = false;
  replyForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    const target = channel.messages[active];
    const text = reply.input.value;
    if (!target || text.trim() === '' || replying) return;
    replying = true;
    send.disabled = true;
    replyProblem.show(null);
    try {
      await invoke('send_feishu_message', { chatId: target.chat_id, text });
      reply.input.value = '';
      replyProblem.show(t('feishu_reply_sent'), 'ok');
    } catch (error) {
      replyProblem.show(errorText(error));
    } finally {
      replying = false;
      send.disabled = false;
    }
  });

  const unsubscribe = channel.onChange(() => {
    drawStatus();
    drawMessages();
  });
  fill(null);
  drawStatus();
  drawMessages();
  void loadConfig();
  void channel.refresh();
  return unsubscribe;
}
