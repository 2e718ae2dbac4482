// The Feishu settings page: the connection's status with its dot, the
// channel's form (feishu_form.ts) and the messages received (feishu_messages.ts).
import { h } from '../dom';
import { t, tx } from '../texts';
import { type FeishuChannel, viewText } from './feishu_channel';
import { FeishuForm } from './feishu_form';
import { FeishuMessages } from './feishu_messages';

// Mounts the page into `container`; the answer stops following the channel.
export function mountFeishuPage(container: HTMLElement, channel: FeishuChannel): () => void {
  const dot = h('span', { class: 'feishu-dot', 'aria-hidden': 'true' });
  const statusText = h('span', { id: 'feishu-status-text' });
  const refresh = tx(h('button', { type: 'button', class: 'button', id: 'feishu-refresh' }), 'feishu_refresh');
  const status = h('div', { class: 'feishu-status', role: 'status', 'aria-live': 'polite', 'data-t-label': 'feishu_status', 'aria-label': t('feishu_status') }, dot, statusText);
  refresh.addEventListener('click', () => void channel.refresh());
  const form = new FeishuForm(channel);
  const messages = new FeishuMessages(channel);
  container.append(h('div', { class: 'feishu-status-row' }, status, refresh), form.element, ...messages.elements);

  const drawStatus = () => {
    dot.dataset.state = channel.view.state;
    statusText.textContent = viewText(channel.view);
  };
  const unsubscribe = channel.onChange(() => {
    drawStatus();
    messages.draw();
  });
  form.fill(null);
  drawStatus();
  messages.draw();
  void form.load();
  void channel.refresh();
  return unsubscribe;
}
