// Where the browser's native view goes: x 0, y 128 (title bar, tabs and the
// panel's toolbar above it), as wide as the work pane less the elements
// panel, down to the bottom of the work pane. The view lies above the page,
// so the page only keeps a frame of that box free.
import { invoke } from '../bridge';

export const FRAME_TOP = 128;
export const ELEMENTS_OPEN = 288;
export const ELEMENTS_COLLAPSED = 40;

// The elements panel's width in a work pane `paneWidth` wide: open, it
// leaves the page at least half of a narrow pane.
export function elementsWidth(paneWidth: number, open: boolean): number {
  if (!open) return ELEMENTS_COLLAPSED;
  return paneWidth > 0 ? Math.min(ELEMENTS_OPEN, Math.floor(paneWidth / 2)) : ELEMENTS_OPEN;
}

export interface SyncArgs {
  leftPanelWidth: number;
  elementsPanelWidth: number;
  webviewHeight: number;
}

// The arguments for the work pane as it is now, or null while it takes no
// room (collapsed).
export function syncArgs(workPane: HTMLElement, elementsOpen: boolean): SyncArgs | null {
  const width = workPane.clientWidth;
  if (workPane.hidden || width <= 0) return null;
  const bottom = workPane.getBoundingClientRect().top + workPane.clientTop + workPane.clientHeight;
  return {
    leftPanelWidth: width,
    elementsPanelWidth: elementsWidth(width, elementsOpen),
    webviewHeight: Math.max(0, Math.round(bottom - FRAME_TOP)),
  };
}

// Sends browser_sync_position at most once per frame, with the layout as it
// is when the call goes; one call is in flight at a time, so the last layout
// is also the last one applied.
export class PlacementSync {
  private frame = 0;
  private dirty = false;
  private inFlight = false;
  private last = '';

  constructor(
    private measure: () => SyncArgs | null,
    private failed: (error: unknown) => void,
  ) {}

  request(force = false): void {
    if (force) this.last = '';
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.dirty = true;
      void this.flush();
    });
  }

  // Sends the layout at once (a new view is placed before it is shown).
  now(): Promise<void> {
    this.last = '';
    this.dirty = true;
    return this.flush();
  }

  private flush(): Promise<void> {
    if (this.inFlight || !this.dirty) return Promise.resolve();
    this.dirty = false;
    const args = this.measure();
    const key = JSON.stringify(args);
    if (!args || key === this.last) return Promise.resolve();
    this.last = key;
    this.inFlight = true;
    return invoke<void>('browser_sync_position', { ...args })
      .catch((error: unknown) => {
        this.last = '';
        this.failed(error);
      })
      .finally(() => {
        this.inFlight = false;
        if (this.dirty) this.request();
      });
  }
}
