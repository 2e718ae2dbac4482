// The terminal tab: xterm on the program's one persistent shell, the same
// one the agent's commands run in. Output is written as it comes, and the
// program sends more once it has been written, so a flood never piles up
// here; keys go back in order (InputQueue); the grid follows the container.
import '@xterm/xterm/css/xterm.css';
import { Terminal } from '@xterm/xterm';
import { clipboard, errorText, invoke, listen, openUrl } from '../bridge';
import { h } from '../dom';
import type { WorkPanel } from '../panels';
import type { Store } from '../store';
import { t, tx } from '../texts';
import { type GridSize, gridFor, measureCell } from './fit';
import { InputQueue } from './input_queue';

const FONT = { family: "'DejaVu Sans Mono', 'Liberation Mono', monospace", size: 13 };
const FIT_DELAY_MS = 100;
const RESIZE_DELAY_MS = 150;
// A hidden window's timers are slowed, and xterm's writing with them; the
// program then need not wait for what is written, up to this much.
const HIDDEN_BACKLOG = 4 * 1024 * 1024;
// Links the output names (OSC 8) open with the system's handler when they
// are web links; the output chose them, so nothing else is opened or asked.
const OPENABLE_LINK = /^https?:\/\//i;
const RED = '\x1b[31m';
const PLAIN = '\x1b[0m';

function themeColours() {
  const style = getComputedStyle(document.documentElement);
  const colour = (name: string) => style.getPropertyValue(name).trim();
  return {
    background: colour('--term-bg'),
    foreground: colour('--term-fg'),
    cursor: colour('--term-cursor'),
    cursorAccent: colour('--term-bg'),
    selectionBackground: colour('--term-selection'),
  };
}

export class TerminalPanel implements WorkPanel {
  private term: Terminal | null = null;
  private host = h('div', { class: 'terminal-host', 'data-own-keys': '' });
  private input = new InputQueue(
    (text) => invoke('shell_input', { input: text }),
    (error) => this.redLine(t('terminal_error') + errorText(error)),
  );
  private listening = false;
  private unwritten = 0;
  private grid: GridSize | null = null;
  private sentGrid = '';
  private fitTimer = 0;
  private resizeTimer = 0;

  constructor(private store: Store) {}

  mount(container: HTMLElement): void {
    const restart = tx(h('button', { type: 'button', class: 'button', id: 'terminal-restart' }), 'terminal_restart');
    const reader = tx(h('button', { type: 'button', class: 'button toggle', id: 'terminal-screen-reader', 'aria-pressed': 'false' }), 'terminal_screen_reader');
    restart.addEventListener('click', () => void this.restart());
    reader.addEventListener('click', () => {
      const on = reader.getAttribute('aria-pressed') !== 'true';
      reader.setAttribute('aria-pressed', String(on));
      if (this.term) this.term.options.screenReaderMode = on;
    });
    container.append(h('div', { class: 'terminal-panel' }, h('div', { class: 'panel-toolbar terminal-toolbar' }, reader, restart), this.host));
    // The program keeps as many rows for a tab that fell behind (kPageScrollback).
    const term = new Terminal({
      fontFamily: FONT.family, fontSize: FONT.size, cursorBlink: true, scrollback: 5000, theme: themeColours(),
      linkHandler: { activate: (_event, uri) => this.openLink(uri) },
    });
    this.term = term;
    term.open(this.host);
    term.attachCustomKeyEventHandler((event) => this.onKey(event));
    term.onData((data) => this.input.push(data));
    this.store.subscribe((_, changed) => {
      if (changed.has('theme')) term.options.theme = themeColours();
    });
    new ResizeObserver(() => {
      clearTimeout(this.fitTimer);
      this.fitTimer = window.setTimeout(() => this.fit(), FIT_DELAY_MS);
    }).observe(this.host);
    this.fit();
    void this.start();
  }

  shown(): void {
    this.fit();
  }

  // The grid the terminal was last fitted to (for tests and the benchmark).
  get size(): GridSize | null {
    return this.grid;
  }

  private async start(): Promise<void> {
    this.term!.writeln(t('terminal_banner'));
    this.input.hold();
    try {
      await this.spawn();
      this.listen();
      await invoke('shell_subscribe_output');
    } catch (error) {
      this.redLine(t('terminal_init_error') + errorText(error));
    }
  }

