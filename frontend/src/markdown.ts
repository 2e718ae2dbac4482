// Markdown from the model, rendered safely: markdown-it (with tables,
// strikethrough and bare links, and the bounds of markdown_limits) turns it
// into HTML, DOMPurify keeps only plain document markup, and the result
// arrives as DOM nodes. This file is the only place that parses HTML; model
// text and any other outside text reach the page through here or as
// textContent.
import DOMPurify from 'dompurify';
import MarkdownIt, { type Env, type MarkdownIt as Parser, type Token } from 'markdown-it';
import { breakLongWords } from './long_words';
import { boundedMarkdown, type TableGoingOn } from './markdown_limits';
import { txLabel } from './texts';

// Raw HTML in the text keeps only bare formatting tags, without any
// attribute; every other tag is shown as the text it is. So no attribute,
// handler, style or address written by the model ever reaches a parser (the
// policy would still block them, but it would report every attempt).
const BARE_TAG =
  /^<\/?(?:b|i|em|strong|kbd|sub|sup|br|hr|u|s|del|ins|mark|small|code|pre|p|div|span|details|summary|blockquote|ul|ol|li|dl|dt|dd|table|thead|tbody|tr|th|td|h[1-6])\s*\/?>$/i;

function rawHtml(text: string): string {
  return text.replace(/<\/?[A-Za-z][^<>]*>?|[<>]/g, (part) =>
    BARE_TAG.test(part) ? part.toLowerCase() : part.replace(/</g, '&lt;').replace(/>/g, '&gt;'),
  );
}

// A list item's "[ ]" or "[x]" as a box drawn in text: the page holds no form
// controls from the model.
const TASK = /^\[([ xX])\][ \t]/;

function taskBoxes(state: { tokens: Token[] }): void {
  const tokens = state.tokens;
  for (let i = 2; i < tokens.length; i++) {
    if (tokens[i].type !== 'inline' || tokens[i - 1].type !== 'paragraph_open' || tokens[i - 2].type !== 'list_item_open') continue;
    const first = tokens[i].children?.[0];
    const box = first?.type === 'text' ? TASK.exec(first.content) : null;
    if (first && box) first.content = (box[1] === ' ' ? '☐ ' : '☑ ') + first.content.slice(box[0].length);
  }
}

// Text between tags, escaped by one pass per character that matters rather
// than a call per character: a long run of "<", ">" or "&" is common in
// pasted output.
function escaped(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// A table column's alignment, which the parser writes as a style (no style
// reaches the page), as one of the page's own classes.
const ALIGN = /^text-align:(left|center|right)$/;
export const ALIGN_CLASSES = new Set(['align-left', 'align-center', 'align-right']);

function alignmentClasses(state: { tokens: Token[] }): void {
  for (const token of state.tokens) {
    if (token.type !== 'th_open' && token.type !== 'td_open') continue;
    const align = ALIGN.exec(String(token.attrGet('style') ?? ''));
    if (!align) continue;
    token.attrs = (token.attrs ?? []).filter(([name]) => name !== 'style');
    token.attrSet('class', `align-${align[1]}`);
  }
}

export type MarkdownPlugin = (md: Parser) => void;

function parser(plugin?: MarkdownPlugin): Parser {
  const md = new MarkdownIt({ html: true, linkify: true, breaks: false });
  boundedMarkdown(md);
  md.core.ruler.after('inline', 'task_boxes', taskBoxes);
  md.core.ruler.after('block', 'alignment_classes', alignmentClasses);
  md.renderer.rules.html_block = (tokens, idx) => rawHtml(tokens[idx].content);
  md.renderer.rules.html_inline = (tokens, idx) => rawHtml(tokens[idx].content);
  md.renderer.rules.text = (tokens, idx) => escaped(tokens[idx].content);
  plugin?.(md);
  return md;
}

const md = parser();

const purifier = DOMPurify(window);

const FORBID_TAGS = [
  'style', 'form', 'input', 'button', 'textarea', 'select', 'option', 'iframe', 'frame', 'frameset',
  'embed', 'object', 'base', 'meta', 'link', 'audio', 'video', 'source', 'track', 'picture', 'dialog',
  'template', 'slot', 'portal', 'noscript',
];
const FORBID_ATTR = [
  'style', 'id', 'name', 'srcset', 'sizes', 'background', 'poster', 'ping', 'target', 'form', 'formaction',
  'action', 'usemap', 'xlink:href', 'tabindex', 'accesskey', 'contenteditable', 'draggable', 'popover',
];

const CODE_LANGUAGE = /^language-[\w+#.-]{1,40}$/;

// The span classes that the extensions of the text being rendered may set;
// empty outside renderWith().
let extensionClasses: ReadonlySet<string> = new Set();

purifier.addHook('uponSanitizeAttribute', (node, data) => {
  // Class names would let model text dress itself in the page's own styles;
  // only a code block's language survives, and a span made by an extension
  // (raw HTML never carries attributes, so no text can forge one).
  if (data.attrName === 'class') {
    data.keepAttr =
      (node.nodeName === 'CODE' && CODE_LANGUAGE.test(data.attrValue)) ||
      ((node.nodeName === 'TH' || node.nodeName === 'TD') && ALIGN_CLASSES.has(data.attrValue)) ||
      (node.nodeName === 'SPAN' && extensionClasses.has(data.attrValue));
  }
});

const LINK = /^(?:https?:|mailto:)/i;
const IMAGE = /^(?:data:image\/(?:png|jpeg|gif|webp);|blob:)/i;
const HELD_SOURCE = 'data-vorl-held-src';

// An image that would be fetched loses its address while it is still in the
// sanitizer's inert document, so it never loads; settle() turns it into a
// link.
purifier.addHook('afterSanitizeAttributes', (node) => {
  if (node.nodeName !== 'IMG') return;
  const src = node.getAttribute('src') ?? '';
  if (IMAGE.test(src)) return;
  node.removeAttribute('src');
  node.setAttribute(HELD_SOURCE, src);
});

const SANITIZE = {
  USE_PROFILES: { html: true },
  FORBID_TAGS,
  FORBID_ATTR,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|blob:|data:image\/(?:png|jpeg|gif|webp);)/i,
  // The sanitizer holds every attribute it does not know to be no address
  // against ALLOWED_URI_REGEXP: a list's first number is none.
  ADD_URI_SAFE_ATTR: ['start'],
  RETURN_DOM_FRAGMENT: true as const,
};

// A box that scrolls sideways is a named stop of Tab, whose arrow keys then
// scroll it: the keyboard reaches what stands past its edge.
function scrollRegion(box: HTMLElement, label: 'table_region' | 'code_region'): void {
  box.tabIndex = 0;
  box.setAttribute('role', 'region');
  txLabel(box, label, false);
}

// A block with right-to-left letters takes its direction from its own first
// letters: a right-to-left paragraph reads from the right, beside
// left-to-right ones (a block without any is left to right as it is).
const BLOCKS = 'p, ul, ol, li, h1, h2, h3, h4, h5, h6, blockquote, th, td, dt, dd';
const FIRST_LETTER = /\p{L}/u;
const RIGHT_TO_LEFT = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]|\ud802[\udc00-\udfff]|\ud83a[\udc00-\udfff]/;

