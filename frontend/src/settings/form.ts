// Labelled form fields for the settings and memory dialogs: each field's
// note and error are tied to it (aria-describedby), so a screen reader reads
// them with the field, and an error marks the field invalid.
import { errorText } from '../bridge';
import { h } from '../dom';
import { type TextKey, tx } from '../texts';

type Control = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

export interface Field<C extends Control> {
  row: HTMLElement;
  input: C;
  setError(text: string | null): void;
  setNote(text: string | null, kind?: 'hint' | 'warn'): void;
}

let made = 0;

export function field<C extends Control>(label: TextKey, input: C, id = input.id || `field-${++made}`): Field<C> {
  input.id = id;
  const note = h('p', { class: 'field-note', id: `${id}-note`, hidden: true });
  const error = h('p', { class: 'field-error', id: `${id}-error`, role: 'alert', hidden: true });
  input.setAttribute('aria-describedby', `${id}-note ${id}-error`);
  const row = h('div', { class: 'field' }, tx(h('label', { for: id }), label), input, note, error);
  return {
    row,
    input,
    setError(text) {
      error.textContent = text ?? '';
      error.hidden = !text;
      if (text) input.setAttribute('aria-invalid', 'true');
      else input.removeAttribute('aria-invalid');
    },
    setNote(text, kind = 'hint') {
      note.textContent = text ?? '';
      note.hidden = !text;
      note.className = `field-note ${kind}`;
    },
  };
}

export function textInput(attrs: Record<string, string | boolean> = {}): HTMLInputElement {
  return h('input', { type: 'text', class: 'input', spellcheck: 'false', autocomplete: 'off', ...attrs });
}

export function select(options: [value: string, label: TextKey | null, text?: string][]): HTMLSelectElement {
  const element = h('select', { class: 'input' });
  for (const [value, label, text] of options) {
    const option = h('option', { value });
    if (label) tx(option, label);
    else option.textContent = text ?? value;
    element.append(option);
  }
  return element;
}

export function checkbox(label: TextKey, id: string): { row: HTMLElement; input: HTMLInputElement } {
  const input = h('input', { type: 'checkbox', id });
  return { row: h('label', { class: 'check field-check', for: id }, input, tx(h('span', {}), label)), input };
}

// A line for a failed call's text (or a short confirmation), under a form.
export function statusLine(): { element: HTMLElement; show(text: string | null, kind?: 'error' | 'ok'): void } {
  const element = h('p', { class: 'form-status', role: 'status', hidden: true });
  return {
    element,
    show(text, kind = 'error') {
      element.textContent = text ?? '';
      element.hidden = !text;
      element.className = `form-status ${kind}`;
      element.setAttribute('role', kind === 'error' ? 'alert' : 'status');
      // A failure under a long form must not stay below the fold.
      if (text) element.scrollIntoView({ block: 'nearest' });
    },
  };
}

// Runs one call of a form at a time: its buttons are off meanwhile and a
// failure's text goes to the form's status line. A call asked for while one
// runs is dropped.
export function oneAtATime(
  buttons: HTMLButtonElement[],
  status: ReturnType<typeof statusLine>,
): (work: () => Promise<unknown>) => Promise<void> {
  let busy = false;
  return async (work) => {
    if (busy) return;
    busy = true;
    for (const button of buttons) button.disabled = true;
    status.show(null);
    try {
      await work();
    } catch (error) {
      status.show(errorText(error));
    } finally {
      busy = false;
      for (const button of buttons) button.disabled = false;
    }
  };
}

// Ctrl+S inside `root` runs `save` (and never reaches the window).
export function onCtrlS(root: HTMLElement, save: () => void): void {
  root.addEventListener('keydown', (event) => {
    if (event.ctrlKey && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 's') {
      event.preventDefault();
      event.stopPropagation();
      save();
    }
  });
}
