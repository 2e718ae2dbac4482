// The status poll: get_status every 500 ms, never more than one in flight (a
// reply can wait behind a long compaction; ticks meanwhile are skipped).
import { invoke } from '../bridge';
import type { AgentStatus } from '../contract/records';
import type { Store } from '../store';

export const POLL_MS = 500;

export class StatusPoll {
  private inFlight = false;
  private timer: number | undefined;

  constructor(private store: Store) {}

  start(): void {
    if (this.timer !== undefined) return;
    this.timer = window.setInterval(() => void this.refresh(), POLL_MS);
  }

  // One get_status now, unless one is on its way.
  async refresh(): Promise<void> {
    if (this.inFlight) return;
    this.inFlight = true;
    try {
      const status = await invoke<AgentStatus>('get_status');
      this.store.set({ status });
    } catch (error) {
      console.warn('get_status failed:', error);
    } finally {
      this.inFlight = false;
    }
  }
}
