// The session tree: every entry of the open session as a tree (ARIA tree
// with arrow keys), indented only where the conversation branches. Only the user's own messages act: go there, go there
// with a summary of the branch left, or fork a new session there.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { renderMarkdownLine } from '../markdown';
import { notify, openDialog } from '../overlay';
import type { NavigateWithSummaryAnswer, SessionTree, SessionTreeNode } from '../contract/records';
import { t, type TextKey, tx } from '../texts';
import { localTime } from './sessions';
import { treePreview } from './tree_preview';

export interface TreeActions {
  busy(): boolean;
  act(work: () => Promise<void>): Promise<void>;
  redraw(): Promise<void>;
  newSession(): Promise<void>;
}

interface Item {
  node: SessionTreeNode;
  element: HTMLElement;
  row: HTMLElement;
  group: HTMLElement | null;
  level: number;
  parent: Item | null;
  children: Item[];
}

function previewOf(node: SessionTreeNode): HTMLElement {
  const { mark, text, markdown } = treePreview(node);
  return h('span', { class: 'preview' }, mark ? h('span', { class: 'preview-mark' }, mark) : null, markdown ? renderMarkdownLine(text) : text);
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
  const hint = h('p', { class: 'muted', id: 'tree-hint' }, t('only_user_nodes'));
  const button = (key: TextKey, run: (id: string) => Promise<void>) => {
    const b = tx(h('button', { type: 'button', class: 'button', disabled: true }), key);
    b.addEventListener('click', () => selected && void run(selected.node.id));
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
  dialog.body.append(hint, root);
  dialog.actions.append(newSession, goHere, withSummary, forkHere);

  const byId = new Map(tree.nodes.map((node) => [node.id, node]));
  const items: Item[] = [];
  let selected: Item | null = null;
  const order = (a: SessionTreeNode, b: SessionTreeNode) => (a.timestamp < b.timestamp ? -1 : a.timestamp > b.timestamp ? 1 : 0);

  const kidsOf = (node: SessionTreeNode) =>
    node.children.map((id) => byId.get(id)).filter((n): n is SessionTreeNode => n !== undefined && !placed.has(n.id)).sort(order);
  const placed = new Set<string>();
  const addItem = (node: SessionTreeNode, level: number, parent: Item | null, into: HTMLElement, branchStart: boolean): Item => {
    const acts = node.entry_type === 'user';
    const row = h(
      'span',
      { class: 'tree-row' },
      h('span', { class: `entry-type ${node.entry_type}` }, t(`entry_${node.entry_type}` as TextKey)),
      previewOf(node),
      h('span', { class: 'time' }, localTime(node.timestamp)),
      node.id === tree.current_leaf_id ? h('span', { class: 'badge' }, t('current_leaf')) : null,
    );
    const classes = [acts ? 'acts' : 'inert', branchStart ? 'branch-start' : ''].filter(Boolean).join(' ');
    const element = h('li', {
      role: 'treeitem', 'aria-level': level, 'aria-selected': 'false', tabindex: -1,
      'aria-disabled': acts ? null : 'true', 'data-entry-id': node.id, class: classes,
    }, row);
    into.append(element);
    placed.add(node.id);
    const item: Item = { node, element, row, group: null, level, parent, children: [] };
    items.push(item);
    if (branchStart) parent?.children.push(item);
    row.addEventListener('click', () => select(item, true));
    return item;
  };
  // A conversation is a run of entries with one child each: the run stands
  // at one level. Only a branch (more than one child) takes its children a
  // level in, each starting a run of its own.
  const addRun = (first: SessionTreeNode, level: number, parent: Item | null, into: HTMLElement) => {
    let node: SessionTreeNode | undefined = first;
    let branchStart = parent !== null;
    while (node) {
      const item = addItem(node, level, parent, into, branchStart);
      branchStart = false;
      const kids = kidsOf(node);
      node = kids.length === 1 ? kids[0] : undefined;
      if (kids.length > 1) {
        item.group = h('ul', { role: 'group' });
        item.element.setAttribute('aria-expanded', 'true');
        item.element.append(item.group);
        for (const kid of kids) if (!placed.has(kid.id)) addRun(kid, level + 1, item, item.group);
      }
    }
  };
  const roots = tree.nodes.filter((node) => node.parent_id === null || !byId.has(node.parent_id)).sort(order);
  for (const node of roots) if (!placed.has(node.id)) addRun(node, 1, null, root);
  if (items.length === 0) dialog.body.append(h('p', { class: 'muted' }, t('tree_empty')));

  const visible = () => items.filter((item) => !item.element.parentElement?.closest('[aria-expanded="false"]'));
  const select = (item: Item, focus: boolean) => {
    if (selected) {
      selected.element.setAttribute('aria-selected', 'false');
      selected.element.tabIndex = -1;
    }
    selected = item;
    item.element.setAttribute('aria-selected', 'true');
    item.element.tabIndex = 0;
    if (focus) item.element.focus();
    const acts = item.node.entry_type === 'user' && !actions.busy();
    for (const b of [goHere, withSummary, forkHere]) b.disabled = !acts;
  };
  root.addEventListener('keydown', (event) => {
    if (!selected) return;
    const list = visible();
    const at = list.indexOf(selected);
    const expanded = selected.element.getAttribute('aria-expanded');
    let next: Item | undefined;
    switch (event.key) {
      case 'ArrowDown': next = list[at + 1]; break;
      case 'ArrowUp': next = list[at - 1]; break;
      case 'Home': next = list[0]; break;
      case 'End': next = list[list.length - 1]; break;
      case 'ArrowRight':
        if (expanded === 'false') selected.element.setAttribute('aria-expanded', 'true');
        else next = selected.children[0];
        break;
      case 'ArrowLeft':
        if (expanded === 'true') selected.element.setAttribute('aria-expanded', 'false');
        else next = selected.parent ?? undefined;
        break;
      case 'Enter':
        if (!goHere.disabled) goHere.click();
        break;
      default:
        return;
    }
    event.preventDefault();
    if (next) select(next, true);
  });
  const start = items.find((item) => item.node.id === tree.current_leaf_id) ?? items[0];
  if (start) queueMicrotask(() => select(start, true));
}
