// The fake program the page talks to in the tests, installed as
// window.__vorl before the page's own scripts run. It answers calls from
// scripted handlers (by default the samples of the shapes table), records
// every call, checks each against the command contract, and delivers events
// in batches as the real bridge does.
// Runs in the page: written as one function so that addInitScript can ship it.
function installFakeBridge({ contract, shapes }) {
  const calls = [];
  const problems = [];
  const handlers = new Map();
  const held = new Map();
  const listeners = new Map();

  document.addEventListener('securitypolicyviolation', (event) => {
    problems.push(`policy: ${event.violatedDirective} blocked ${event.blockedURI || '(inline)'}`);
  });

  const whole = (value) => typeof value === 'number' && Number.isInteger(value);
  const simple = {
    text: (v) => typeof v === 'string',
    flag: (v) => typeof v === 'boolean',
    number: (v) => typeof v === 'number' && Number.isFinite(v),
    integer: (v) => whole(v) && v >= -2147483648 && v <= 2147483647,
    'small count': (v) => whole(v) && v >= 0 && v <= 65535,
    count: (v) => whole(v) && v >= 0 && v <= 4294967295,
    size: (v) => whole(v) && v >= 0,
    'any value': () => true,
  };

  // The reason a value does not have the form `kind`, or null.
  function check(kind, value, present) {
    if (kind.startsWith('optional ')) {
      if (!present || value === null) return null;
      return check(kind.slice(9), value, true);
    }
    if (!present) return 'missing';
    if (kind.startsWith('list ')) {
      if (!Array.isArray(value)) return 'not a list';
      for (let i = 0; i < value.length; i++) {
        const reason = check(kind.slice(5), value[i], true);
        if (reason) return `[${i}] ${reason}`;
      }
      return null;
    }
    const name = kind.startsWith('record ') ? kind.slice(7) : kind;
    if (simple[name]) return simple[name](value) ? null : `not ${name}: ${JSON.stringify(value)}`;
    const record = contract.records[name];
    if (!record) return `unknown kind ${kind}`;
    return checkObject(record, value);
  }

  function checkObject(fields, value) {
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return 'not an object';
    for (const key of Object.keys(value)) {
      if (!(key in fields)) return `undeclared key ${key}`;
    }
    for (const [key, kind] of Object.entries(fields)) {
      const reason = check(kind, value[key], key in value);
      if (reason) return `${key}: ${reason}`;
    }
    return null;
  }

  function contractProblem(cmd, args) {
    const fields = contract.commands[cmd];
    if (!fields) return `unknown command ${cmd}`;
    const reason = checkObject(fields, args ?? {});
    return reason ? `${cmd}: ${reason}` : null;
  }

  function answer(cmd, args) {
    const handler = handlers.get(cmd);
    if (handler) return handler(args);
    if (cmd in shapes.answers) return structuredClone(shapes.answers[cmd]);
    throw `Command ${cmd} not found`;
  }

  async function invoke(cmd, args) {
    const call = { cmd: String(cmd), args: structuredClone(args ?? {}), at: performance.now() };
    calls.push(call);
    // As the program, which reads a call as UTF-8: half a character is refused.
    if (/(?<!\\)(?:\\\\)*\\ud[89a-f][0-9a-f]{2}/i.test(JSON.stringify(call.args))) throw 'Malformed call';
    const problem = contractProblem(call.cmd, call.args);
    if (problem) {
      problems.push(`contract: ${problem}`);
      throw problem;
    }
    const hold = held.get(call.cmd);
    if (hold) await new Promise((release) => hold.push(release));
    await Promise.resolve();
    return answer(call.cmd, call.args);
  }

  // The framework's services answer null unless a test scripted them
  // (`on('plugin:clipboard|read_text', …)`).
  const service = (name) => async (args) => {
    const cmd = `plugin:${name}`;
    calls.push({ cmd, args: args ?? {}, at: performance.now() });
    const handler = handlers.get(cmd);
    return handler ? handler(args ?? {}) : null;
  };

  // As the program: a link that is not a web or mail link is refused, any
  // other answers once the system's launch has ended, with its failure (a
  // test scripts one with `fail('plugin:opener|open_url', …)`).
  const openUrl = async (url) => {
    if (!/^(?:https?|mailto):/i.test(url)) {
      calls.push({ cmd: 'plugin:opener|open_url', args: { url }, at: performance.now() });
      throw `Not allowed to open ${url}`;
    }
    return service('opener|open_url')({ url });
  };

  Object.defineProperty(window, '__vorl', {
    value: Object.freeze({
      invoke,
      listen(event, callback) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        const entry = { callback };
        listeners.get(event).add(entry);
        return () => listeners.get(event)?.delete(entry);
      },
      window: Object.freeze({
        minimize: service('window|minimize'),
        toggleMaximize: service('window|toggle_maximize'),
        close: service('window|close'),
        startDragging: service('window|start_dragging'),
      }),
      dialog: Object.freeze({ open: service('dialog|open'), save: service('dialog|save'), message: service('dialog|message') }),
      clipboard: Object.freeze({ readText: service('clipboard|read_text'), writeText: (text) => service('clipboard|write_text')({ text }) }),
      opener: Object.freeze({ openUrl }),
    }),
  });

  window.__fake = {
    calls,
    problems,
    shapes,
    // Answers `cmd` with fn(args) (a value, a promise, or a thrown text).
    on(cmd, fn) {
      handlers.set(cmd, fn);
    },
    answer(cmd, value) {
      handlers.set(cmd, () => structuredClone(value));
    },
    fail(cmd, text) {
      handlers.set(cmd, () => {
        throw text;
      });
    },
    // Calls of `cmd` wait until release(cmd) lets the oldest one go on.
    hold(cmd) {
      if (!held.has(cmd)) held.set(cmd, []);
    },
    release(cmd, all = false) {
      const waiting = held.get(cmd) ?? [];
      if (all) held.delete(cmd);
      const go = all ? waiting.splice(0) : waiting.splice(0, 1);
      for (const release of go) release();
      return go.length;
    },
    waiting(cmd) {
      return held.get(cmd)?.length ?? 0;
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    // A sample payload of `event` with `patch` over it; a key the sample
    // does not have is a mistake in the test. An event with several forms
    // has a list of samples (the first that has every key of the patch is
    // taken); one whose payload is a plain value takes the patch itself.
    payload(event, patch = {}) {
      const sample = shapes.events[event];
      if (sample === undefined) throw new Error(`no sample for event ${event}`);
      if (sample === null || typeof sample !== 'object') {
        if (typeof patch !== typeof sample) throw new Error(`event ${event} carries a ${typeof sample}`);
        return patch;
      }
      const keys = Object.keys(patch);
      const forms = Array.isArray(sample) ? sample : [sample];
      const base = forms.find((form) => keys.every((key) => key in form));
      if (!base) throw new Error(`event ${event} has no form with the keys ${keys.join(', ')}`);
      return { ...structuredClone(base), ...patch };
    },
    // One batch, delivered as the real bridge delivers it: every listener
    // of every event in order, in one go. What the listeners answered (the
    // program may wait for the promises among them).
    emit(batch) {
      const answers = [];
      for (const [event, patch] of batch) {
        const payload = window.__fake.payload(event, patch);
        for (const entry of [...(listeners.get(event) ?? [])]) {
          try {
            answers.push(entry.callback({ event, payload }));
          } catch (error) {
            problems.push(`listener of ${event} threw: ${error}`);
          }
        }
      }
      return answers;
    },
    listening(event) {
      return listeners.get(event)?.size ?? 0;
    },
  };
}

