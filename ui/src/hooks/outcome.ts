// What a page operation gives back: its value, or the rejection of the command it sent.
export type Outcome<T> = { ok: true; value: T } | { ok: false; error: unknown };
