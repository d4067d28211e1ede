// Names that try to pass for others on screen, each with what the page must show for it: a
// right-to-left override, a newline, an escape sequence, invisible and isolating characters. Names
// a person types (a literal backslash, blanks, other scripts, emoji) must show as they are.
import { expect } from 'vitest';

import { visibleName } from '../format/visibleName';

export const HOSTILE_NAMES: readonly (readonly [raw: string, shown: string])[] = [
  ['invoice\u202efdp.exe', 'invoice\\u202efdp.exe'],
  ['two\nlines.exe', 'two\\nlines.exe'],
  ['two lines.exe', 'two lines.exe'],
  ['\x1b[31mred.jpg', '\\x1b[31mred.jpg'],
  ['zero\u200bwidth\u2067.jpg', 'zero\\u200bwidth\\u2067.jpg'],
  ['back\\nslash  two blanks.jpg', 'back\\nslash  two blanks.jpg'],
  ['Übersicht 写真 😀.jpg', 'Übersicht 写真 😀.jpg'],
];

// The escapes shown in `element`, each in its own mark.
export function shownEscapes(element: Element): string[] {
  return Array.from(
    element.querySelectorAll('code.visible-escape'),
    (mark) => mark.textContent ?? '',
  );
}

// Nothing that draws nothing, moves text about or breaks the line reached the page's text.
export function expectNothingHidden(element: Element) {
  const text = element.textContent ?? '';
  expect(visibleName(text)).toBe(text);
}
