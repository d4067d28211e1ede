// jsdom lays nothing out: every box measures 0 × 0, so a grid that renders only the rows in view
// (row virtualisation) would render none. This gives the grid's scroll box the height of a window
// and its rows a fixed height (ROW_HEIGHT unless given), as the real window would; a row's closed
// detail panel is empty and measures 0, an open one like a row.
import { vi } from 'vitest';

export const VIEW_HEIGHT = 600;
export const ROW_HEIGHT = 50;

function heightOf(element: Element, rowHeight: number): number {
  if (element.classList.contains('MuiTableContainer-root')) return VIEW_HEIGHT;
  if (element.tagName !== 'TR') return 0;
  const closedPanel =
    element.classList.contains('Mui-TableBodyCell-DetailPanel') && !element.textContent;
  return closedPanel ? 0 : rowHeight;
}

export function layOutGrids(rowHeight = ROW_HEIGHT) {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const height = heightOf(this, rowHeight);
    return {
      x: 0,
      y: 0,
      top: 0,
      left: 0,
      width: 1000,
      height,
      right: 1000,
      bottom: height,
      toJSON: () => ({}),
    };
  });
}
