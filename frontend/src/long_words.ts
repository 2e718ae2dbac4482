// Places to break a long word of rendered text. The page lays out one word
// of tens of thousands of characters several times slower than as many
// short words, mostly in finding where its lines end: a word of LONG_WORD
// characters or more gets a <wbr> after every WORD_PART of them, few enough
// to fit on a line, so no line of it is broken by measuring. Ordinary
// words, addresses and hashes are shorter and stay as they are. A break
// goes only before a character below U+0300, never inside a pair of
// surrogates or before a combining mark (scripts above that break between
// their characters anyway). The text itself is unchanged, and code, which
// keeps its lines as written, is left alone.
//
// This runs on the sanitized nodes: breaks written into the HTML would
// cost the sanitizer a visit each.
const LONG_WORD = 1000;
const WORD_PART = 16;
const FIRST_COMBINING = 0x300;

function isSpace(code: number): boolean {
  return code === 0x20 || code === 0x0a || code === 0x09 || code === 0x0d || code === 0x0c;
}

// Where the long words of `text` may break: one pass over it.
function breaks(text: string): number[] {
  const out: number[] = [];
  let start = 0;
  for (let end = 0; end <= text.length; end++) {
    if (end < text.length && !isSpace(text.charCodeAt(end))) continue;
    if (end - start >= LONG_WORD) {
      for (let at = start + WORD_PART; at < end; at += WORD_PART) {
        while (at < end && text.charCodeAt(at) >= FIRST_COMBINING) at++;
        if (at < end) out.push(at);
      }
    }
    start = end + 1;
  }
  return out;
}

function breakText(node: Text): void {
  const text = node.data;
  const cuts = breaks(text);
  if (cuts.length === 0) return;
  const document = node.ownerDocument;
  const parts = document.createDocumentFragment();
  let from = 0;
  for (const cut of cuts) {
    parts.append(text.slice(from, cut), document.createElement('wbr'));
    from = cut;
  }
  parts.append(text.slice(from));
  node.replaceWith(parts);
}

export function breakLongWords(root: DocumentFragment): void {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const long: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text;
    if (text.data.length >= LONG_WORD && !text.parentElement?.closest('pre, code')) long.push(text);
  }
  for (const text of long) breakText(text);
}
