// A file name or path as the page shows it: every character that would draw nothing, move other
// text about, or break the line is replaced by an escape, so two different names never look the
// same and none reads as another (a right-to-left override can make `invoice<RLO>fdp.exe` read
// as `invoiceexe.pdf`; a newline makes `two\nlines` look like `two lines`). Everything else stays
// as it is: letters of any script, emoji, combining marks, backslashes. The page shows each escape
// in a style of its own (components/VisibleText), so a literal backslash and `n` in a name still
// look different from an escaped newline. Only what is shown changes: sorting, row ids and any
// copy of the name keep the raw text.

export interface NamePiece {
  text: string;
  // The piece is the escape of one hidden character, `codePoint`.
  escaped: boolean;
  codePoint?: number;
}

const ZERO_WIDTH_JOINER = 0x200d;
const VARIATION_SELECTOR_16 = 0xfe0f;
const BLACK_FLAG = 0x1f3f4;
const CANCEL_TAG = 0xe007f;

const PRINTABLE_ASCII = /^[\x20-\x7e]*$/;
const FORMAT = /^\p{Cf}$/u;
const LONE_SURROGATE = /^\p{Cs}$/u;
const IGNORABLE = /^\p{Default_Ignorable_Code_Point}$/u;
const VARIATION_SELECTOR = /^[\uFE00-\uFE0F\u{E0100}-\u{E01EF}]$/u;
const PICTOGRAPH = /^\p{Extended_Pictographic}$/u;
const EMOJI_MODIFIER = /^\p{Emoji_Modifier}$/u;

const NAMED: Readonly<Record<number, string>> = { 0x09: '\\t', 0x0a: '\\n', 0x0d: '\\r' };

// Blank characters that look like an ordinary space or like nothing. The space itself and the
// ideographic space, as wide as a letter of the scripts that use it, are shown as they are.
function isLookalikeBlank(codePoint: number): boolean {
  return (
    codePoint === 0x00a0 ||
    codePoint === 0x1680 ||
    (codePoint >= 0x2000 && codePoint <= 0x200a) ||
    codePoint === 0x202f ||
    codePoint === 0x205f ||
    // Braille pattern blank: a letter that draws nothing.
    codePoint === 0x2800
  );
}

function isControl(codePoint: number): boolean {
  return codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0);
}

function isPictograph(character: string | undefined): boolean {
  return character !== undefined && PICTOGRAPH.test(character);
}

// A zero width joiner that ties two pictographs into one emoji (a family, a rainbow flag) is part
// of the emoji; anywhere else it only hides.
function joinsEmoji(characters: readonly string[], index: number): boolean {
  const before = characters[index - 1];
  const after = characters[index + 1];
  if (before === undefined || !isPictograph(after)) return false;
  const previous = before.codePointAt(0) ?? 0;
  return isPictograph(before) || previous === VARIATION_SELECTOR_16 || EMOJI_MODIFIER.test(before);
}

// The indexes of tag characters that spell a subdivision flag (the black flag, tags, the cancel
// tag: the flag of Scotland); tags anywhere else carry hidden text.
function flagTags(characters: readonly string[]): Set<number> {
  const kept = new Set<number>();
  characters.forEach((character, start) => {
    if (character.codePointAt(0) !== BLACK_FLAG) return;
    let end = start + 1;
    for (;;) {
      const codePoint = characters[end]?.codePointAt(0) ?? 0;
      if (codePoint < 0xe0020 || codePoint > 0xe007e) break;
      end += 1;
    }
    if (end > start + 1 && characters[end]?.codePointAt(0) === CANCEL_TAG) {
      for (let index = start + 1; index <= end; index += 1) kept.add(index);
    }
  });
  return kept;
}

function isHidden(characters: readonly string[], index: number, tags: Set<number>): boolean {
  const character = characters[index] ?? '';
  const codePoint = character.codePointAt(0) ?? 0;
  if (isControl(codePoint) || isLookalikeBlank(codePoint)) return true;
  // Line and paragraph separators break the line like a newline.
  if (codePoint === 0x2028 || codePoint === 0x2029) return true;
  if (LONE_SURROGATE.test(character)) return true;
  if (codePoint === ZERO_WIDTH_JOINER) return !joinsEmoji(characters, index);
  if (tags.has(index)) return false;
  if (FORMAT.test(character)) return true;
  // Variation selectors choose the look of the character before them, like combining marks.
  return IGNORABLE.test(character) && !VARIATION_SELECTOR.test(character);
}

function hex(codePoint: number, digits: number): string {
  return codePoint.toString(16).padStart(digits, '0');
}

// The escape of one hidden character, written as the back end's log writes it (a name reads the
// same on screen and in the log): two hex digits for ASCII controls only, since the log keeps
// those for bytes; four for the rest of the Basic Multilingual Plane; eight above it.
function escapeOf(codePoint: number): string {
  const named = NAMED[codePoint];
  if (named !== undefined) return named;
  if (codePoint < 0x80) return `\\x${hex(codePoint, 2)}`;
  if (codePoint < 0x10000) return `\\u${hex(codePoint, 4)}`;
  return `\\U${hex(codePoint, 8)}`;
}

// The name in pieces: runs of text shown as they are, and one escape per hidden character.
export function visibleNamePieces(raw: string): NamePiece[] {
  // Most names are printable ASCII throughout: nothing to look at one by one.
  if (PRINTABLE_ASCII.test(raw)) return raw === '' ? [] : [{ text: raw, escaped: false }];
  // By code point: a lone surrogate stays one element of its own.
  const characters = Array.from(raw);
  const tags = flagTags(characters);
  const pieces: NamePiece[] = [];
  let plain = '';
  characters.forEach((character, index) => {
    if (!isHidden(characters, index, tags)) {
      plain += character;
      return;
    }
    if (plain !== '') pieces.push({ text: plain, escaped: false });
    plain = '';
    const codePoint = character.codePointAt(0) ?? 0;
    pieces.push({ text: escapeOf(codePoint), escaped: true, codePoint });
  });
  if (plain !== '') pieces.push({ text: plain, escaped: false });
  return pieces;
}

// The name as one line of plain text, for places that cannot style the escapes (a tooltip).
export function visibleName(raw: string): string {
  return visibleNamePieces(raw)
    .map((piece) => piece.text)
    .join('');
}
