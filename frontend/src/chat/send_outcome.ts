// What a rejected send means. The program refuses some messages before any
// run starts, and saves nothing of them: those are the user's to send again.
// Any other rejection is the error of the run the message started: the
// message was kept, and the failure is its answer.
import { h } from '../dom';
import { t, tx } from '../texts';
import { holdingView } from './view_hold';

// What a failure says, once: the layers of the program and of the service
// each put their name before the text ("LLM request failed: LLM request
// failed: API request failed: ... API error: {body}"); the service's own
// message stands for the whole where its body holds one, else a part said
// twice in a row is said once. The whole text is in the log and the status.
export function failureReason(text: string): string {
  return serviceMessage(text) ?? dedupedParts(text);
}

const MESSAGE_KEYS = ['message', 'msg', 'detail', 'error_msg', 'error'];

function messageOf(body: unknown): string | undefined {
  if (typeof body === 'string') return body.trim() || undefined;
  if (typeof body !== 'object' || body === null) return undefined;
  const record = body as Record<string, unknown>;
  for (const key of MESSAGE_KEYS) {
    const found = messageOf(record[key]);
    if (found) return found;
  }
  return undefined;
}

// The message of a JSON body that ends the text.
function serviceMessage(text: string): string | undefined {
  for (let at = text.indexOf('{'); at >= 0; at = text.indexOf('{', at + 1)) {
    try {
      const body: unknown = JSON.parse(text.slice(at));
      return typeof body === 'object' && body !== null ? messageOf(body) : undefined;
    } catch {
      // not the body's start yet
    }
  }
  return undefined;
}

function dedupedParts(text: string): string {
  const parts = text.split(': ');
  return parts.filter((part, i) => i === 0 || part !== parts[i - 1]).join(': ');
}

// The program's texts for a message it refused before a run.
const REFUSAL_TEXTS = new Set([
  'Agent not initialized',
  'Message queue is full, please try again later',
  'The program bridge is not available',
]);
const REFUSAL_PREFIXES = ['invalid args `', 'command send_gui_message missing required key'];

export function refusedBeforeRun(reason: string): boolean {
  return REFUSAL_TEXTS.has(reason) || REFUSAL_PREFIXES.some((prefix) => reason.startsWith(prefix));
}

// What the run begun by `bubble` drew: the elements after it, up to the
// next user message.
function runElements(bubble: HTMLElement): Element[] {
  const drawn: Element[] = [];
  for (let at = bubble.nextElementSibling; at && !at.matches('.message.user'); at = at.nextElementSibling) {
    drawn.push(at);
  }
  return drawn;
}

// Shows the run's failure as the answer to `bubble`: in the run's last
// answer, or in one of its own after what the run drew; nothing new when
// the run's events already showed the text. Without a bubble in the view,
// at the end of `view`.
export function showRunFailure(view: HTMLElement, bubble: HTMLElement | undefined, reason: string): void {
  const drawn = bubble?.isConnected ? runElements(bubble) : [];
  const answers = drawn.filter((e) => e.matches('.message.assistant'));
  const answer = answers[answers.length - 1];
  answer?.classList.add('failed');
  if (drawn.some((e) => e.textContent?.includes(reason))) return;
  const note = tx(h('p', { class: 'message-note error' }), 'reply_failed', failureReason(reason));
  holdingView(view, () => {
    if (answer) {
      answer.append(note);
      return;
    }
    const failed = h('article', { class: 'message assistant failed', 'aria-label': t('assistant') }, note);
    const last = drawn[drawn.length - 1] ?? (bubble?.isConnected ? bubble : undefined);
    if (last) last.after(failed);
    else view.append(failed);
  });
}
