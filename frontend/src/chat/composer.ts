// The message composer: a text field (Enter sends, Shift+Enter breaks the
// line, nothing is sent while an input method composes), attached images,
// and one button that sends, or stops while a reply streams.
import { h } from '../dom';
import { icon } from '../icons';
import { notify } from '../overlay';
import { t, tx, txLabel } from '../texts';
import type { ImageInput } from '../contract/records';
import { kept, keeper } from '../page_keep';

export const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];
export const MAX_IMAGE_BYTES = 20 * 1024 * 1024;
// The draft's text, for a page loaded again (its images stay with the page that ended).
const DRAFT_KEY = 'vorl_draft';

export interface Attachment {
  file: Blob;
  name: string;
  url: string; // a blob: address for the thumbnail
}

export interface ComposerHooks {
  send(text: string, images: Attachment[]): void;
  stop(): void;
  acceptsImages(): boolean;
}

export class Composer {
  readonly element: HTMLElement;
  readonly input: HTMLTextAreaElement;
  private button: HTMLButtonElement;
  private thumbs: HTMLElement;
  private picker: HTMLInputElement;
  private images: Attachment[] = [];
  private running = false;
  private keepDraft = keeper(DRAFT_KEY, () => this.input.value);

  constructor(private hooks: ComposerHooks) {
    this.input = h('textarea', { id: 'composer-input', rows: 3, dir: 'auto', 'data-region-focus': '' });
    this.input.setAttribute('data-t-label', 'composer_label');
    this.input.setAttribute('aria-label', t('composer_label'));
    this.input.setAttribute('data-t-placeholder', 'composer_placeholder');
    this.input.placeholder = t('composer_placeholder');
    this.picker = h('input', { type: 'file', accept: IMAGE_TYPES.join(','), multiple: true, hidden: true, tabindex: -1 });
    const attach = txLabel(h('button', { type: 'button', class: 'icon-button', id: 'attach-button' }, icon('attach')), 'attach_image');
    this.button = h('button', { type: 'button', class: 'button primary', id: 'send-button' });
    this.thumbs = h('div', { class: 'attachments' });
    this.element = h(
      'div',
      { id: 'composer' },
      this.thumbs,
      h('div', { class: 'composer-row' }, attach, this.input, this.button),
      this.picker,
    );
    this.setRunning(false);
    this.input.value = kept<string>(DRAFT_KEY) ?? '';
    this.input.addEventListener('input', this.keepDraft);
    attach.addEventListener('click', () => this.picker.click());
    this.picker.addEventListener('change', () => {
      this.addFiles([...(this.picker.files ?? [])]);
      this.picker.value = '';
    });
    this.button.addEventListener('click', () => (this.running ? this.hooks.stop() : this.submit()));
    this.input.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || event.shiftKey || event.isComposing || event.keyCode === 229) return;
      event.preventDefault();
      this.submit();
    });
    this.input.addEventListener('paste', (event) => {
      const files = [...(event.clipboardData?.files ?? [])];
      if (files.length === 0) return;
      event.preventDefault();
      this.addFiles(files);
    });
    this.element.addEventListener('drop', (event) => this.addFiles([...(event.dataTransfer?.files ?? [])]));
  }

  setRunning(running: boolean): void {
    this.running = running;
    tx(this.button, running ? 'stop' : 'send');
    this.button.classList.toggle('danger', running);
    this.button.setAttribute('aria-keyshortcuts', running ? 'Escape' : 'Enter');
  }

  focus(): void {
    this.input.focus();
  }

  // Puts a message that could not be sent back, before whatever was typed
  // meanwhile.
  restore(text: string, images: Attachment[]): void {
    const typed = this.input.value;
    this.input.value = typed ? `${text}\n${typed}` : text;
    this.keepDraft();
    this.images = [...images, ...this.images];
    this.drawThumbs();
  }

  // Puts messages back after whatever is typed: their texts a line each,
  // their images after those attached now.
  append(messages: { text: string; attachments: Attachment[] }[]): void {
    this.input.value = [this.input.value, ...messages.map((m) => m.text)].filter((text) => text !== '').join('\n');
    this.keepDraft();
    this.images.push(...messages.flatMap((m) => m.attachments));
    this.drawThumbs();
  }

  addFiles(files: File[]): void {
    for (const file of files) {
      if (!IMAGE_TYPES.includes(file.type)) {
        notify(t('image_bad_type', file.name), 'error');
      } else if (file.size > MAX_IMAGE_BYTES) {
        notify(t('image_too_large', file.name), 'error');
      } else if (!this.hooks.acceptsImages()) {
        notify(t('image_no_vision'), 'error');
      } else {
        this.images.push({ file, name: file.name, url: URL.createObjectURL(file) });
      }
    }
    this.drawThumbs();
  }

  private submit(): void {
    const text = this.input.value;
    if (text.trim() === '' && this.images.length === 0) return;
    if (this.images.length > 0 && !this.hooks.acceptsImages()) {
      notify(t('image_no_vision'), 'error');
      return;
    }
    const images = this.images;
    this.images = [];
    this.input.value = '';
    this.keepDraft();
    this.drawThumbs();
    this.hooks.send(text, images);
  }

  private drawThumbs(): void {
    this.thumbs.replaceChildren(
      ...this.images.map((image, index) => {
        const remove = h('button', { type: 'button', class: 'icon-button', 'aria-label': t('remove_image', image.name) }, '✕');
        remove.addEventListener('click', () => {
          this.images.splice(index, 1);
          this.drawThumbs();
        });
        return h('div', { class: 'thumb' }, h('img', { src: image.url, alt: image.name }), remove);
      }),
    );
  }
}

// The images as the program takes them: base64 without a data: prefix.
export async function toImageInputs(images: Attachment[]): Promise<ImageInput[]> {
  return Promise.all(
    images.map(async (image) => {
      const bytes = new Uint8Array(await image.file.arrayBuffer());
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return { data: btoa(binary), mime_type: image.file.type };
    }),
  );
}
