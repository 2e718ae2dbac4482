// The session actions: new (plain or with options), open from the list,
// resume, fork, compact, export, info and the tree dialog. Actions that
// change the session are refused while a reply streams; after each change of
// branch the conversation is redrawn from the agent's messages.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { notify, openDialog } from '../overlay';
import type { SessionListItem, SkillInfo } from '../contract/records';
import type { Store } from '../store';
import { t, tCount, tx } from '../texts';
import { localTime } from '../time_format';
import { openTreeDialog } from './tree_dialog';

// The tools an agent starts with; the dialog offers them all.
export const TOOL_NAMES = ['read', 'edit', 'write', 'browser', 'wiki', 'editor', 'code_analyzer', 'bash'];

export interface ChatSurface {
  held<T>(work: () => Promise<T>): Promise<T>;
  redrawSession(): Promise<void>;
  clear(): void;
  focusComposer(): void;
}

// The program's answer to a compaction that did something.
const COMPACTED = /^Compacted: (\d+) entries removed, \d+ tokens saved \((\d+) -> (\d+)\)$/;

// What the window says of a compaction: the answer as it is, unless the
// context grew (its "0 tokens saved" would hide that).
export function compactionNotice(answer: string): string {
  const figures = COMPACTED.exec(answer);
  if (!figures) return answer;
  const [removed, before, after] = figures.slice(1).map(Number);
  return after > before ? tCount('compacted_grew', removed, removed, before, after) : answer;
}

export class Sessions {
  constructor(
    private store: Store,
    private chat: ChatSurface,
    private refreshStatus: () => void,
  ) {}

  busy(): boolean {
    const { running, status } = this.store.get();
    return running || status?.is_streaming === true;
  }

  // Runs a session-changing action unless a reply streams; its failure is
  // shown as the program's text.
  private async changing<T>(work: () => Promise<T>): Promise<T | undefined> {
    if (this.busy()) {
      notify(t('busy_refused'), 'error');
      return undefined;
    }
    try {
      return await this.chat.held(work);
    } catch (error) {
      notify(errorText(error), 'error');
      return undefined;
    } finally {
      this.refreshStatus();
    }
  }

  // After a change of session or branch the next thing is a message there,
  // so the keys go to the composer rather than back to what opened the menu
  // or dialog.
  async redraw(): Promise<void> {
    try {
      await this.chat.redrawSession();
      this.chat.focusComposer();
    } catch (error) {
      notify(errorText(error), 'error');
    }
  }

  newSession(): Promise<void> {
    return this.changing(async () => {
      await invoke('session_new');
      this.chat.clear();
      this.chat.focusComposer();
      notify(t('session_created'));
    }).then(() => undefined);
  }

  resume(): Promise<void> {
    return this.changing(async () => {
      notify(t('resuming'));
      await invoke('session_resume');
      await this.redraw();
      notify(t('session_resumed'));
    }).then(() => undefined);
  }

  fork(): Promise<void> {
    return this.changing(async () => {
      const path = await invoke<string>('session_fork');
      notify(t('forked', path), 'info', 8000);
    }).then(() => undefined);
  }

  compact(): Promise<void> {
    return this.changing(async () => {
      notify(t('compacting'));
      this.store.set({ compacting: true });
      let answer: string;
      try {
        answer = await invoke<string>('session_compact');
      } finally {
        this.store.set({ compacting: false });
      }
      notify(compactionNotice(answer), 'info', 8000);
      await this.redraw();
    }).then(() => undefined);
  }

  async exportSession(): Promise<void> {
    try {
      const path = await invoke<string>('export_session');
      const dialog = openDialog('export_session');
      dialog.body.append(h('p', {}, t('exported', '')), h('code', { class: 'path' }, path));
      dialog.actions.append(tx(h('button', { type: 'button', class: 'button primary', onclick: () => dialog.close() }), 'ok'));
    } catch (error) {
      notify(errorText(error), 'error');
    }
  }

  async info(): Promise<void> {
    try {
      const item = await invoke<SessionListItem>('get_current_session_info');
      const dialog = openDialog('session_info');
      const row = (label: Parameters<typeof t>[0], value: string) => [h('dt', {}, t(label)), h('dd', {}, value)];
      dialog.body.append(
        h('dl', { class: 'facts' },
          ...row('info_id', item.id), ...row('info_name', item.name), ...row('info_created', localTime(item.created)),
          ...row('info_path', item.path ?? '—'), ...row('info_messages', String(item.message_count))),
      );
      dialog.actions.append(tx(h('button', { type: 'button', class: 'button primary', onclick: () => dialog.close() }), 'ok'));
    } catch (error) {
      notify(errorText(error), 'error');
    }
  }

