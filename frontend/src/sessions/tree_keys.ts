// The session tree's keys, as an ARIA tree takes them: up and down through
// the rows shown, Home and End, right to open a branch or step into it, left
// to close it or step out to its parent, Enter to go to the entry.
import type { TreeItem } from './tree_rows';

export interface TreeKeyHooks {
  selected(): TreeItem | null;
  select(item: TreeItem): void;
  enter(): void;
}

// The items not inside a closed branch.
function shownItems(items: readonly TreeItem[]): TreeItem[] {
  return items.filter((item) => !item.element.parentElement?.closest('[aria-expanded="false"]'));
}

// Where `key` moves from `selected`; opening or closing a branch moves nowhere.
function moveFor(key: string, selected: TreeItem, items: readonly TreeItem[]): TreeItem | undefined | null {
  const list = shownItems(items);
  const at = list.indexOf(selected);
  const expanded = selected.element.getAttribute('aria-expanded');
  switch (key) {
    case 'ArrowDown': return list[at + 1];
    case 'ArrowUp': return list[at - 1];
    case 'Home': return list[0];
    case 'End': return list[list.length - 1];
    case 'ArrowRight':
      if (expanded !== 'false') return selected.children[0];
      selected.element.setAttribute('aria-expanded', 'true');
      return undefined;
    case 'ArrowLeft':
      if (expanded !== 'true') return selected.parent ?? undefined;
      selected.element.setAttribute('aria-expanded', 'false');
      return undefined;
    default:
      return null; // not a key of the tree's
  }
}

export function bindTreeKeys(root: HTMLElement, items: readonly TreeItem[], hooks: TreeKeyHooks): void {
  root.addEventListener('keydown', (event) => {
    const selected = hooks.selected();
    if (!selected) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      hooks.enter();
      return;
    }
    const next = moveFor(event.key, selected, items);
    if (next === null) return;
    event.preventDefault();
    if (next) hooks.select(next);
  });
}
