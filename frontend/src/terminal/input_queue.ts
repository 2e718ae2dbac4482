// Keystrokes to the shell in the order they were typed. Every call runs as
// its own task in the program and settles in completion order, so two calls
// of keys in flight could reach the shell swapped: keys wait until no call
// is in flight, and what is typed meanwhile joins the next call.
// Ctrl+C travels alone (the program turns exactly that text into an
// interrupt) and at once, even while other calls are in flight: a flood of
// output can hold a call's answer up, and the interrupt must not wait for
// it. Keys typed before it and not yet sent are dropped, as the terminal
// itself discards typed-ahead input on an interrupt.
// While the shell starts (or starts again) there is none to send keys to:
// they wait for it, and a Ctrl+C, with nothing running to interrupt, only
// drops them.
const CTRL_C = '\u0003';
// A half of a character beyond U+FFFF with its other half, or on its own.
const LONE_HALF = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
const ENDS_IN_HIGH_HALF = /[\uD800-\uDBFF]$/;

export class InputQueue {
  private pending = '';
  private inFlight = 0;
  private highHalf = '';
  private held = false;

  constructor(
    private send: (input: string) => Promise<unknown>,
    private failed: (error: unknown) => void,
  ) {}

  push(typed: string): void {
    const data = this.whole(typed);
    if (data === '') return;
    if (data === CTRL_C) {
      this.pending = '';
      if (!this.held) void this.call(CTRL_C);
      return;
    }
    this.pending += data;
    this.pump();
  }

  // Drops what has not been sent (the shell it was meant for is gone).
  clear(): void {
    this.pending = '';
    this.highHalf = '';
  }

  hold(): void {
    this.held = true;
  }

  release(): void {
    this.held = false;
    this.pump();
  }

  // Key events may bring a character beyond U+FFFF as its two UTF-16
  // halves, one event each, and the program refuses a call that holds half
  // of one: a high half waits for the low half of the next event, and a
  // half without its other (the character then comes whole by the input
  // event) is dropped.
  private whole(typed: string): string {
    let data = this.highHalf + typed;
    this.highHalf = '';
    if (ENDS_IN_HIGH_HALF.test(data)) {
      this.highHalf = data.slice(-1);
      data = data.slice(0, -1);
    }
    return data.replace(LONE_HALF, '');
  }

  private pump(): void {
    if (this.held || this.inFlight > 0 || this.pending === '') return;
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
