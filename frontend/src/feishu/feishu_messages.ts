// The messages the Feishu channel received, newest selected, each answerable
// with Reply: arrows choose, Enter or a click goes to the reply field.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { t, tx } from '../texts';
import { field, statusLine, textInput } from '../settings/form';
import { OptionList } from '../option_list';
import type { FeishuMessage } from '../settings/records';
import type { FeishuChannel } from './feishu_channel';

function timeOf(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString(document.documentElement.lang || 'en');
}

export class FeishuMessages {
  readonly elements: HTMLElement[];
  private list: OptionList<FeishuMessage>;
  private none = tx(h('p', { class: 'muted' }), 'feishu_no_messages');
  private reply = field('feishu_reply', textInput(), 'feishu-reply');
  private send = tx(h('button', { type: 'submit', class: 'button', id: 'feishu-reply-send' }), 'feishu_reply');
  private replyProblem = statusLine();
  private replyForm = h('form', { class: 'settings-form reply-form', novalidate: true }, this.reply.row, this.send, this.replyProblem.element);
  private replying = false;

  constructor(private channel: FeishuChannel) {
    const list = h('ul', { id: 'feishu-messages', role: 'listbox', tabindex: 0, class: 'session-list feishu-messages', 'data-t-label': 'feishu_messages', 'aria-label': t('feishu_messages') });
    this.list = new OptionList(list, {
      idPrefix: 'feishu-message',
      row: (message) => [
        h('span', { class: 'session-meta' }, `${message.sender_name ?? message.sender_id} · ${timeOf(message.timestamp)}`),
        h('span', { class: 'session-name' }, message.content),
      ],
      open: () => {
        this.drawReply();
        this.reply.input.focus();
      },
    });
    this.list.active = Math.max(0, channel.messages.length - 1);
    list.addEventListener('keydown', () => this.drawReply());
    this.elements = [tx(h('h3', { class: 'page-heading' }), 'feishu_messages'), list, this.none, this.replyForm];
    this.replyForm.addEventListener('submit', (event) => {
      event.preventDefault();
      void this.sendReply();
    });
  }

  draw(): void {
    const messages = this.channel.messages;
    this.list.show(messages);
    this.none.hidden = messages.length > 0;
    this.list.element.hidden = messages.length === 0;
    this.replyForm.hidden = messages.length === 0;
    this.drawReply();
  }

  // The reply field names whom it answers.
  private drawReply(): void {
    const target = this.list.activeItem();
    this.reply.input.setAttribute('aria-label', target ? t('feishu_reply_to', target.sender_name ?? target.sender_id) : t('feishu_reply'));
  }

  private async sendReply(): Promise<void> {
    const target = this.list.activeItem();
    const text = this.reply.input.value;
    if (!target || text.trim() === '' || this.replying) return;
    this.replying = true;
    this.send.disabled = true;
    this.replyProblem.show(null);
    try {
      await invoke('send_feishu_message', { chatId: target.chat_id, text });
      this.reply.input.value = '';
      this.replyProblem.show(t('feishu_reply_sent'), 'ok');
    } catch (error) {
      this.replyProblem.show(errorText(error));
    } finally {
      this.replying = false;
      this.send.disabled = false;
    }
  }
}
