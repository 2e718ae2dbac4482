// Whether rows of the session read from the program are stale: a run that
// began after they were read draws what they lack, and drawing them would
// wipe it. Rows read for a session command count as read when its hold
// began, since the program holds the chat from then on.
//
//   reads.runBegan();                    // at every run's start, whoever began it
//   await reads.held(() => command());   // `holding` is true meanwhile
//   let read = reads.mark();             // just before the rows are asked for
//   const rows = await readRows();
//   if (reads.staleSince(read)) read = reads.markNow();  // and ask again
//   reads.staleSinceHold();              // in a hold: a run began since it did
export class StaleReads {
  private runsBegun = 0;
  private holds = 0;
  private runsAtHold = 0; // `runsBegun` when the outermost hold began

  runBegan(): void {
    this.runsBegun++;
  }

  async held<T>(work: () => Promise<T>): Promise<T> {
    if (this.holds++ === 0) this.runsAtHold = this.runsBegun;
    try {
      return await work();
    } finally {
      this.holds--;
    }
  }

  get holding(): boolean {
    return this.holds > 0;
  }

  get anyRunBegun(): boolean {
    return this.runsBegun > 0;
  }

  // Where rows about to be read start to be stale from; in a hold, its start.
  mark(): number {
    return this.holding ? this.runsAtHold : this.runsBegun;
  }

  // The same from now, in a hold too: for rows read again.
  markNow(): number {
    return this.runsBegun;
  }

  // Whether a run has begun since `mark`.
  staleSince(mark: number): boolean {
    return this.runsBegun !== mark;
  }

  staleSinceHold(): boolean {
    return this.holding && this.staleSince(this.runsAtHold);
  }
}
