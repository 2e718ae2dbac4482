// A wiki page as the panel shows it: the chat's Markdown with the page's own
// four constructs. A block id {#b-…} becomes a badge, a reference ((b-…)) a
// chip, an embed {{embed: ((b-…))}} the referred block's text, a [[link]] a
// link to a page. The renderer marks them as bare spans; here they become
// buttons, built element by element, whose text is the page's own text.
import type { MarkdownIt, StateInline } from 'markdown-it';
import { h } from '../dom';
import { rendererWith } from '../markdown';
import { t } from '../texts';
import type { WikiBlockInfo } from './wiki_records';

export type ConstructKind = 'badge' | 'chip' | 'embed' | 'link';

// The page's patterns, each tried where the parser stands. An embed is
// tried before a reference (it holds one), and no construct spans a line.
const CONSTRUCTS: { kind: ConstructKind; pattern: RegExp }[] = [
  { kind: 'embed', pattern: /\{\{embed:[^\S\n]*\(\((b-[a-zA-Z0-9]+)\)\)\}\}/y },
  { kind: 'badge', pattern: /\{#(b-[a-zA-Z0-9]+)\}/y },
  { kind: 'chip', pattern: /\(\((b-[a-zA-Z0-9]+)\)\)/y },
  { kind: 'link', pattern: /\[\[([^\]\n]+)\]\]/y },
];

const spanClass = (kind: ConstructKind) => `wiki-${kind}`;

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function constructAt(state: StateInline, silent: boolean): boolean {
  const first = state.src.charCodeAt(state.pos);
  if (first !== 0x7b && first !== 0x28 && first !== 0x5b) return false; // { ( [
  for (const { kind, pattern } of CONSTRUCTS) {
    pattern.lastIndex = state.pos;
    const match = pattern.exec(state.src);
    if (!match || state.pos + match[0].length > state.posMax) continue;
    if (!silent) state.push(`wiki_${kind}`, 'span', 0).content = match[1];
    state.pos += match[0].length;
    return true;
  }
  return false;
}

// Plain text up to the next character that may begin something, as the
// parser's own text rule, with "(" among them: a reference begins with one.
const STOPS = new Set([...'\n!#$%&*+-:<=>@[\\]^_`{}~('].map((c) => c.charCodeAt(0)));

function text(state: StateInline, silent: boolean): boolean {
  let pos = state.pos;
  while (pos < state.posMax && !STOPS.has(state.src.charCodeAt(pos))) pos++;
  if (pos === state.pos) return false;
  if (!silent) state.pending += state.src.slice(state.pos, pos);
  state.pos = pos;
  return true;
}

function plugin(md: MarkdownIt): void {
  md.inline.ruler.at('text', text);
  md.inline.ruler.after('text', 'wiki_construct', constructAt);
  for (const { kind } of CONSTRUCTS) {
    md.renderer.rules[`wiki_${kind}`] = (tokens, idx) => `<span class="${spanClass(kind)}">${escapeHtml(tokens[idx].content)}</span>`;
  }
}

const render = rendererWith(plugin, CONSTRUCTS.map(({ kind }) => spanClass(kind)));

export interface ConstructActions {
  backlinks(id: string): void; // a badge, chip or embed was picked
  follow(name: string): void; // a [[link]] was picked
  openPage(fullPath: string): void; // an embed's page was picked
}

export interface Embed {
  id: string;
  element: HTMLElement;
}

// The page rendered, its constructs made live; the embeds still wait for
// their blocks (fillEmbed).
export function renderWikiPage(text: string, actions: ConstructActions): { fragment: DocumentFragment; embeds: Embed[] } {
  const fragment = render(text);
  const embeds: Embed[] = [];
  for (const { kind } of CONSTRUCTS) {
    for (const span of fragment.querySelectorAll<HTMLElement>(`span.${spanClass(kind)}`)) {
      const value = span.textContent ?? '';
      const live = construct(kind, value, actions);
      if (kind === 'embed') embeds.push({ id: value, element: live });
      span.replaceWith(live);
    }
  }
  return { fragment, embeds };
}

function construct(kind: ConstructKind, value: string, actions: ConstructActions): HTMLElement {
  const button = (label: string, text: string, run: () => void, cls: string) =>
    h('button', { type: 'button', class: cls, 'data-value': value, 'aria-label': label, title: label, onclick: run }, text);
  switch (kind) {
    case 'badge':
      return button(t('wiki_badge_label', value), value, () => actions.backlinks(value), 'wiki-badge');
    case 'chip':
      return button(t('wiki_chip_label', value), value, () => actions.backlinks(value), 'wiki-chip');
    case 'link':
      return button(t('wiki_link_label', value), value, () => actions.follow(value), 'wiki-link');
    case 'embed':
      return h(
        'span',
        { class: 'wiki-embed', 'data-value': value },
        button(t('wiki_embed_label', value), value, () => actions.backlinks(value), 'wiki-embed-text'),
      );
  }
}

// An embed shows its block's preview as text and links the block's page;
// a missing block or a failed look-up says so in its place.
export function fillEmbed(
  embed: Embed,
  answer: { info: WikiBlockInfo | null } | { error: string },
  pageName: (fullPath: string) => string,
  actions: ConstructActions,
): void {
  const text = embed.element.querySelector<HTMLElement>('.wiki-embed-text');
  if (!text) return;
  embed.element.querySelector('.wiki-embed-page')?.remove();
  if ('error' in answer) {
    text.textContent = t('wiki_embed_failed', embed.id, answer.error);
    embed.element.dataset.state = 'failed';
    return;
  }
  const { info } = answer;
  if (!info) {
    text.textContent = t('wiki_embed_missing', embed.id);
    embed.element.dataset.state = 'missing';
    return;
  }
  text.textContent = info.content_preview;
  embed.element.dataset.state = 'shown';
  const name = pageName(info.path);
  embed.element.append(
    h('button', {
      type: 'button', class: 'wiki-embed-page', 'aria-label': t('wiki_embed_page', name), title: info.path,
      onclick: () => actions.openPage(info.path),
    }, name),
  );
}
