// The page script's text. Secrets (passwords, one-time codes, card numbers)
// are masked in every list and reading, since both reach the model and the
// session file. Selectors escape ids, so ids such as ":r1:" still resolve.
#include "app/browser/page_script.hpp"

namespace vorl::app::browser {
namespace {

// Holds the panel's two page scripts as raw literals and hands them out singly or as a list with
// the world each runs in. The guard turns window.open into a navigation of the same document; the
// helper does the same for links aimed elsewhere and defines VORL_BROWSER. Inside the helper,
// `_refMap` is the shared state: snapshot fills it, and click, fill and getText look their refs up
// in it, so a snapshot has to come first. Each script returns at once if its marker,
// `_original_open` or `VORL_BROWSER`, is already on the window, so a second run in the same
// document neither wraps nor listens twice.
constexpr std::string_view kOpenGuard = R"JS((function () {
  if (window._original_open !== undefined) return;
  window._original_open = window.open;
  window.open = function (url, target, features) {
    console.log('VORL_BROWSER: blocked window.open', url);
    if (typeof url === 'string' && url !== '' && !url.startsWith('javascript:')) window.location.href = url;
    return null;
  };
})();
)JS";

// Refs number the matches of kInteractive before boxes without area are skipped, so they can have
// gaps: if the second of three matches has no size, the list holds e1 and e3. Each ref maps to a
// selector, not to the element, and resolve queries the document anew; "@e3" and "e3" mean the
// same. A selector climbs until it meets an id: the second li of a ul with id "menu" becomes
// "#menu > li:nth-of-type(2)". The new map replaces the old one whole, before the answer is sent,
// so refs from an earlier snapshot no longer count once the answer arrives.
constexpr std::string_view kHelper = R"JS((function () {
  'use strict';
  if (window.VORL_BROWSER) return;

  const bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vorlBrowser;
  function send(cmd, id, args) {
    if (!bridge) return Promise.resolve();
    return Promise.resolve(bridge.postMessage(JSON.stringify({cmd: cmd, id: id, args: args})));
  }

  function nearestLink(node) {
    for (let at = node; at; at = at.parentElement) {
      if (at.tagName === 'A') return at;
    }
    return null;
  }
  const kElsewhere = ['_blank', '_new', '_parent', '_top'];
  document.addEventListener('click', function (event) {
    const link = nearestLink(event.target);
    if (!link) return;
    const href = link.getAttribute('href');
    if (!href || href.startsWith('javascript:') || href.startsWith('#')) return;
    if (!kElsewhere.includes(link.getAttribute('target'))) return;
    event.preventDefault();
    event.stopPropagation();
    link.removeAttribute('target');
    window.location.href = href;
    return false;
  }, true);
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 1) return;
    const link = nearestLink(event.target);
    if (!link) return;
    const href = link.getAttribute('href');
    if (!href || href.startsWith('javascript:')) return;
    event.preventDefault();
    window.location.href = href;
  }, true);
  document.addEventListener('auxclick', function (event) {
    if (event.button === 1) event.preventDefault();
  }, true);

  const kInteractive = [
    'a', 'button', 'input', 'textarea', 'select', '[onclick]', '[tabindex]:not([tabindex="-1"])',
    '[role="button"]', '[role="link"]', '[role="menuitem"]', '[role="option"]', '[role="row"]',
    '[role="cell"]', '[role="gridcell"]', 'tr[onclick]', 'td[onclick]', 'li[onclick]', 'div[onclick]',
    'li[role="button"]', 'td[role="button"]', 'div[role="button"]', '[data-href]', '[data-action]',
    '[data-email]', '.zA', '.zE', '.zD', '.aoI', '.T-I', '.T-J', '.T-K', '.nT'
  ].join(', ');
  const kSecretFill = ['one-time-code', 'current-password', 'new-password', 'cc-number', 'cc-csc'];
  const kMask = '********';

  // A non-empty text, else null: `filled(a) ?? filled(b)` takes the first of them.
  function filled(value) {
    return typeof value === 'string' && value !== '' ? value : null;
  }
  function isSecret(el) {
    if (el.tagName === 'INPUT' && String(el.type).toLowerCase() === 'password') return true;
    const tokens = (el.getAttribute('autocomplete') || '').toLowerCase().split(/\s+/);
    return tokens.some(function (token) { return kSecretFill.includes(token); });
  }
  function shownValue(el, value) {
    return value !== '' && isSecret(el) ? kMask : value;
  }

  // Sibling places are counted once per parent and snapshot, into one map
  // for the whole snapshot: counting them per element, or keeping a map per
  // parent, made large pages take seconds.
  function selectorMaker() {
    const places = new Map();
    const counted = new Set();
    const paths = new Map();
    function place(el) {
      const parent = el.parentNode;
      if (!parent) return 1;
      if (!counted.has(parent)) {
        counted.add(parent);
        const seen = Object.create(null);
        for (let child = parent.firstElementChild; child; child = child.nextElementSibling) {
          const tag = child.localName;
          const count = (seen[tag] || 0) + 1;
          seen[tag] = count;
          places.set(child, count);
        }
      }
      return places.get(el) || 1;
    }
    function path(el) {
      if (el.id) return '#' + CSS.escape(el.id);
      let known = paths.get(el);
      if (known !== undefined) return known;
      const count = place(el);
      let step = el.tagName.toLowerCase();
      if (count > 1) step += ':nth-of-type(' + count + ')';
      const parent = el.parentElement;
      known = parent ? path(parent) + ' > ' + step : step;
      paths.set(el, known);
      return known;
    }
    return path;
  }

  function entryOf(el, ref, selector) {
    const tag = el.tagName;
    const isField = tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
    const label = filled(el.getAttribute('aria-label'));
    const title = label ?? filled(el.getAttribute('title')) ?? filled(el.getAttribute('data-tooltip'));
    return {
      ref: ref,
      tag: tag.toLowerCase(),
      type: filled(el.type) ?? filled(el.getAttribute('role')),
      name: filled(el.name) ?? filled(el.placeholder) ?? label,
      value: isField ? shownValue(el, String(el.value || '').substring(0, 50)) : null,
      url: el.hasAttribute('href') ? el.getAttribute('href') : null,
      text: title !== null ? title : (el.innerText || '').trim().substring(0, 100)
    };
  }

  function resolve(ref) {
    const bare = typeof ref === 'string' && ref.startsWith('@') ? ref.substring(1) : ref;
    const entry = VORL_BROWSER._refMap.find(function (e) { return e.ref === bare; });
    if (!entry) throw new Error('Element ' + bare + ' not found');
    const el = document.querySelector(entry.selector);
    if (!el) throw new Error('Element ' + bare + ' not found in DOM');
    return el;
  }

  function nativeSetter(el) {
    const proto = el.tagName === 'INPUT' ? HTMLInputElement.prototype
        : el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : null;
    const property = proto && Object.getOwnPropertyDescriptor(proto, 'value');
    return property && property.set ? property.set : null;
  }

  const kContentSelectors = ['article', '[role="main"]', 'main', '.content', '.post-content', '.article-content',
    '#content', '#main', '.entry-content', '.blog-post', '.story-body'];
  const kNoContent = 'script, style, nav, header, footer, aside, .ad, .advertisement, .sidebar, .menu, .nav, ' +
      '.comments, .social, .share, [role="navigation"], [role="banner"], [role="contentinfo"]';

  const VORL_BROWSER = {
    _refMap: [],

    snapshot: async function (id) {
      const found = document.querySelectorAll(kInteractive);
      const selectorOf = selectorMaker();
      const refMap = [];
      const result = [];
      for (let i = 0; i < found.length; i++) {
        const el = found[i];
        const box = el.getBoundingClientRect();
        if (!(box.width > 0 && box.height > 0)) continue;
        const ref = 'e' + (i + 1);
        const selector = selectorOf(el);
        refMap.push({ref: ref, selector: selector});
        result.push(entryOf(el, ref, selector));
      }
      VORL_BROWSER._refMap = refMap;
      console.log('VORL_BROWSER snapshot:', result.length, 'elements');
      try {
        await send('save_snapshot_result', id === undefined ? null : String(id), {result: result});
      } catch (e) {
        console.error('Failed to send snapshot result:', e);
      }
      return result;
    },

    click: function (ref) {
      const el = resolve(ref);
      console.log('VORL_BROWSER click:', ref, 'tag:', el.tagName, 'role:', el.getAttribute('role'));
      if (el.getAttribute('role') === 'row' || el.tagName === 'TR') {
        console.log('Detected Gmail row element');
        const thread = el.querySelector('[data-thread-id]');
        const threadId = thread && thread.getAttribute('data-thread-id');
        if (threadId) {
          console.log('Found Gmail thread ID:', threadId);
          const rest = threadId.replace('#thread-f:', '');
          window.location.hash = 'inbox/' + rest;
          console.log('Navigated to Gmail thread:', rest);
          return;
        }
        const link = el.querySelector('a[href]');
        if (link) {
          const href = link.getAttribute('href');
          console.log('Found link in row:', href);
          if (href && !href.startsWith('javascript:')) {
            window.location.href = href;
            return;
          }
        }
      }
      el.focus();
      el.click();
    },

    fill: function (ref, text) {
      const el = resolve(ref);
      el.focus();
      el.value = '';
      const setter = nativeSetter(el);
      if (setter) {
        setter.call(el, text);
      } else {
        el.value = text;
      }
      el.dispatchEvent(new Event('input', {bubbles: true}));
      el.dispatchEvent(new Event('change', {bubbles: true}));
      el.dispatchEvent(new KeyboardEvent('keydown', {bubbles: true}));
      el.dispatchEvent(new KeyboardEvent('keyup', {bubbles: true}));
      el.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertText', data: text}));
      console.log('VORL_BROWSER fill:', ref);
    },

    getText: function (ref) {
      const el = resolve(ref);
      let text;
      if (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') {
        text = filled(shownValue(el, String(el.value || ''))) ?? filled(el.innerText) ?? '';
      } else {
        text = filled(el.innerText) ?? filled(el.textContent) ?? '';
      }
      console.log('VORL_BROWSER getText:', ref, text.substring(0, 100));
      return text;
    },

    getUrl: function () { return window.location.href; },

    getTitle: function () { return document.title; },

    back: function () {
      console.log('VORL_BROWSER back');
      window.history.back();
    },

    forward: function () {
      console.log('VORL_BROWSER forward');
      window.history.forward();
    },

    scroll: function (direction) {
      console.log('VORL_BROWSER scroll:', direction);
      window.scrollBy(0, direction === 'up' ? -500 : 500);
    },

    getContent: function () {
      console.log('[VORL_BROWSER] getContent: starting');
      for (const selector of kContentSelectors) {
        const el = document.querySelector(selector);
        console.log('[VORL_BROWSER] getContent: checking selector', selector, el ? 'found' : 'not found');
        const text = el ? el.innerText || '' : '';
        if (text.length > 100) {
          const trimmed = text.trim();
          console.log('[VORL_BROWSER] getContent: found via', selector, 'length:', trimmed.length);
          return trimmed;
        }
      }
      console.log('[VORL_BROWSER] getContent: no semantic selector found, using fallback');
      const copy = document.body ? document.body.cloneNode(true) : null;
      if (!copy) return '';
      copy.querySelectorAll(kNoContent).forEach(function (el) { el.remove(); });
      const text = (copy.innerText || '').trim();
      console.log('[VORL_BROWSER] getContent: fallback method, length:', text.length);
      return text;
    },

    _getSelector: function (el) { return selectorMaker()(el); }
  };
  window.VORL_BROWSER = VORL_BROWSER;
  console.log('[Vorl Browser] Helper script loaded');
})();
)JS";

}  // namespace

