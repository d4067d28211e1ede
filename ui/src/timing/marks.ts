// Named moments of the page's work, kept as the browser's performance marks so that a benchmark
// driving the real window can read how long each step took: when a command was sent, when its
// answer came, and when the result reached the screen. A mark keeps only its latest moment.
import { useEffect } from 'react';

export const Mark = {
  firstFrame: 'twinsift:first-frame',
  scanSent: 'twinsift:scan-sent',
  scanAnswered: 'twinsift:scan-answered',
  scanShown: 'twinsift:scan-shown',
  dedupeSent: 'twinsift:dedupe-sent',
  dedupeAnswered: 'twinsift:dedupe-answered',
  dedupeShown: 'twinsift:dedupe-shown',
  restoreSent: 'twinsift:restore-sent',
  restoreAnswered: 'twinsift:restore-answered',
  restoreShown: 'twinsift:restore-shown',
  detailsOpening: 'twinsift:details-opening',
  detailsRendered: 'twinsift:details-rendered',
  detailsShown: 'twinsift:details-shown',
} as const;

export type MarkName = (typeof Mark)[keyof typeof Mark];

export function markNow(name: MarkName): void {
  performance.clearMarks(name);
  performance.mark(name);
}

// Marks once what was rendered has been painted: the first animation frame runs before that
// paint, the second after it. `then` runs right after the mark.
export function markPainted(name: MarkName, then?: () => void): void {
  requestAnimationFrame(() => {
    requestAnimationFrame(() => {
      markNow(name);
      then?.();
    });
  });
}

// Marks `name` after the first paint in which `reached` holds, each time it turns true.
export function usePaintedMark(name: MarkName, reached: boolean): void {
  useEffect(() => {
    if (reached) markPainted(name);
  }, [name, reached]);
}

// How long the store took to write `key` (set and save), as the measure "twinsift:stored <key>".
export function measureStored(key: string, started: number): void {
  const name = `twinsift:stored ${key}`;
  performance.clearMeasures(name);
  performance.measure(name, { start: started, end: performance.now() });
}
