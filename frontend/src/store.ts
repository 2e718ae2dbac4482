// One small store: the state the page's parts share, and who wants to hear
// when it changes. Parts keep their own view state; only what two parts read
// lives here.
import type { AgentStatus, ModelEntry } from './contract/records';
import type { Language, Theme } from './preferences';

export interface AppState {
  language: Language;
  theme: Theme;
  init: 'pending' | 'ok' | 'failed';
  initError: string;
  status: AgentStatus | null;
  identity: string;
  models: ModelEntry[];
  // A chat run is going on, as the chat's own events tell it.
  running: boolean;
  // A compaction asked from the menu is under way (the program's status
  // meanwhile reads as idle).
  compacting: boolean;
}

type Listener = (state: AppState, changed: ReadonlySet<keyof AppState>) => void;

export function createStore(initial: AppState) {
  let state = initial;
  const listeners = new Set<Listener>();
  return {
    get: (): AppState => state,
    set(patch: Partial<AppState>): void {
      const changed = new Set<keyof AppState>();
      for (const key of Object.keys(patch) as (keyof AppState)[]) {
        if (state[key] !== patch[key]) changed.add(key);
      }
      if (changed.size === 0) return;
      state = { ...state, ...patch };
      for (const listener of [...listeners]) listener(state, changed);
    },
    subscribe(listener: Listener): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export type Store = ReturnType<typeof createStore>;
