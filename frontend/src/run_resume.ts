// What the page takes up at its start besides the status. The program can
// outlive its page: when the window's web process ends, the window loads
// the page again while the program goes on, a run perhaps still going. A
// page loaded again draws the session as the agent holds it; at any start,
// a run the status calls going is shown as going (the Stop button), and
// once it ends the session is drawn again, its answer whole, for the page
// missed the part of it that streamed before.
import { listen } from './bridge';
import { loadedAgain } from './page_keep';
import type { Store } from './store';

export interface ResumedChat {
  // Reads the agent's messages and draws them, unless a run began meanwhile.
  redrawSession(): Promise<void>;
  // Draws them whatever began meanwhile (a page loaded again drew only what
  // came after its load), and again once a run that began has ended.
  redrawLoadedAgain(): Promise<void>;
  // What the page before had queued, shown again while a run goes on.
  restoreKept(runGoing: boolean): void;
}

export class RunResume {
  // A run the page found going rather than started itself.
  private adopted = false;

  constructor(private store: Store, private chat: ResumedChat) {}

  // Before `initialize`, beside the chat's listeners: an end that comes
  // meanwhile is not missed.
  listen(): void {
    listen('agent_ready', () => this.ended(true));
    listen('streaming_stopped', () => this.ended(false));
    // The end came while no page listened, or between the status read and
    // its answer: the poll tells.
    this.store.subscribe((state, changed) => {
      if (this.adopted && changed.has('status') && state.status?.is_streaming === false) this.ended(true);
    });
  }

  // After the first status. A run this page started meanwhile is its own.
  async start(): Promise<void> {
    if (loadedAgain) {
      this.chat.restoreKept(this.store.get().running || this.store.get().status?.is_streaming === true);
      if (!(await this.redraw(() => this.chat.redrawLoadedAgain()))) return;
    }
    if (this.store.get().running) return;
    if (this.store.get().status?.is_streaming === true) {
      this.adopted = true;
      this.store.set({ running: true });
    }
  }

  // A stopped run keeps what the chat drew of its stop.
  private ended(redraw: boolean): void {
    if (!this.adopted) return;
    this.adopted = false;
    this.store.set({ running: false });
    if (redraw) void this.redraw();
  }

  private async redraw(draw = () => this.chat.redrawSession()): Promise<boolean> {
    try {
      await draw();
      return true;
    } catch (error) {
      console.warn('get_agent_messages failed:', error);
      return false;
    }
  }
}
