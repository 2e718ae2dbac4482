// Labelled form fields whose error text is tied to the field, and a form
// that Enter (outside a multi-line field) and Ctrl+S submit.
import { h } from './dom';
import { t, type TextKey } from './texts';

let fields = 0;

export interface Field<E extends HTMLElement> {
  wrap: HTMLElement;
  input: E;
  setError(text: string): void;
}

export function field<E extends HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement>(label: TextKey, input: E, help?: string): Field<E> {
  const id = input.id || `field-${++fields}`;
  input.id = id;
  const error = h('p', { class: 'field-error', id: `${id}-error`, hidden: true });
  const hint = help ? h('p', { class: 'field-help', id: `${id}-help` }, help) : null;
  input.setAttribute('aria-describedby', [hint ? `${id}-help` : '', `${id}-error`].filter(Boolean).join(' '));
  const wrap = h('div', { class: 'field' }, h('label', { for: id }, t(label)), input, hint, error);
  return {
    wrap,
    input,
    setError(text: string) {
      error.textContent = text;
      error.hidden = text === '';
      if (text === '') input.removeAttribute('aria-invalid');
      else input.setAttribute('aria-invalid', 'true');
    },
  };
}

export function submitForm(form: HTMLFormElement, submit: () => void): void {
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    submit();
  });
  form.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 's') {
      event.preventDefault();
      submit();
    }
  });
}