  // The session list with a filter: arrow keys move, Enter opens.
  async openList(): Promise<void> {
    const dialog = openDialog('sessions', { wide: true });
    const search = h('input', { type: 'search', class: 'search', 'aria-label': t('search_sessions'), placeholder: t('search_sessions'), 'aria-controls': 'session-list' });
    const list = h('ul', { id: 'session-list', role: 'listbox', 'aria-label': t('sessions'), class: 'session-list' });
    const state = h('p', { class: 'muted', role: 'status' }, t('loading'));
    dialog.body.append(search, state, list);
    let items: SessionListItem[] = [];
    let shown: SessionListItem[] = [];
    let active = 0;
    const draw = () => {
      const query = search.value.trim().toLowerCase();
      shown = items.filter((item) => !query || [item.name, item.first_message, item.path ?? ''].some((s) => s.toLowerCase().includes(query)));
      active = Math.min(active, Math.max(0, shown.length - 1));
      list.replaceChildren(
        ...shown.map((item, index) => {
          const option = h(
            'li',
            { role: 'option', id: `session-${index}`, 'aria-selected': String(index === active), class: 'session-row' },
            h('span', { class: 'session-name', dir: 'auto' }, item.first_message || item.name),
            h('span', { class: 'session-meta' }, `${item.name} · ${tCount('messages_count', item.message_count, item.message_count)} · ${t('modified_at', localTime(item.modified))}`),
          );
          option.addEventListener('click', () => void open(item));
          return option;
        }),
      );
      if (shown.length > 0) search.setAttribute('aria-activedescendant', `session-${active}`);
      else search.removeAttribute('aria-activedescendant');
      state.textContent = items.length === 0 ? t('no_sessions') : shown.length === 0 ? t('no_matches') : '';
      state.hidden = state.textContent === '';
      list.querySelector(`#session-${active}`)?.scrollIntoView({ block: 'nearest' });
    };
    const open = async (item: SessionListItem) => {
      if (!item.path) return;
      const path = item.path;
      await this.changing(async () => {
        await invoke('session_load', { path });
        dialog.close();
        await this.redraw();
        notify(t('session_loaded'));
      });
    };
    search.addEventListener('input', () => {
      active = 0;
      draw();
    });
    search.addEventListener('keydown', (event) => {
      const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
      if (step) {
        event.preventDefault();
        active = (active + step + shown.length) % Math.max(1, shown.length);
        draw();
      } else if (event.key === 'Enter' && shown[active]) {
        event.preventDefault();
        void open(shown[active]);
      }
    });
    try {
      items = await invoke<SessionListItem[]>('session_list');
    } catch (error) {
      state.textContent = errorText(error);
      return;
    }
    draw();
  }

  async newWithOptions(): Promise<void> {
    if (this.busy()) {
      notify(t('busy_refused'), 'error');
      return;
    }
    const dialog = openDialog('new_session_options');
    const box = (name: string, checked = true) =>
      h('label', { class: 'check' }, h('input', { type: 'checkbox', value: name, checked }), h('span', {}, name));
    const tools = h('fieldset', { class: 'checks' }, tx(h('legend', {}), 'tools'), ...TOOL_NAMES.map((name) => box(name)));
    const skills = h('fieldset', { class: 'checks' }, tx(h('legend', {}), 'skills'), h('p', { class: 'muted' }, t('loading')));
    const memory = h('label', { class: 'check' }, h('input', { type: 'checkbox', id: 'load-memory', checked: true }), h('span', {}, t('load_memory')));
    const create = tx(h('button', { type: 'button', class: 'button primary' }), 'create');
    dialog.body.append(tools, skills, memory);
    dialog.actions.append(tx(h('button', { type: 'button', class: 'button', onclick: () => dialog.close() }), 'cancel'), create);
    const checked = (root: HTMLElement) =>
      [...root.querySelectorAll<HTMLInputElement>('input[type=checkbox]:checked')].map((input) => input.value);
    create.addEventListener('click', () =>
      void this.changing(async () => {
        const options = { tools: checked(tools), skills: checked(skills), load_memory: memory.querySelector('input')!.checked };
        await invoke('session_new_with_options', { options });
        dialog.close();
        this.chat.clear();
        notify(t('session_created'));
      }),
    );
    try {
      const found = await invoke<SkillInfo[]>('get_skills');
      skills.replaceChildren(tx(h('legend', {}), 'skills'), ...(found.length ? found.map((s) => box(s.name, s.autoInject)) : [h('p', { class: 'muted' }, t('no_skills'))]));
    } catch (error) {
      skills.replaceChildren(tx(h('legend', {}), 'skills'), h('p', { class: 'muted' }, t('skills_unavailable', errorText(error))));
    }
  }

  tree(): Promise<void> {
    return openTreeDialog({
      busy: () => this.busy(),
      act: (work) => this.changing(work).then(() => undefined),
      redraw: () => this.redraw(),
      newSession: () => this.newSession(),
    });
  }
}
