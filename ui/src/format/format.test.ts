import { describe, expect, it } from 'vitest';

import { formatSize } from './formatSize';
import { sum } from './sum';

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [1, '1 B'],
    [999, '999 B'],
    [1000, '1 kB'],
    [1500, '1.5 kB'],
    [1_536_000, '1.54 MB'],
    // Half up on the count as written, not on its binary fraction (1.00499… in floating point).
    [1_005_000, '1.01 MB'],
    [1_004_999, '1 MB'],
    // Rounding to 1000 of a unit moves to the next unit.
    [999_994, '999.99 kB'],
    [999_995, '1 MB'],
    [999_999, '1 MB'],
    [999_999_999, '1 GB'],
    [1_000_000_000, '1 GB'],
    [500_107_862_016, '500.11 GB'],
    [1e15, '1 PB'],
    [1e24, '1 YB'],
    // Past the largest unit the number grows instead.
    [2.5e27, '2500 YB'],
  ])('writes %d bytes as %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('sum', () => {
  it('adds what the function gives for each element', () => {
    expect(sum([{ n: 2 }, { n: 3 }, { n: 5 }], (e) => e.n)).toBe(10);
  });

  it.each([[[]], [undefined], [null]])('is 0 for %j', (list) => {
    expect(sum(list as { n: number }[] | undefined, (e) => e.n)).toBe(0);
  });
});
