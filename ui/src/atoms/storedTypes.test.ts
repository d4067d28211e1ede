import { describe, expect, it } from 'vitest';

import { dedupeRun, fileGroup } from '../test/historyFixtures';
import { checkDedupeResults } from './storedTypes';

// A run whose one linked file carries `modified` as given (or lacks the member).
function runWithModified(modified?: unknown) {
  const run = dedupeRun('2026-03-01T08:00:00.000Z', [fileGroup('a', ['/copy/a.jpg'])]);
  const file = run.groups[0]?.linked[0] as unknown as Record<string, unknown>;
  if (modified !== undefined) file.modified = modified;
  return run;
}

describe('a stored run with the copies own modification times', () => {
  it.each([
    ['runs stored before the times were kept', undefined],
    ['a run whose copy had no time recorded', null],
    ['a time to the nanosecond', '2026-07-01T09:15:00.123456789+05:30'],
  ])('stays in use: %s', (_what, modified) => {
    const stored = [runWithModified(modified)];
    expect(checkDedupeResults(stored, [])).toEqual({ value: stored });
  });

  // The back end refuses a whole restore over one member it cannot read.
  it.each([
    // What a count of nanoseconds becomes in the page: a number, already rounded.
    ['a count of nanoseconds', 1782897300123456768],
    ['a list', ['2026-07-01T09:15:00+00:00']],
    ['a flag', true],
  ])('is set aside when the time is %s', (_what, modified) => {
    const sound = runWithModified('2026-07-01T09:15:00+00:00');
    const bad = runWithModified(modified);
    expect(checkDedupeResults([sound, bad], [])).toEqual({ value: [sound], rejected: [bad] });
  });
});

// The run as the deletion stored it, with the back end's reason why its own record of the run
// could not be written. Nothing reads that member back, so no value of it may cost the run its
// place in the history, from which alone it can be restored.
describe('a stored run with the reason its record could not be written', () => {
  it.each([
    ['a reason', 'No space left on device (os error 28)'],
    ['none', null],
    ['a value no back end writes', { errno: 28 }],
  ])('stays in use, member and all: %s', (_what, recordError) => {
    const run = {
      ...dedupeRun('2026-03-01T08:00:00.000Z', [fileGroup('a', ['/copy/a.jpg'])]),
      run_id: '0123456789abcdef0123456789abcdef',
      record_error: recordError,
    };
    const stored: unknown = JSON.parse(JSON.stringify([run]));
    expect(checkDedupeResults(stored, [])).toEqual({ value: [run] });
  });
});
