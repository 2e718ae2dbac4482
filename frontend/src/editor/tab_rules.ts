// What an editor_state_changed event does to the tabs, keyed by path. An
// "open" of a path that has a tab makes it active; a clean tab then takes
// the payload's text (the model has usually just written the file), while a
// modified one only offers it, so that a Save cannot silently undo the
// model's change. "close" removes the named tab, or the active one when the
// path is null; "list" and "get_current" bring the editor forward.
export interface EditorFile {
  path: string;
  name: string;
  content: string;
  language: string;
}

export interface TabView {
  path: string;
  modified: boolean;
}

export type EditorStateChanged =
  | { action: 'open'; file: EditorFile & { isDirty?: boolean } }
  | { action: 'close'; path: string | null }
  | { action: 'list' }
  | { action: 'get_current' };

export type TabStep =
  | { kind: 'add'; file: EditorFile }
  | { kind: 'activate'; path: string }
  | { kind: 'replace'; path: string; content: string }
  | { kind: 'offer'; path: string; content: string }
  | { kind: 'close'; path: string }
  | { kind: 'bring_forward' };

export function tabSteps(tabs: readonly TabView[], active: string | null, event: EditorStateChanged): TabStep[] {
  switch (event.action) {
    case 'open': {
      const { path, name, content, language } = event.file;
      const tab = tabs.find((t) => t.path === path);
      if (!tab) return [{ kind: 'add', file: { path, name, content, language } }, { kind: 'bring_forward' }];
      const update: TabStep = tab.modified ? { kind: 'offer', path, content } : { kind: 'replace', path, content };
      return [{ kind: 'activate', path }, update, { kind: 'bring_forward' }];
    }
    case 'close': {
      const path = event.path ?? active;
      return path !== null && tabs.some((t) => t.path === path) ? [{ kind: 'close', path }] : [];
    }
    case 'list':
    case 'get_current':
      return [{ kind: 'bring_forward' }];
    default:
      return [];
  }
}

// The tab active after `closed` leaves: the last remaining one when the
// closed tab was active, else the one that was.
export function activeAfterClose(paths: readonly string[], active: string | null, closed: string): string | null {
  const rest = paths.filter((path) => path !== closed);
  if (active !== closed) return active;
  return rest.length > 0 ? rest[rest.length - 1] : null;
}
