// Typed access to window.__vorl, the only way the page reaches the program.

export interface VorlEvent<T = unknown> {
  event: string;
  payload: T;
}

interface VorlBridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, callback: (event: VorlEvent<T>) => void): () => void;
  window: {
    minimize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    close(): Promise<void>;
    startDragging(): Promise<void>;
  };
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

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return bridge().invoke<T>(cmd, args);
}

export function listen<T = unknown>(event: string, callback: (event: VorlEvent<T>) => void): () => void {
  return bridge().listen<T>(event, callback);
}

export const appWindow = {
  minimize: () => bridge().window.minimize(),
  toggleMaximize: () => bridge().window.toggleMaximize(),
  close: () => bridge().window.close(),
  startDragging: () => bridge().window.startDragging(),
};
