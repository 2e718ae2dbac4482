// What the address bar opens: http and https addresses only (the view would
// open anything else too, a script address included); a text without a
// scheme is taken as an https address, so "example.com" and
// "localhost:8080" open as one would expect.
export type Address = { url: string } | { refused: 'not_url' | 'scheme' } | null;

const SCHEME = /^([a-zA-Z][a-zA-Z0-9+.-]*):/;
const HOST_AND_PORT = /^[^/:\s]+:\d+(?:[/?#]|$)/;

function parsed(text: string): string | null {
  try {
    const url = new URL(text);
    return url.hostname !== '' ? url.href : null;
  } catch {
    return null;
  }
}

export function addressToOpen(input: string): Address {
  const text = input.trim();
  if (text === '') return null;
  const scheme = SCHEME.exec(text);
  if (scheme && !HOST_AND_PORT.test(text)) {
    const name = scheme[1].toLowerCase();
    if (name !== 'http' && name !== 'https') return { refused: 'scheme' };
    const url = parsed(text);
    return url ? { url } : { refused: 'not_url' };
  }
  if (/\s/.test(text)) return { refused: 'not_url' };
  const url = parsed(`https://${text}`);
  return url ? { url } : { refused: 'not_url' };
}
