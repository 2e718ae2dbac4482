// What a rejected send means. The program refuses some messages before any
// run starts, and saves nothing of them: those are the user's to send again.
// Any other rejection is the error of the run the message started: the
// message was kept, and the failure is its answer.
import { h } from '../dom';
import { t } from '../texts';
import { holdingView } from './view_hold';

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
  const note = h('p', { class: 'message-note error' }, t('reply_failed', reason));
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
