// The schedule of a task: five blank-separated fields (minute, hour, day of
// month, month, day of week with Sunday 0). Each field is "*", a number, a
// range a-b, a step a/n or */n, or a comma list of those. A minute is due
// only when all five fields match: the two day fields are not joined with
// "or" as many cron dialects do, so a schedule naming both days means both.
export type CronField = 'minute' | 'hour' | 'day' | 'month' | 'weekday';

export const CRON_FIELDS: readonly { field: CronField; min: number; max: number }[] = [
  { field: 'minute', min: 0, max: 59 },
  { field: 'hour', min: 0, max: 23 },
  { field: 'day', min: 1, max: 31 },
  { field: 'month', min: 1, max: 12 },
  { field: 'weekday', min: 0, max: 6 },
];

export interface Cron {
  sets: boolean[][]; // per field, indexed by value
}

export type CronError = { kind: 'count'; found: number } | { kind: 'field'; field: CronField; part: string };

const NUMBER = /^\d{1,2}$/;

function expandPart(part: string, min: number, max: number, into: boolean[]): boolean {
  const value = (text: string): number | null => {
    if (!NUMBER.test(text)) return null;
    const n = Number(text);
    return n >= min && n <= max ? n : null;
  };
  const mark = (from: number, to: number, step: number) => {
    for (let v = from; v <= to; v += step) into[v] = true;
  };
  if (part === '*') {
    mark(min, max, 1);
    return true;
  }
  const slash = part.split('/');
  if (slash.length === 2) {
    const from = slash[0] === '*' ? min : value(slash[0]);
    const step = /^\d{1,2}$/.test(slash[1]) ? Number(slash[1]) : 0;
    if (from === null || step < 1) return false;
    mark(from, max, step);
    return true;
  }
  if (slash.length !== 1) return false;
  const dash = part.split('-');
  if (dash.length === 2) {
    const from = value(dash[0]);
    const to = value(dash[1]);
    if (from === null || to === null || from > to) return false;
    mark(from, to, 1);
    return true;
  }
  const single = dash.length === 1 ? value(part) : null;
  if (single === null) return false;
  into[single] = true;
  return true;
}

export function parseCron(text: string): { cron: Cron } | { error: CronError } {
  const fields = text.trim().split(/\s+/).filter((f) => f !== '');
  if (fields.length !== CRON_FIELDS.length) return { error: { kind: 'count', found: fields.length } };
  const sets: boolean[][] = [];
  for (let i = 0; i < fields.length; i++) {
    const { field, min, max } = CRON_FIELDS[i];
    const set: boolean[] = [];
    for (const part of fields[i].split(',')) {
      if (!expandPart(part, min, max, set)) return { error: { kind: 'field', field, part } };
    }
    sets.push(set);
  }
  return { cron: { sets } };
}

function dayMatches(cron: Cron, at: Date): boolean {
  const [, , day, month, weekday] = cron.sets;
  return !!day[at.getDate()] && !!month[at.getMonth() + 1] && !!weekday[at.getDay()];
}

function yearAfter(time: number): number {
  const end = new Date(time);
  end.setSeconds(0, 0);
  end.setFullYear(end.getFullYear() + 1);
  return end.getTime();
}

// The first due local minute after the minute holding `after`, or null when
// none comes by `until` (a year after `after` unless given).
export function nextDue(cron: Cron, after: number, until = yearAfter(after)): number | null {
  const start = new Date(after);
  start.setSeconds(0, 0);
  let at = start.getTime() + 60_000;
  while (at <= until) {
    const d = new Date(at);
    if (!dayMatches(cron, d)) {
      at = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
    } else if (!cron.sets[1][d.getHours()]) {
      at = new Date(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours() + 1).getTime();
    } else if (!cron.sets[0][d.getMinutes()]) {
      at += 60_000;
    } else {
      return at;
    }
  }
  return null;
}

// Up to `count` due minutes, all within a year of `after`.
export function nextDueTimes(cron: Cron, after: number, count: number): number[] {
  const times: number[] = [];
  const until = yearAfter(after);
  let from = after;
  while (times.length < count) {
    const next = nextDue(cron, from, until);
    if (next === null) break;
    times.push(next);
    from = next;
  }
  return times;
}
