import { describe, expect, it } from 'vitest';

import type { LeftOutCopy } from '../../hooks/standingFailures';
import { leftOutSummary } from './leftOutSummary';

const copy = (original: string, path: string): LeftOutCopy => ({ original, path });

describe('the count of copies a scan left out', () => {
  // The copies left out and the groups that went whole; the text then used, and its count.
  it.each<[string, LeftOutCopy[], number, string, number]>([
    ['one group of one copy', [copy('/a', '/a1')], 1, 'groups', 1],
    ['one group of two copies', [copy('/a', '/a1'), copy('/a', '/a2')], 1, 'groups', 1],
    ['two whole groups', [copy('/a', '/a1'), copy('/b', '/b1'), copy('/b', '/b2')], 2, 'groups', 2],
    // The groups still shown are on the screen: "groups left out" would say they are not.
    ['a copy of a group still shown', [copy('/a', '/a1')], 0, 'copies', 1],
    ['a whole group and a copy of another', [copy('/a', '/a1'), copy('/b', '/b1')], 1, 'copies', 2],
  ])('%s', (_case, copies, wholeGroups, form, count) => {
    expect(leftOutSummary({ copies, wholeGroups })).toEqual({
      key: `screens.home.left-out.${form}`,
      count,
    });
  });
});
