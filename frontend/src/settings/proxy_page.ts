// The Proxy page: the browser panel's proxy. The stored password is never
// shown: an empty field keeps it (null is sent), Remove password sends ""
// (which removes it), and a typed one replaces it.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { t, tx } from '../texts';
import { checkbox, field, onCtrlS, oneAtATime, select, statusLine, textInput } from './form';
import type { ProxyAnswer, ProxyConfig } from './records';

const PROXY_TYPES = ['http', 'https', 'socks5'];
const DEFAULT_PORT = 1080;

// The record to send, or the field problems that stop it.
export function proxyConfig(form: {
  enabled: boolean; type: string; host: string; port: string; username: string; password: string; removePassword: boolean;
}): { config: ProxyConfig | null; host?: 'proxy_host_required'; port?: 'proxy_port_range' } {
  const host = form.host.trim();
  const port = /^\d+$/.test(form.port.trim()) ? Number(form.port.trim()) : NaN;
  const problems: { host?: 'proxy_host_required'; port?: 'proxy_port_range' } = {};
  if (form.enabled && host === '') problems.host = 'proxy_host_required';
  if (!(port >= 1 && port <= 65535)) problems.port = 'proxy_port_range';
  if (problems.host || problems.port) return { config: null, ...problems };
  const password = form.removePassword ? '' : form.password === '' ? null : form.password;
  return { config: { enabled: form.enabled, type: form.type, host, port, username: form.username === '' ? null : form.username, password } };
}

export function mountProxyPage(container: HTMLElement): () => void {
  const enabled = checkbox('proxy_enabled', 'proxy-enabled');
  const type = field('proxy_type', select(PROXY_TYPES.map((kind) => [kind, null, kind])), 'proxy-type');
  const host = field('proxy_host', textInput({ placeholder: '127.0.0.1' }), 'proxy-host');
  const port = field('proxy_port', textInput({ inputmode: 'numeric' }), 'proxy-port');
  const username = field('proxy_username', textInput(), 'proxy-username');
  const password = field('proxy_password', h('input', { type: 'password', class: 'input', autocomplete: 'new-password' }), 'proxy-password');
  const removePassword = tx(h('button', { type: 'button', class: 'button', id: 'proxy-password-remove', hidden: true }), 'proxy_password_remove');
  const problem = statusLine();
  const save = tx(h('button', { type: 'submit', class: 'button primary', id: 'proxy-save' }), 'save');
  const clear = tx(h('button', { type: 'button', class: 'button', id: 'proxy-clear' }), 'proxy_clear');
  const form = h('form', { class: 'settings-form', novalidate: true },
    enabled.row, type.row, host.row, port.row, username.row, password.row, removePassword, problem.element,
    h('div', { class: 'page-actions' }, clear, save));
  container.append(form);

  let stored = false;
  let removing = false;
  const drawPassword = () => {
    password.setNote(removing ? t('proxy_password_removed') : stored ? t('proxy_password_stored') : null);
    removePassword.hidden = !stored || removing;
  };
  const fill = (answer: ProxyAnswer | null) => {
    enabled.input.checked = answer?.enabled ?? false;
    type.input.value = PROXY_TYPES.includes(answer?.type ?? '') ? answer!.type : 'http';
    host.input.value = answer?.host ?? '';
    port.input.value = String(answer?.port || DEFAULT_PORT);
    username.input.value = answer?.username ?? '';
    password.input.value = '';
    stored = answer?.password_set === true;
    removing = false;
    drawPassword();
  };
  const load = async () => {
    try {
      fill(await invoke<ProxyAnswer | null>('get_browser_proxy'));
    } catch (error) {
      problem.show(errorText(error));
    }
  };
  removePassword.addEventListener('click', () => {
    removing = true;
    password.input.value = '';
    drawPassword();
    password.input.focus();
  });
  password.input.addEventListener('input', () => {
    if (removing && password.input.value !== '') {
      removing = false;
      drawPassword();
    }
  });

  const once = oneAtATime([save, clear], problem);
  const run = (work: () => Promise<unknown>, done: string) => once(async () => {
    await work();
    await load();
    problem.show(done, 'ok');
  });
  const submit = () => {
    const made = proxyConfig({
      enabled: enabled.input.checked, type: type.input.value, host: host.input.value, port: port.input.value,
      username: username.input.value, password: password.input.value, removePassword: removing,
    });
    host.setError(made.host ? t(made.host) : null);
    port.setError(made.port ? t(made.port) : null);
    if (!made.config) {
      (made.host ? host : port).input.focus();
      return;
    }
    const config = made.config;
    void run(() => invoke('set_browser_proxy', { config }), t('proxy_saved'));
  };
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    submit();
  });
  onCtrlS(form, submit);
  clear.addEventListener('click', () => void run(() => invoke('clear_browser_proxy'), t('proxy_cleared')));
  fill(null);
  void load();
  return () => undefined;
}