// The view points into a literal and stays valid for the life of the program. In the script, the
// replaced window.open returns null whatever it is given, so a page gets no window object to work
// with. Only a non-empty string that does not start with "javascript:" changes the location:
// open("/help") loads /help in place of the current document, while open("") or open() does
// nothing but log. The original function stays in `_original_open`, which is also the mark that
// the guard has run.
std::string_view open_guard_script() { return kOpenGuard; }

// Inside the script, fill calls the value setter of the input or textarea prototype, which
// bypasses a value property that a page framework may have put on the element itself; a select has
// no such setter here and is assigned directly. The events that follow bubble, so listeners higher
// up see the change. Values of secret fields pass through shownValue in both snapshot and getText:
// a five-letter password reads as eight stars, hiding its length, while an empty field stays
// empty. snapshot sends its id as a string, 8 becoming "8", because the C++ reader rejects a
// numeric id.
std::string_view helper_script() { return kHelper; }

// Each call builds new strings from the literals, so the caller owns its list and may change or
// move it. The helper's link listeners run in the capture phase, ahead of handlers on the link
// itself. Its getContent takes the first listed selector whose element has more than 100
// characters of text; when none has, it strips menus, scripts and the like from a clone of the
// body, so the live page is not altered by a reading.
std::vector<UserScript> page_user_scripts() {
  // The worlds are not interchangeable. They share the DOM, so the helper's listeners and queries
  // work from the isolated one, but each has its own JavaScript globals: a window.open replaced
  // there would not be the one the page calls, and a VORL_BROWSER defined in the page's world
  // could be seen and changed by the page. Code that calls the helper must therefore run in the
  // helper's world too.
  return {UserScript{std::string(kOpenGuard), ScriptWorld::Page},
          UserScript{std::string(kHelper), ScriptWorld::Isolated}};
}

}  // namespace vorl::app::browser
