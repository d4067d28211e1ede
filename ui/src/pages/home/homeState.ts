// What the home page is doing, as one state machine: the states the page shows, the events that
// move it, and what each state holds. A scan or a deletion is never cancelled, so while one runs
// only its own answer (or refusal) moves the page on; an event that does not fit the state is
// ignored and the state stays as it is.
//
//   initial --scanStarted--> scanning --scanAnswered--> scanFinished --dedupeStarted--> deduping
//   deduping --dedupeAnswered--> dedupeFinished
//   scanning, deduping --refused--> error
//   scanFinished --groupsKept--> scanFinished (the user spared some of a kind's groups)
//   initial, scanFinished, dedupeFinished, error --reset--> initial
import { sum } from '../../format/sum';
import type { DedupeReport } from '../../hooks/useDedupe';
import type { ScanAnswer } from '../../hooks/useScan';
import { NOTHING_LEFT_OUT, type LeftOut } from '../../hooks/standingFailures';
import type { DedupeFileGroup, FailedResult } from '../../records/dedupe';
import type { DuplicateGroup } from '../../records/duplicateGroup';
import { NO_GAPS, type ScanGaps } from '../../records/scanGaps';
import { categorise, type Categories } from './categorise';
import type { Category } from './tiles';

// A scan's groups by kind, as the user leaves them, every group it offers, the copies it found
// and left out (their deletion failed before and would fail again), and what it could not read.
export interface ScanResult extends Categories<DuplicateGroup> {
  all: DuplicateGroup[];
  leftOut: LeftOut;
  gaps: ScanGaps;
}

// A deletion's groups that got links, by kind, with what it freed, every copy it could not
// replace (those are not in the kinds, which hold only groups that got links) and why the back
// end's record of the run could not be written, when it could not.
export interface DedupeOutcome extends Categories<DedupeFileGroup> {
  spaceSaved: number;
  failures: FailedResult[];
  linked: number;
  recordError?: string;
}

export type HomeState =
  | { name: 'initial' }
  | { name: 'scanning' }
  | { name: 'scanFinished'; scan: ScanResult }
  | { name: 'deduping'; scan: ScanResult }
  | { name: 'dedupeFinished'; dedupe: DedupeOutcome }
  | { name: 'error'; error: unknown };

export type HomeEvent =
  | { type: 'scanStarted' }
  | { type: 'scanAnswered'; answer: ScanAnswer }
  | { type: 'groupsKept'; category: Category; groups: DuplicateGroup[] }
  | { type: 'dedupeStarted' }
  | { type: 'dedupeAnswered'; report: DedupeReport }
  | { type: 'refused'; error: unknown }
  | { type: 'reset' };

export const initialState: HomeState = { name: 'initial' };

export function scanResult(
  groups: DuplicateGroup[],
  leftOut: LeftOut = NOTHING_LEFT_OUT,
  gaps: ScanGaps = NO_GAPS,
): ScanResult {
  return { ...categorise(groups), all: groups, leftOut, gaps };
}

export function dedupeOutcome({ run, failures, recordError }: DedupeReport): DedupeOutcome {
  return {
    ...categorise(run.groups),
    spaceSaved: run.space_saved,
    failures,
    linked: sum(run.groups, (group) => group.linked.length),
    recordError,
  };
}

export function homeReducer(state: HomeState, event: HomeEvent): HomeState {
  switch (event.type) {
    case 'scanStarted':
      return state.name === 'initial' ? { name: 'scanning' } : state;
    case 'scanAnswered':
      return state.name === 'scanning'
        ? {
            name: 'scanFinished',
            scan: scanResult(event.answer.groups, event.answer.leftOut, event.answer.gaps),
          }
        : state;
    case 'groupsKept':
      return state.name === 'scanFinished'
        ? { name: 'scanFinished', scan: { ...state.scan, [event.category]: event.groups } }
        : state;
    case 'dedupeStarted':
      return state.name === 'scanFinished' ? { name: 'deduping', scan: state.scan } : state;
    case 'dedupeAnswered':
      return state.name === 'deduping'
        ? { name: 'dedupeFinished', dedupe: dedupeOutcome(event.report) }
        : state;
    case 'refused':
      return state.name === 'scanning' || state.name === 'deduping'
        ? { name: 'error', error: event.error }
        : state;
    case 'reset':
      return state.name === 'scanning' || state.name === 'deduping' ? state : initialState;
  }
}
