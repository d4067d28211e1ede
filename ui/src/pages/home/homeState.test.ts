import { describe, expect, it } from 'vitest';

import type { DedupeFileGroup, FailedResult } from '../../records/dedupe';
import {
  dedupeOutcome,
  homeReducer,
  initialState,
  scanResult,
  type HomeEvent,
  type HomeState,
} from './homeState';
import { NOTHING_LEFT_OUT } from '../../hooks/standingFailures';
import { NO_GAPS } from '../../records/scanGaps';
import { duplicateGroup } from '../../test/scanFixtures';

const PHOTO = duplicateGroup('/p/photo.jpg', { copies: 2 });
const OTHER_PHOTO = duplicateGroup('/p/other.png');
const SONG = duplicateGroup('/p/song.mp3');
const SCANNED = scanResult([PHOTO, OTHER_PHOTO, SONG]);

const FAILURE: FailedResult = {
  original: PHOTO.path,
  path: PHOTO.files[1] ?? '',
  reason: 18,
  reason_msg: 'in use',
  file_extension: 'jpg',
};
const LINKED_PHOTO: DedupeFileGroup = {
  extension: 'jpg',
  original: PHOTO.path,
  linked: [
    {
      original: PHOTO.path,
      path: PHOTO.files[0] ?? '',
      date: '2026-12-14 20:00:00',
      file_extension: 'jpg',
      file_size: 1_000_000,
    },
  ],
  errors: [FAILURE],
  file_size: 1_000_000,
  space_saved: 1_000_000,
  hash: PHOTO.hash,
};

const STATES: Record<HomeState['name'], HomeState> = {
  initial: initialState,
  scanning: { name: 'scanning' },
  scanFinished: { name: 'scanFinished', scan: SCANNED },
  deduping: { name: 'deduping', scan: SCANNED },
  dedupeFinished: {
    name: 'dedupeFinished',
    dedupe: dedupeOutcome({ run: { space_saved: 0, groups: [] }, failures: [] }),
  },
  error: { name: 'error', error: 'earlier refusal' },
};

const EVENTS: Record<HomeEvent['type'], HomeEvent> = {
  scanStarted: { type: 'scanStarted' },
  scanAnswered: {
    type: 'scanAnswered',
    answer: { groups: [SONG], leftOut: NOTHING_LEFT_OUT, gaps: NO_GAPS },
  },
  groupsKept: { type: 'groupsKept', category: 'images', groups: [OTHER_PHOTO] },
  dedupeStarted: { type: 'dedupeStarted' },
  dedupeAnswered: {
    type: 'dedupeAnswered',
    report: {
      run: { space_saved: 1_000_000, groups: [LINKED_PHOTO], run_id: 'f'.repeat(32) },
      failures: [FAILURE],
    },
  },
  refused: { type: 'refused', error: 'the back end refused' },
  reset: { type: 'reset' },
};

// Every move the page makes: from which state, on which event, to which state.
const MOVES: [HomeState['name'], HomeEvent['type'], HomeState['name']][] = [
  ['initial', 'scanStarted', 'scanning'],
  ['initial', 'reset', 'initial'],
  ['scanning', 'scanAnswered', 'scanFinished'],
  ['scanning', 'refused', 'error'],
  ['scanFinished', 'groupsKept', 'scanFinished'],
  ['scanFinished', 'dedupeStarted', 'deduping'],
  ['scanFinished', 'reset', 'initial'],
  ['deduping', 'dedupeAnswered', 'dedupeFinished'],
  ['deduping', 'refused', 'error'],
  ['dedupeFinished', 'reset', 'initial'],
  ['error', 'reset', 'initial'],
];

describe('the home page state', () => {
  it.each(MOVES)('%s --%s--> %s', (from, event, to) => {
    expect(homeReducer(STATES[from], EVENTS[event]).name).toBe(to);
  });

  // Anything else leaves the state as it is: above all, a scan or a deletion that runs is never
  // left by a reset or a second start, so its answer always finds the page waiting for it.
  const ignored = Object.keys(STATES).flatMap((from) =>
    Object.keys(EVENTS)
      .filter((event) => !MOVES.some(([f, e]) => f === from && e === event))
      .map((event) => [from, event] as [HomeState['name'], HomeEvent['type']]),
  );
  it.each(ignored)('%s ignores %s', (from, event) => {
    expect(homeReducer(STATES[from], EVENTS[event])).toBe(STATES[from]);
  });

  it('covers every pair of state and event', () => {
    expect(MOVES.length + ignored.length).toBe(
      Object.keys(STATES).length * Object.keys(EVENTS).length,
    );
  });

  it('sorts a scan answer by kind and keeps every group for the headline', () => {
    const leftOut = { copies: [{ original: '/p/x.jpg', path: '/p/x copy.jpg' }], wholeGroups: 1 };
    const gaps = { count: 1, entries: [{ path: '/p/closed', kind: 'folder', message: 'denied' }] };
    const state = homeReducer(STATES.scanning, {
      type: 'scanAnswered',
      answer: { groups: [PHOTO, SONG, OTHER_PHOTO], leftOut, gaps },
    });
    expect(state).toMatchObject({
      name: 'scanFinished',
      scan: {
        images: [PHOTO, OTHER_PHOTO],
        audio: [SONG],
        all: [PHOTO, SONG, OTHER_PHOTO],
        leftOut,
        gaps,
      },
    });
  });

  it('replaces only the kind the user spared groups of, and still counts the whole scan', () => {
    const state = homeReducer(STATES.scanFinished, EVENTS.groupsKept);
    expect(state).toEqual({
      name: 'scanFinished',
      scan: { ...SCANNED, images: [OTHER_PHOTO] },
    });
  });

  it('carries the scan, as the user left it, into the deletion', () => {
    const spared = homeReducer(STATES.scanFinished, EVENTS.groupsKept);
    const state = homeReducer(spared, EVENTS.dedupeStarted);
    expect(state).toEqual({ name: 'deduping', scan: { ...SCANNED, images: [OTHER_PHOTO] } });
  });

  it('sums what a deletion linked and keeps every copy it could not replace', () => {
    const state = homeReducer(STATES.deduping, EVENTS.dedupeAnswered);
    expect(state).toMatchObject({
      name: 'dedupeFinished',
      dedupe: {
        images: [LINKED_PHOTO],
        audio: [],
        spaceSaved: 1_000_000,
        failures: [FAILURE],
        linked: 1,
      },
    });
  });

  it('keeps the refusal it shows', () => {
    expect(homeReducer(STATES.deduping, EVENTS.refused)).toEqual({
      name: 'error',
      error: 'the back end refused',
    });
  });
});
