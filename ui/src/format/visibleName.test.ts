import { describe, expect, it } from 'vitest';

// The cases the back end's log is held to as well: a name reads the same on screen and in the log.
import shared from '../../../tests/shared/visible_text_cases.json';
import { visibleName, visibleNamePieces } from './visibleName';

describe('visibleName', () => {
  it.each([
    // Hidden characters: one escape each.
    ['invoice\u202efdp.exe', 'invoice\\u202efdp.exe'],
    ['two\nlines.exe', 'two\\nlines.exe'],
    ['tab\there', 'tab\\there'],
    ['cr\rhere', 'cr\\rhere'],
    ['\x1b[31mred', '\\x1b[31mred'],
    ['nul\0byte', 'nul\\x00byte'],
    ['del\x7f', 'del\\x7f'],
    ['c1\x85next\x9b', 'c1\\u0085next\\u009b'],
    ['zero\u200bwidth', 'zero\\u200bwidth'],
    ['zwnj\u200cand\u200djoiner', 'zwnj\\u200cand\\u200djoiner'],
    ['marks\u200e\u200f', 'marks\\u200e\\u200f'],
    ['embed\u202a\u202b\u202c\u202d', 'embed\\u202a\\u202b\\u202c\\u202d'],
    ['isolate\u2066\u2067\u2068\u2069', 'isolate\\u2066\\u2067\\u2068\\u2069'],
    ['\ufeffbom', '\\ufeffbom'],
    ['arabic\u061cmark', 'arabic\\u061cmark'],
    ['soft\u00adhyphen', 'soft\\u00adhyphen'],
    ['word\u2060joiner', 'word\\u2060joiner'],
    ['line\u2028para\u2029', 'line\\u2028para\\u2029'],
    ['no\u00a0break', 'no\\u00a0break'],
    ['thin\u2009space', 'thin\\u2009space'],
    ['hangul\u3164filler', 'hangul\\u3164filler'],
    ['grapheme\u034fjoiner', 'grapheme\\u034fjoiner'],
    ['braille\u2800blank', 'braille\\u2800blank'],
    // Tags hide text unless they spell a subdivision flag.
    ['tag\u{e0041}\u{e0042}', 'tag\\U000e0041\\U000e0042'],
    ['lone\ud800surrogate', 'lone\\ud800surrogate'],
    // Shown as they are.
    ['/home/me/Pictures/photo.jpg', '/home/me/Pictures/photo.jpg'],
    ['two  spaces and a back\\nslash', 'two  spaces and a back\\nslash'],
    ['Bücher/Übersicht.pdf', 'Bücher/Übersicht.pdf'],
    ['写真　一覧.png', '写真　一覧.png'],
    ['עברית/مرحبا.txt', 'עברית/مرحبا.txt'],
    ['Привет.doc', 'Привет.doc'],
    ['cafe\u0301.txt', 'cafe\u0301.txt'],
    ['हिन्दी.pdf', 'हिन्दी.pdf'],
    ['😀 party 🎉.mp4', '😀 party 🎉.mp4'],
    // A family and a heart of emoji presentation: the joiner and selector belong to the emoji.
    ['👨\u200d👩\u200d👧.jpg', '👨\u200d👩\u200d👧.jpg'],
    ['❤\ufe0f\u200d🔥.png', '❤\ufe0f\u200d🔥.png'],
    ['👍🏽\u200d👍.png', '👍🏽\u200d👍.png'],
    // The flag of Scotland.
    [
      '\u{1f3f4}\u{e0067}\u{e0062}\u{e0073}\u{e0063}\u{e0074}\u{e007f}.png',
      '\u{1f3f4}\u{e0067}\u{e0062}\u{e0073}\u{e0063}\u{e0074}\u{e007f}.png',
    ],
    // A joiner beside a letter is no emoji.
    ['a\u200d👍', 'a\\u200d👍'],
    ['', ''],
  ])('shows %j as %j', (raw, shown) => {
    expect(visibleName(raw)).toBe(shown);
  });

  it('never shows two different hostile names alike', () => {
    const names = [
      'two\nlines.exe',
      'two lines.exe',
      'two\tlines.exe',
      'two\u00a0lines.exe',
      'two\u2028lines.exe',
      'invoice\u202efdp.exe',
      'invoiceexe.pdf',
      'invoicefdp.exe',
      'invoice\u200bfdp.exe',
      'invoice\u2066fdp.exe',
    ];
    expect(new Set(names.map(visibleName)).size).toBe(names.length);
  });

  it('tells escapes from text of the same letters', () => {
    expect(visibleNamePieces('back\\nslash\nnewline')).toEqual([
      { text: 'back\\nslash', escaped: false },
      { text: '\\n', escaped: true, codePoint: 0x0a },
      { text: 'newline', escaped: false },
    ]);
  });

  it('escapes characters beyond the basic plane with eight digits', () => {
    expect(visibleNamePieces('x\u{e0001}')).toEqual([
      { text: 'x', escaped: false },
      { text: '\\U000e0001', escaped: true, codePoint: 0xe0001 },
    ]);
  });

  describe('shows every shared case as the log does', () => {
    it('has the cases', () => {
      expect(shared.cases.length).toBeGreaterThanOrEqual(30);
    });
    // The page marks its escapes by style, so a backslash of the name stays one (`shown`); the
    // log cannot, and doubles it (`log`).
    it.each(shared.cases.map((c) => [c.what, c.input, c.shown] as const))(
      '%s',
      (_what, input, shown) => {
        expect(visibleName(input)).toBe(shown);
      },
    );
  });
});
