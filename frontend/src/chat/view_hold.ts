// Changing rows of a scrolled list without moving what the reader looks at,
// and running work only once the browser had a chance to paint. A view at
// its end stays at its end, whatever is added, grown or removed, and when
// the view itself changes size; a view scrolled up keeps its top row.

// How near its end a view counts as at its end: a reader there follows
// what comes in.
const END_SLACK = 40;

// Of a view that follows its end: whether it was at its end when last seen,
// and where it was scrolled to then.
interface EndState {
  atEnd: boolean;
  top: number;
}
const followed = new WeakMap<HTMLElement, EndState>();

function distanceToEnd(view: HTMLElement): number {
  return view.scrollHeight - view.scrollTop - view.clientHeight;
}

// At its end now, or at its end when last seen and not scrolled since: a
// view that became shorter (a row below it grew) still follows its end.
function atEnd(view: HTMLElement): boolean {
  if (distanceToEnd(view) < END_SLACK) return true;
  const state = followed.get(view);
  return state !== undefined && state.atEnd && state.top === view.scrollTop;
}

function note(view: HTMLElement): void {
  const state = followed.get(view);
  if (!state) return;
  state.atEnd = distanceToEnd(view) < END_SLACK;
  state.top = view.scrollTop;
}

export function showEnd(view: HTMLElement): void {
  view.scrollTop = view.scrollHeight;
  note(view);
}

// Keeps `view` at its end when it changes size while it was there, and
// notes where the reader scrolls it, for `holdingView`.
export function followEnd(view: HTMLElement): void {
  followed.set(view, { atEnd: true, top: view.scrollTop });
  view.addEventListener('scroll', () => note(view), { passive: true });
  new ResizeObserver(() => {
    if (atEnd(view)) showEnd(view);
  }).observe(view);
}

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
// `work` does. Every change of the conversation goes through here.
export function holdingView(view: HTMLElement, work: () => void): void {
  if (atEnd(view)) {
    work();
    showEnd(view);
    return;
  }
  const anchor = anchorRow(view);
  const before = anchor?.getBoundingClientRect().top ?? 0;
  work();
  if (anchor?.isConnected) view.scrollTop += anchor.getBoundingClientRect().top - before;
  note(view);
}

// `work` as a task of its own right after the next frame was painted, so a
// run of such tasks never holds a frame back.
export function afterPaint(work: () => void): void {
  requestAnimationFrame(() => setTimeout(work, 0));
}
