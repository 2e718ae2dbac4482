// Keystrokes to the shell in the order they were typed. Every call runs as
// its own task in the program and settles in completion order, so two calls
// of keys in flight could reach the shell swapped: keys wait until no call
// is in flight, and what is typed meanwhile joins the next call.
// Ctrl+C travels alone (the program turns exactly that text into an
// interrupt) and at once, even while other calls are in flight: a flood of
// output can hold a call's answer up, and the interrupt must not wait for
// it. Keys typed before it and not yet sent are dropped, as the terminal
// itself discards typed-ahead input on an interrupt.
const CTRL_C = '\u0003';

export class InputQueue {
  private pending = '';
  private inFlight = 0;

  constructor(
    private send: (input: string) => Promise<unknown>,
    private failed: (error: unknown) => void,
  ) {}

  push(data: string): void {
    if (data === '') return;
    if (data === CTRL_C) {
      this.pending = '';
      void this.call(CTRL_C);
      return;
    }
    this.pending += data;
    this.pump();
  }

  // Drops what has not been sent (the shell it was meant for is gone).
  clear(): void {
    this.pending = '';
  }

  private pump(): void {
    if (this.inFlight > 0 || this.pending === '') return;
    const next = this.pending;
    this.pending = '';
    void this.call(next);
  }

  private async call(input: string): Promise<void> {
    this.inFlight++;
    try {
      await this.send(input);
    } catch (error) {
      this.failed(error);
    } finally {
      this.inFlight--;
      this.pump();
    }
  }
}
