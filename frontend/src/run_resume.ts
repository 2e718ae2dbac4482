// What the page takes up at its start besides the status. The program can
// outlive its page: when the window's web process ends, the window loads
// the page again while the program goes on, a run perhaps still going. A
// page loaded again draws the session as the agent holds it; at any start,
// a run the status calls going is shown as going (the Stop button), and
// once it ends the session is drawn again, its answer whole, for the page
// missed the part of it that streamed before.
import { listen } from './bridge';
import type { Store } from './store';

export interface ResumedChat {
  // Reads the agent's messages and draws them, unless a run began meanwhile.
  redrawSession(): Promise<void>;
}

// Only a page loaded again can find a session under way: the program's
// first page finds the agent's conversation empty, so it does not ask. The
// view's session storage outlives its page, and its web process too.
const STARTED_KEY = 'vorl_page_started';

function markStarted(): boolean {
  try {
    const again = sessionStorage.getItem(STARTED_KEY) !== null;
    sessionStorage.setItem(STARTED_KEY, '1');
    return again;
  } catch {
    return false;
  }
}

const loadedAgain = markStarted();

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
    if (this.store.get().running) return;
    if (loadedAgain) {
      if (!(await this.redraw())) return;
      if (this.store.get().running) return;
    }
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

  private async redraw(): Promise<boolean> {
    try {
      await this.chat.redrawSession();
      return true;
    } catch (error) {
      console.warn('get_agent_messages failed:', error);
      return false;
    }
  }
}
