// The page script and the bridge script. They talk through DOM events on the
// top document whose details are JSON texts, the one form that crosses
// script worlds unchanged; a subframe's document is another, so its scripts
// cannot reach the bridge.
#include "app/platform/page_scripts.hpp"

namespace vorl::app::platform {

// Each invoke takes the next id and stores its resolve and reject in pending before dispatching
// vorl:call, since listeners run during the dispatch. A vorl:reply finds the entry by that id and
// deletes it before settling, so a second reply with the same id is ignored. Events go to a copy
// of the event's callbacks, so one may stop listening while the batch is handed out. A callback
// that throws is logged and the rest still run. For {handled: 4, events: [...]} the answers are
// collected, allSettled waits out rejected ones too, and vorl:handled then carries the text 4.
const char* const kPageScript = R"JS((() => {
  if (window.top !== window || location.protocol !== 'vorl:' || location.host !== 'app') return;
  if (window.__vorl) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  let nextListener = 1;
  document.addEventListener('vorl:reply', (event) => {
    const reply = JSON.parse(event.detail);
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.result.ok) call.resolve(reply.result.value);
    else call.reject(reply.result.error);
  });
  // A batch is a list of events, or {handled, events} when the program
  // waits until the listeners have finished with it: those that answer a
  // promise once it has settled.
  document.addEventListener('vorl:events', (event) => {
    const batch = JSON.parse(event.detail);
    const wait = !Array.isArray(batch);
    const answers = [];
    for (const item of wait ? batch.events : batch) {
      for (const callback of [...(listeners.get(item.event)?.values() ?? [])]) {
        try {
          const answer = callback({ event: item.event, payload: item.payload });
          if (wait) answers.push(answer);
        } catch (error) { console.error(error); }
      }
    }
    if (!wait) return;
    const detail = String(batch.handled);
    Promise.allSettled(answers).then(() => document.dispatchEvent(new CustomEvent('vorl:handled', { detail })));
  });
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    const detail = JSON.stringify({ id, cmd: String(cmd), args: args ?? {} });
    document.dispatchEvent(new CustomEvent('vorl:call', { detail }));
  });
  const listen = (event, callback) => {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    return () => listeners.get(event)?.delete(id);
  };
  const plugin = (name) => (args) => invoke('plugin:' + name, args);
  Object.defineProperty(window, '__vorl', {
    value: Object.freeze({
      invoke,
      listen,
      window: Object.freeze({
        minimize: plugin('window|minimize'),
        toggleMaximize: plugin('window|toggle_maximize'),
        close: plugin('window|close'),
        startDragging: plugin('window|start_dragging'),
      }),
      dialog: Object.freeze({
        open: plugin('dialog|open'),
        save: plugin('dialog|save'),
        message: plugin('dialog|message'),
      }),
      clipboard: Object.freeze({
        readText: plugin('clipboard|read_text'),
        writeText: (text) => invoke('plugin:clipboard|write_text', { text }),
      }),
      opener: Object.freeze({
        openUrl: (url) => invoke('plugin:opener|open_url', { url }),
      }),
    }),
  });
})();)JS";

// The call's id stays here and only cmd and args are posted, so replies may come back in any
// order. The handler's answer is spliced into the reply unparsed and must therefore be JSON text
// with ok and value or error; a failed post becomes such a result, so the page's promise rejects
// instead of hanging. Both deliver functions need the text of a JSON array, as the page takes an
// object for a waiting batch. The first deliverHandled sends handled 1 and stores its promise
// under the text "1", because the page answers with text; it stores before dispatching.
const char* const kBridgeScript = R"JS((() => {
  if (window.top !== window || location.protocol !== 'vorl:' || location.host !== 'app') return;
  const handler = window.webkit.messageHandlers.vorl;
  const reply = (id, resultJson) => {
    const detail = '{"id":' + id + ',"result":' + resultJson + '}';
    document.dispatchEvent(new CustomEvent('vorl:reply', { detail }));
  };
  document.addEventListener('vorl:call', (event) => {
    let call;
    try { call = JSON.parse(event.detail); } catch { return; }
    if (typeof call.id !== 'number') return;
    const message = JSON.stringify({ cmd: call.cmd, args: call.args });
    handler.postMessage(message).then(
      (resultJson) => reply(call.id, resultJson),
      (error) => reply(call.id, JSON.stringify({ ok: false, error: String(error?.message ?? error) })));
  });
  const handling = new Map();
  let nextBatch = 1;
  document.addEventListener('vorl:handled', (event) => {
    const done = handling.get(event.detail);
    handling.delete(event.detail);
    done?.();
  });
  globalThis.__vorlBridge = Object.freeze({
    deliver(batchJson) {
      document.dispatchEvent(new CustomEvent('vorl:events', { detail: batchJson }));
    },
    // Settles once the page's listeners have finished with the batch.
    deliverHandled(batchJson) {
      const id = nextBatch++;
      return new Promise((done) => {
        handling.set(String(id), done);
        document.dispatchEvent(new CustomEvent('vorl:events', { detail: '{"handled":' + id + ',"events":' + batchJson + '}' }));
      });
    },
  });
})();)JS";

}  // namespace vorl::app::platform
