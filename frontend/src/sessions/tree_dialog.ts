// The session tree dialog: every entry of the open session (its rows in
// tree_rows.ts, its keys in tree_keys.ts). Only the user's own messages act:
// go there, go there with a summary of the branch left, or fork a new
// session there.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { notify, openDialog, type DialogHandle } from '../overlay';
import type { NavigateWithSummaryAnswer, SessionTree } from '../contract/records';
import { t, type TextKey, tx } from '../texts';
import { bindTreeKeys } from './tree_keys';
import { drawTreeRows, type TreeItem } from './tree_rows';

export interface TreeActions {
  busy(): boolean;
  act(work: () => Promise<void>): Promise<void>;
  redraw(): Promise<void>;
  newSession(): Promise<void>;
}

// The buttons that act on the selected entry, and the one that does not.
function treeButtons(dialog: DialogHandle, actions: TreeActions, selectedId: () => string | null) {
  const button = (key: TextKey, run: (id: string) => Promise<void>) => {
    const b = tx(h('button', { type: 'button', class: 'button', disabled: true }), key);
    b.addEventListener('click', () => {
      const id = selectedId();
      if (id !== null) void run(id);
    });
    return b;
  };
  // The redraw hands the keys to the composer.
  const done = async () => {
    dialog.close();
    await actions.redraw();
  };
  const goHere = button('go_here', (id) =>
    actions.act(async () => {
      await invoke('session_navigate_to', { entryId: id });
      await done();
      notify(t('navigated'));
    }),
  );
  const withSummary = button('go_here_summary', (id) =>
    actions.act(async () => {
      const answer = await invoke<NavigateWithSummaryAnswer>('session_navigate_with_summary', { entryId: id });
      await done();
      notify(answer.summary_generated ? `${t('navigated')} ${t('summary_made')}` : t('navigated'));
    }),
  );
  const forkHere = button('fork_here', (id) =>
    actions.act(async () => {
      const path = await invoke<string>('session_fork_at', { entryId: id });
      await done();
      notify(t('forked', path), 'info', 8000);
    }),
  );
  const newSession = tx(h('button', { type: 'button', class: 'button' }), 'new_session');
  newSession.addEventListener('click', () => {
    dialog.close();
    void actions.newSession();
  });
  dialog.actions.append(newSession, goHere, withSummary, forkHere);
  return { goHere, acting: [goHere, withSummary, forkHere] };
}

export async function openTreeDialog(actions: TreeActions): Promise<void> {
  let tree: SessionTree;
  try {
    tree = await invoke<SessionTree>('session_get_tree');
  } catch (error) {
    notify(errorText(error), 'error');
    return;
  }
  const dialog = openDialog('session_tree', { wide: true });
  const root = h('ul', { role: 'tree', class: 'session-tree', 'aria-label': t('tree_label') });
  dialog.body.append(h('p', { class: 'muted', id: 'tree-hint' }, t('only_user_nodes')), root);

  let selected: TreeItem | null = null;
  const buttons = treeButtons(dialog, actions, () => selected?.node.id ?? null);
  const select = (item: TreeItem) => {
    if (selected) {
      selected.element.setAttribute('aria-selected', 'false');
      selected.element.tabIndex = -1;
    }
    selected = item;
    item.element.setAttribute('aria-selected', 'true');
    item.element.tabIndex = 0;
    item.element.focus();
    const acts = item.node.entry_type === 'user' && !actions.busy();
    for (const b of buttons.acting) b.disabled = !acts;
  };

  const items = drawTreeRows(tree, root, select);
  if (items.length === 0) dialog.body.append(h('p', { class: 'muted' }, t('tree_empty')));
  bindTreeKeys(root, items, {
    selected: () => selected,
    select,
    enter: () => {
      if (!buttons.goHere.disabled) buttons.goHere.click();
    },
  });
  const start = items.find((item) => item.node.id === tree.current_leaf_id) ?? items[0];
  if (start) queueMicrotask(() => select(start));
}
