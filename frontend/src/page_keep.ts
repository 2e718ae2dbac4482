// What a page keeps for the page loaded after it, in the view's session
// storage: that storage outlives the page and its web process, and a new
// window starts without it. The window loads its page again when the web
// process ends, with no warning beforehand, so what is kept is written as
// it changes, at most once per KEEP_MS for each key.
const STARTED_KEY = 'vorl_page_started';
const KEEP_MS = 150;

function markStarted(): boolean {
  try {
    const again = sessionStorage.getItem(STARTED_KEY) !== null;
    sessionStorage.setItem(STARTED_KEY, '1');
    return again;
  } catch {
    return false;
  }
}

// Only a page loaded again finds anything kept, or a session under way.
export const loadedAgain = markStarted();

export function kept<T>(key: string): T | undefined {
  if (!loadedAgain) return undefined;
  try {
    const text = sessionStorage.getItem(key);
    return text === null ? undefined : (JSON.parse(text) as T);
  } catch {
    return undefined;
  }
}

function keepNow(key: string, value: unknown): void {
  try {
    if (value === undefined) sessionStorage.removeItem(key);
    else sessionStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Storage full or off: the next page starts without it.
  }
}

// A function that keeps `value()` under `key` soon: changes meanwhile join
// the one write, so typing into a long text does not write it per key.
export function keeper(key: string, value: () => unknown): () => void {
  let timer: number | undefined;
  return () => {
    if (timer !== undefined) return;
    timer = window.setTimeout(() => {
      timer = undefined;
      keepNow(key, value());
    }, KEEP_MS);
  };
}
