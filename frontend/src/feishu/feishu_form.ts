// The Feishu channel's form: enabled, app id, app secret, domain and the
// allowed senders, with Connect and Disconnect. The app secret is never shown
// or kept by the page: its field stays empty with a note when one is stored,
// and empty keeps it. Local storage keeps enabled, app id and domain only.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { t, tx } from '../texts';
import { checkbox, field, onCtrlS, oneAtATime, select, statusLine, textInput } from '../settings/form';
import type { FeishuConfigAnswer } from '../settings/records';
import type { FeishuChannel } from './feishu_channel';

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

export class FeishuForm {
  readonly element: HTMLFormElement;
  private enabled = checkbox('feishu_enabled', 'feishu-enabled');
  private appId = field('feishu_app_id', textInput(), 'feishu-app-id');
  private secret = field('feishu_app_secret', h('input', { type: 'password', class: 'input', autocomplete: 'new-password' }), 'feishu-app-secret');
  private domain = field('feishu_domain', select([['feishu', 'feishu_domain_feishu'], ['lark', 'feishu_domain_lark']]), 'feishu-domain');
  private allowed = field('feishu_allowed', h('textarea', { class: 'input', rows: 3, spellcheck: 'false' }), 'feishu-allowed');
  private problem = statusLine();
  private secretStored = false;
  private act: ReturnType<typeof oneAtATime>;

  constructor(private channel: FeishuChannel) {
    this.allowed.setNote(t('feishu_allowed_hint'));
    const connect = tx(h('button', { type: 'submit', class: 'button primary', id: 'feishu-connect' }), 'feishu_connect');
    const disconnect = tx(h('button', { type: 'button', class: 'button', id: 'feishu-disconnect' }), 'feishu_disconnect');
    this.element = h('form', { class: 'settings-form', novalidate: true },
      this.enabled.row, this.appId.row, this.secret.row, this.domain.row, this.allowed.row, this.problem.element,
      h('div', { class: 'page-actions' }, disconnect, connect));
    this.act = oneAtATime([connect, disconnect], this.problem);
    this.element.addEventListener('submit', (event) => {
      event.preventDefault();
      this.submit();
    });
    onCtrlS(this.element, () => this.submit());
    disconnect.addEventListener('click', () => void this.act(async () => {
      await invoke('stop_feishu');
      await channel.refresh();
    }));
  }

  // Fills the form from the program's stored channel, or from what the page kept.
  fill(config: FeishuConfigAnswer | null): void {
    const kept = storedForm();
    this.enabled.input.checked = config ? config.enabled : kept?.enabled ?? false;
    this.appId.input.value = config?.app_id ?? kept?.appId ?? '';
    this.domain.input.value = (config?.domain ?? kept?.domain) === 'lark' ? 'lark' : 'feishu';
    this.allowed.input.value = (config?.allowed_senders ?? []).join('\n');
    this.drawSecret(config?.app_secret_set === true);
  }

  async load(): Promise<void> {
    try {
      this.fill(await invoke<FeishuConfigAnswer | null>('get_feishu_config'));
    } catch (error) {
      this.problem.show(errorText(error));
    }
  }

  private drawSecret(stored: boolean): void {
    this.secretStored = stored;
    this.secret.setNote(stored ? t('feishu_secret_stored') : null);
  }

  private submit(): void {
    const id = this.appId.input.value.trim();
    this.appId.setError(id === '' ? t('field_required') : null);
    const missingSecret = this.secret.input.value === '' && !this.secretStored;
    this.secret.setError(missingSecret ? t('feishu_secret_required') : null);
    if (id === '' || missingSecret) {
      (id === '' ? this.appId : this.secret).input.focus();
      return;
    }
    const args = {
      enabled: this.enabled.input.checked, appId: id, appSecret: this.secret.input.value,
      domain: this.domain.input.value, allowedSenders: senderList(this.allowed.input.value),
    };
    keepForm({ enabled: args.enabled, appId: args.appId, domain: args.domain });
    void this.act(async () => {
      try {
        await invoke('start_feishu', args);
        this.secret.input.value = '';
      } finally {
        // The program stored the channel before it tried to connect.
        const config = await this.storedNote();
        this.channel.configured(config?.enabled ?? args.enabled);
      }
    });
  }

  // After Connect the form keeps what was typed; only the stored note follows the program.
  private async storedNote(): Promise<FeishuConfigAnswer | null> {
    try {
      const config = await invoke<FeishuConfigAnswer | null>('get_feishu_config');
      this.drawSecret(config?.app_secret_set === true);
      return config;
    } catch {
      return null;
    }
  }
}
