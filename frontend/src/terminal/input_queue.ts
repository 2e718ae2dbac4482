// Keystrokes to the shell in the order they were typed. Every call runs as
// its own task in the program and settles in completion order, so two calls
// in flight could reach the shell swapped: one call is in flight at a time,
// and what is typed meanwhile joins the next one. Ctrl+C always travels
// alone, since the program turns exactly that text into an interrupt.
const CTRL_C = '\u0003';

export class InputQueue {
  private pending: string[] = [];
  private busy = false;

  constructor(
    private send: (input: string) => Promise<unknown>,
    private failed: (error: unknown) => void,
  ) {}

  push(data: string): void {
    if (data === '') return;
    const last = this.pending.length - 1;
    if (data !== CTRL_C && last >= 0 && this.pending[last] !== CTRL_C) this.pending[last] += data;
    else this.pending.push(data);
    void this.pump();
  }

  // Drops what has not been sent (the shell it was meant for is gone).
  clear(): void {
    this.pending = [];
  }

  private async pump(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    try {
      for (let next = this.pending.shift(); next !== undefined; next = this.pending.shift()) {
        try {
          await this.send(next);
        } catch (error) {
          this.failed(error);
        }
      }
    } finally {
      this.busy = false;
    }
  }
}
