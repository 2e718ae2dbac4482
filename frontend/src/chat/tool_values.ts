// How a tool call's values read on its card: a result as the text the tool
// wrote (a tool's {"content", "details"} gives its content), the arguments
// as their values, and the one argument that says what the call is about.
import { h } from '../dom';

// The argument a collapsed card names beside the tool: the file of read,
// write and edit, the command of bash; the browser's action with what it
// acts on: its address, element, selector, text or direction.
const SUBJECT_KEYS = ['path', 'command'];
const ACTION_TARGETS = ['url', 'ref', 'selector', 'text', 'direction'];

type Fields = Record<string, unknown>;

function isFields(value: unknown): value is Fields {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function asJson(value: unknown): string {
  if (value === undefined || value === null) return '';
  try {
    return JSON.stringify(value, null, 2);
  } catch {
    return String(value);
  }
}

export function resultText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (isFields(value) && typeof value.content === 'string') return value.content;
  return asJson(value);
}

function firstLine(fields: Fields, keys: string[]): string {
  for (const key of keys) {
    const value = fields[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim().split('\n')[0];
  }
  return '';
}

// The first line of the path or the command (of the browser: the action
// and its target), or ''.
export function callSubject(args: unknown, tool: string): string {
  if (!isFields(args)) return '';
  if (tool !== 'browser') return firstLine(args, SUBJECT_KEYS);
  return [firstLine(args, ['action']), firstLine(args, ACTION_TARGETS)].filter((part) => part !== '').join(' ');
}

// A value as text: strings as written, lists item by item, objects key by key.
function valueView(value: unknown): HTMLElement {
  if (Array.isArray(value)) return h('ol', { class: 'tool-arg-list' }, ...value.map((item) => h('li', {}, valueView(item))));
  if (isFields(value)) return fieldsView(value);
  const text = typeof value === 'string' ? value : JSON.stringify(value) ?? String(value);
  return h('span', { class: 'tool-arg-value' }, text);
}

function fieldsView(fields: Fields): HTMLElement {
  const rows = Object.entries(fields).flatMap(([key, value]) => [h('dt', {}, key), h('dd', {}, valueView(value))]);
  return h('dl', { class: 'tool-arg-fields' }, ...rows);
}

// The arguments of a whole call; a text that is not an object shows as written.
export function argumentsView(args: unknown): HTMLElement {
  if (isFields(args)) return fieldsView(args);
  return h('span', { class: 'tool-arg-value' }, typeof args === 'string' ? args : asJson(args));
}
