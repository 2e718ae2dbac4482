// Typed access to window.__vorl, the only way the page reaches the program.
// Command names and argument keys come from the contract table, so a call
// the program does not know fails to compile.
import type contract from './contract/commands.json';

export type CommandName = keyof (typeof contract)['commands'];
type ArgKeys<C extends CommandName> = keyof (typeof contract)['commands'][C];
export type CommandArgs<C extends CommandName> = { [K in ArgKeys<C>]?: unknown };

export interface VorlEvent<T = unknown> {
  event: string;
  payload: T;
}

interface VorlBridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, callback: (event: VorlEvent<T>) => unknown): () => void;
  window: {
    minimize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    close(): Promise<void>;
    startDragging(): Promise<void>;
  };
  dialog: { open(options: { title?: string; directory?: boolean }): Promise<string | null> };
  opener: { openUrl(url: string): Promise<void> };
  clipboard: { readText(): Promise<string | null>; writeText(text: string): Promise<void> };
}

declare global {
  interface Window {
    __vorl?: VorlBridge;
  }
}

function bridge(): VorlBridge {
  const vorl = window.__vorl;
  if (!vorl) throw new Error('The program bridge is not available');
  return vorl;
}

export function invoke<T = unknown, C extends CommandName = CommandName>(cmd: C, args?: CommandArgs<C>): Promise<T> {
  try {
    return bridge().invoke<T>(cmd, args as Record<string, unknown> | undefined);
  } catch (error) {
    return Promise.reject(errorText(error));
  }
}

// A listener may answer a promise: where the program waits until the page
// has finished with an event (the shell's output), it waits for that too.
export function listen<T = unknown>(event: string, callback: (payload: T) => unknown): () => void {
  return bridge().listen<T>(event, (e) => callback(e.payload));
}

// The program rejects with plain texts; anything else is shown as its text.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export const appWindow = {
  minimize: () => bridge().window.minimize(),
  toggleMaximize: () => bridge().window.toggleMaximize(),
  close: () => bridge().window.close(),
  startDragging: () => bridge().window.startDragging(),
};

export function openUrl(url: string): Promise<void> {
  return bridge().opener.openUrl(url);
}

export const clipboard = {
  readText: () => bridge().clipboard.readText(),
  writeText: (text: string) => bridge().clipboard.writeText(text),
};

// The system's file or folder chooser: the chosen path, or null.
export function pickPath(options: { title?: string; directory?: boolean }): Promise<string | null> {
  return bridge().dialog.open(options);
}
