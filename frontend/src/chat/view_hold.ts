// Changing rows of a scrolled list without moving what the reader looks at,
// and running work only once the browser had a chance to paint.

// The row to hold still: the first child of `view` that begins inside it,
// found by halving (the children lie top to bottom), or the one it is in
// when a single row fills the view. A row that begins above the view could
// change its own height and move everything under it.
function anchorRow(view: HTMLElement): Element | null {
  const rows = view.children;
  const box = view.getBoundingClientRect();
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (rows[mid].getBoundingClientRect().top >= box.top) high = mid;
    else low = mid + 1;
  }
  if (low < rows.length && rows[low].getBoundingClientRect().top < box.bottom) return rows[low];
  return low > 0 ? rows[low - 1] : null;
}

// Runs `work`, which may add, remove or resize rows of `view`, and scrolls
// so that a view at its end stays at its end, and otherwise the row at its
// top stays where it was. One measurement before and one after, whatever
// `work` does.
export function holdingView(view: HTMLElement, work: () => void): void {
  if (view.scrollHeight - view.scrollTop - view.clientHeight < 2) {
    work();
    view.scrollTop = view.scrollHeight;
    return;
  }
  const anchor = anchorRow(view);
  const before = anchor?.getBoundingClientRect().top ?? 0;
  work();
  if (anchor?.isConnected) view.scrollTop += anchor.getBoundingClientRect().top - before;
}

// `work` as a task of its own right after the next frame was painted, so a
// run of such tasks never holds a frame back.
export function afterPaint(work: () => void): void {
  requestAnimationFrame(() => setTimeout(work, 0));
}
