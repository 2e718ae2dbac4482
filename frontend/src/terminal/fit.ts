// The terminal's size in cells for its container: an inner margin of 8 px
// on each side and 6 px more, divided by the cell size the terminal really
// draws with (a fixed guess breaks with any other font: every line wraps
// wrong).
export interface CellSize {
  width: number;
  height: number;
}

export interface GridSize {
  cols: number;
  rows: number;
}

const INNER_MARGIN = 16;
const FURTHER_MARGIN = 6;

export function gridFor(width: number, height: number, cell: CellSize): GridSize | null {
  if (width - INNER_MARGIN <= 0 || height - INNER_MARGIN <= 0 || cell.width <= 0 || cell.height <= 0) return null;
  return {
    cols: Math.max(1, Math.floor((width - INNER_MARGIN - FURTHER_MARGIN) / cell.width)),
    rows: Math.max(1, Math.floor((height - INNER_MARGIN - FURTHER_MARGIN) / cell.height)),
  };
}

// The cell of a terminal drawn into `root` by the DOM renderer: a row's
// height, and the width of a run of wide letters in the terminal's font.
export function measureCell(root: HTMLElement, font: { family: string; size: number }): CellSize {
  const probe = document.createElement('span');
  probe.style.cssText = `position:absolute;visibility:hidden;white-space:pre;font-family:${font.family};font-size:${font.size}px`;
  probe.textContent = 'W'.repeat(64);
  root.append(probe);
  const box = probe.getBoundingClientRect();
  probe.remove();
  const row = root.querySelector<HTMLElement>('.xterm-rows > div');
  const rowHeight = row?.getBoundingClientRect().height ?? 0;
  return { width: box.width / 64, height: rowHeight > 0 ? rowHeight : Math.ceil(box.height) };
}