  // Keys typed while the shell starts go to it once it runs (or to its
  // error line when it cannot start).
  private async spawn(): Promise<void> {
    try {
      await invoke('shell_spawn');
    } finally {
      this.input.release();
    }
  }

  private listen(): void {
    if (this.listening) return;
    this.listening = true;
    listen<string>('shell_output_stream', (text) => this.write(text));
    listen<number>('shell_exit', (code) => this.redLine(t('terminal_exited') + String(code)));
    listen<string>('shell_error', (text) => this.redLine(t('terminal_error') + text));
  }

  private async restart(): Promise<void> {
    this.input.hold();
    try {
      await invoke('shell_terminate');
      // What was typed for the shell that is gone goes with its screen.
      this.term!.reset();
      this.input.clear();
      await this.spawn();
      this.listen();
      await invoke('shell_subscribe_output');
    } catch (error) {
      this.input.release();
      this.redLine(t('terminal_restart_error') + errorText(error));
      return;
    }
    // The new shell starts at its own size; tell it the grid again.
    this.sentGrid = '';
    this.scheduleResize();
    this.term!.focus();
  }

  // Settles once xterm has taken the text in (at once while the window is
  // hidden and little is waiting).
  private write(text: string): Promise<void> {
    const term = this.term;
    if (!term) return Promise.resolve();
    this.unwritten += text.length;
    const written = new Promise<void>((done) => term.write(text, () => {
      this.unwritten -= text.length;
      done();
    }));
    return document.hidden && this.unwritten <= HIDDEN_BACKLOG ? Promise.resolve() : written;
  }

  private openLink(uri: string): void {
    if (!OPENABLE_LINK.test(uri)) return;
    openUrl(uri).catch((error: unknown) => this.redLine(t('terminal_error') + errorText(error)));
  }

  private redLine(text: string): void {
    this.term?.write(`\r\n${RED}${text}${PLAIN}\r\n`);
  }

  // Copy and paste keys, the tab keys and F6 are the window's; every other
  // key is the shell's.
  private onKey(event: KeyboardEvent): boolean {
    if (event.type !== 'keydown') return !this.isWindowKey(event);
    const key = event.key.toLowerCase();
    if (event.ctrlKey && event.shiftKey && key === 'c') {
      event.preventDefault();
      const selection = this.term!.getSelection();
      if (selection) void clipboard.writeText(selection).catch((error: unknown) => console.warn(errorText(error)));
      return false;
    }
    if (event.ctrlKey && key === 'v' && !event.altKey) {
      event.preventDefault();
      void this.paste();
      return false;
    }
    return !this.isWindowKey(event);
  }

  private isWindowKey(event: KeyboardEvent): boolean {
    return event.key === 'F6' || (event.ctrlKey && !event.shiftKey && !event.altKey && /^Digit[1-6]$/.test(event.code));
  }

  private async paste(): Promise<void> {
    try {
      const text = await clipboard.readText();
      if (text) this.term!.paste(text);
    } catch (error) {
      console.warn('clipboard read failed:', errorText(error));
    }
  }

  private fit(): void {
    const term = this.term;
    if (!term || this.host.offsetParent === null) return;
    const grid = gridFor(this.host.clientWidth, this.host.clientHeight, measureCell(this.host, FONT));
    if (!grid) return;
    this.grid = grid;
    this.host.dataset.cols = String(grid.cols);
    this.host.dataset.rows = String(grid.rows);
    if (grid.cols !== term.cols || grid.rows !== term.rows) term.resize(grid.cols, grid.rows);
    this.scheduleResize();
  }

  private scheduleResize(): void {
    clearTimeout(this.resizeTimer);
    this.resizeTimer = window.setTimeout(() => {
      const grid = this.grid;
      const key = grid ? `${grid.cols}x${grid.rows}` : '';
      if (!grid || key === this.sentGrid) return;
      this.sentGrid = key;
      invoke('shell_resize', { rows: grid.rows, cols: grid.cols }).catch((error: unknown) => {
        this.sentGrid = '';
        console.warn('shell_resize failed:', errorText(error));
      });
    }, RESIZE_DELAY_MS);
  }
}
