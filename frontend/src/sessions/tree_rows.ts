// The session tree's rows: every entry once, a conversation's run of single
// children at one level, and a level in only where it branches, each branch
// starting a run of its own.
import { h } from '../dom';
import { renderMarkdownLine } from '../markdown';
import type { SessionTree, SessionTreeNode } from '../contract/records';
import { t, type TextKey } from '../texts';
import { localTime } from '../time_format';
import { treePreview } from './tree_preview';

export interface TreeItem {
  node: SessionTreeNode;
  element: HTMLElement;
  row: HTMLElement;
  group: HTMLElement | null;
  level: number;
  parent: TreeItem | null;
  children: TreeItem[];
}

function previewOf(node: SessionTreeNode): HTMLElement {
  const { mark, text, markdown } = treePreview(node);
  return h('span', { class: 'preview' }, mark ? h('span', { class: 'preview-mark' }, mark) : null, markdown ? renderMarkdownLine(text) : text);
}

const byTime = (a: SessionTreeNode, b: SessionTreeNode) => (a.timestamp < b.timestamp ? -1 : a.timestamp > b.timestamp ? 1 : 0);

// Draws `tree` into `root` and answers its items in document order; a click
// on a row calls `clicked`.
export function drawTreeRows(tree: SessionTree, root: HTMLElement, clicked: (item: TreeItem) => void): TreeItem[] {
  const byId = new Map(tree.nodes.map((node) => [node.id, node]));
  const items: TreeItem[] = [];
  const placed = new Set<string>();
  const kidsOf = (node: SessionTreeNode) =>
    node.children.map((id) => byId.get(id)).filter((n): n is SessionTreeNode => n !== undefined && !placed.has(n.id)).sort(byTime);

  const addItem = (node: SessionTreeNode, level: number, parent: TreeItem | null, into: HTMLElement, branchStart: boolean): TreeItem => {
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
    const item: TreeItem = { node, element, row, group: null, level, parent, children: [] };
    items.push(item);
    if (branchStart) parent?.children.push(item);
    row.addEventListener('click', () => clicked(item));
    return item;
  };
  const addRun = (first: SessionTreeNode, level: number, parent: TreeItem | null, into: HTMLElement) => {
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
  const roots = tree.nodes.filter((node) => node.parent_id === null || !byId.has(node.parent_id)).sort(byTime);
  for (const node of roots) if (!placed.has(node.id)) addRun(node, 1, null, root);
  return items;
}