// Links keep http, https and mailto addresses only; images only data: and
// blob: ones, and any other image becomes a link to it (or its text), so
// rendering never fetches anything. A table stands in a box of its own,
// which scrolls sideways when the table is wider than the text.
function settle(fragment: DocumentFragment): DocumentFragment {
  for (const table of fragment.querySelectorAll('table')) {
    const box = document.createElement('div');
    box.className = 'table-scroll';
    table.replaceWith(box);
    box.append(table);
    scrollRegion(box, 'table_region');
  }
  for (const code of fragment.querySelectorAll('pre')) scrollRegion(code, 'code_region');
  for (const link of fragment.querySelectorAll('a')) {
    const href = link.getAttribute('href') ?? '';
    if (!LINK.test(href)) link.removeAttribute('href');
    else link.setAttribute('rel', 'noopener noreferrer');
  }
  for (const image of fragment.querySelectorAll(`img[${HELD_SOURCE}]`)) {
    const src = image.getAttribute(HELD_SOURCE) ?? '';
    const label = image.getAttribute('alt') || src;
    let stand: HTMLElement;
    if (LINK.test(src)) {
      stand = document.createElement('a');
      stand.setAttribute('href', src);
      stand.setAttribute('rel', 'noopener noreferrer');
    } else {
      stand = document.createElement('span');
    }
    stand.className = 'image-link';
    stand.textContent = label;
    image.replaceWith(stand);
  }
  return fragment;
}

function sanitize(html: string): DocumentFragment {
  const fragment = settle(purifier.sanitize(html, SANITIZE) ?? document.createDocumentFragment());
  breakLongWords(fragment);
  // Last, and only where it can matter: a block's direction is found again
  // at each change of its text, from a scan of all of it when it holds no
  // letter (a long run of marks).
  for (const block of fragment.querySelectorAll(BLOCKS)) {
    if (RIGHT_TO_LEFT.test(block.textContent ?? '')) block.setAttribute('dir', 'auto');
  }
  // A list's own direction (where its markers stand) is not found from
  // items that have theirs: it is that of its first letter.
  for (const list of fragment.querySelectorAll('ul[dir], ol[dir]')) {
    const first = FIRST_LETTER.exec(list.textContent ?? '');
    list.setAttribute('dir', first && RIGHT_TO_LEFT.test(first[0]) ? 'rtl' : 'ltr');
  }
  return fragment;
}

// A text parsed into blocks: its tokens, with what the parse learnt
// (reference definitions) to render them with.
export interface Parsed {
  tokens: Token[];
  env: Env;
}

// `tableRowsBefore`: the text starts with the head of a table that went on
// for that many rows before the lines after its head.
export function parseMarkdown(text: string, tableRowsBefore = 0): Parsed {
  const env: Env & TableGoingOn = tableRowsBefore > 0 ? { tableRowsBefore } : {};
  return { tokens: md.parse(text, env), env };
}

// Some top-level blocks of a parsed text.
export function renderBlocks(tokens: Token[], parsed: Parsed): DocumentFragment {
  return sanitize(md.renderer.render(tokens, md.options, parsed.env));
}

export function renderMarkdown(text: string): DocumentFragment {
  return sanitize(md.render(text));
}

// A line of Markdown as the chat shows text within a line: its marks as
// formatting, no paragraph around it.
export function renderMarkdownLine(text: string): DocumentFragment {
  return sanitize(md.renderInline(text));
}

// A renderer for texts with constructs of their own (the wiki's): the same
// parser with `plugin` on top, then the same sanitizer, which lets the
// plugin's spans keep one of `classes` and nothing more.
export function rendererWith(plugin: MarkdownPlugin, classes: readonly string[]): (text: string) => DocumentFragment {
  const extended = parser(plugin);
  const allowed = new Set(classes);
  return (text) => {
    const html = extended.render(text);
    extensionClasses = allowed;
    try {
      return sanitize(html);
    } finally {
      extensionClasses = new Set();
    }
  };
}
