// How the finished scan counts the copies it left out: in groups when every group that lost a
// copy went whole (the user misses those groups), else in copies, which also counts those of
// groups still shown.
import type { LeftOut } from '../../hooks/standingFailures';

export function leftOutSummary(leftOut: LeftOut): { key: string; count: number } {
  const groupsTouched = new Set(leftOut.copies.map((copy) => copy.original)).size;
  if (groupsTouched > 0 && groupsTouched === leftOut.wholeGroups) {
    return { key: 'screens.home.left-out.groups', count: leftOut.wholeGroups };
  }
  return { key: 'screens.home.left-out.copies', count: leftOut.copies.length };
}
