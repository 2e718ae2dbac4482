// Markdown from the model, rendered safely: marked (GFM) turns it into HTML,
// DOMPurify keeps only plain document markup, and the result arrives as DOM
// nodes. This file is the only place that parses HTML; model text and any
// other outside text reach the page through here or as textContent.
import DOMPurify from 'dompurify';
import { Marked, type MarkedExtension, type Token, type TokensList } from 'marked';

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

const OPTIONS: MarkedExtension = {
  gfm: true,
  breaks: false,
  renderer: {
    html({ text }) {
      return rawHtml(text);
    },
    // Task list boxes as text: the page holds no form controls from the model.
    checkbox({ checked }) {
      return checked ? '☑ ' : '☐ ';
    },
  },
};

const marked = new Marked(OPTIONS);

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
  RETURN_DOM_FRAGMENT: true as const,
};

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
  }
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
  return settle(purifier.sanitize(html, SANITIZE) ?? document.createDocumentFragment());
}

export function lex(text: string): TokensList {
  return marked.lexer(text);
}

// Some top-level tokens of a lexed text, with that text's link definitions.
export function renderTokens(tokens: Token[], whole: TokensList): DocumentFragment {
  const list = Object.assign([...tokens], { links: whole.links }) as TokensList;
  return sanitize(marked.parser(list));
}

export function renderMarkdown(text: string): DocumentFragment {
  return sanitize(marked.parse(text, { async: false }) as string);
}

// A renderer for texts with constructs of their own (the wiki's): marked with
// `extension` on top of the same options, then the same sanitizer, which
// lets the extension's spans keep one of `classes` and nothing more.
export function rendererWith(extension: MarkedExtension, classes: readonly string[]): (text: string) => DocumentFragment {
  const extended = new Marked(OPTIONS, extension);
  const allowed = new Set(classes);
  return (text) => {
    const html = extended.parse(text, { async: false }) as string;
    extensionClasses = allowed;
    try {
      return sanitize(html);
    } finally {
      extensionClasses = new Set();
    }
  };
}
