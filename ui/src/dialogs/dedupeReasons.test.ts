import { describe, expect, it } from 'vitest';

import { createTexts } from '../i18n';
import { dedupeReasonKey } from './dedupeReasons';

describe('the reason of a failed deletion', () => {
  it('has a text of its own for every code the back end writes, in both languages', async () => {
    const texts = await Promise.all(['en-US', 'de-DE'].map(createTexts));
    const codes = Array.from({ length: 29 }, (_, code) => code);
    const keys = codes.map(dedupeReasonKey);
    expect(new Set(keys).size).toBe(codes.length);
    expect(keys).not.toContain(dedupeReasonKey(-1));
    for (const language of texts) {
      for (const key of keys) expect(language.exists(key), key).toBe(true);
    }
  });

  it.each([
    [7, 'The file belongs to another user than the original.'],
    [9, 'The file is read-only.'],
    [17, 'The file has other permissions than the original.'],
    [18, 'Another program is using the file.'],
    [20, 'The file is on another drive than the original.'],
    [21, 'The file has other extended attributes than the original.'],
    [22, 'The file lies in a system folder, which a scan never offers.'],
    [23, 'The original lies in a system folder, which a scan never offers.'],
    [
      24,
      'A folder on the path, or the file itself, is now a symbolic link; the file was left as it is.',
    ],
    [26, 'The original belongs to another user; only your own files are replaced.'],
    [27, 'The file is immutable or append-only, so it cannot be replaced.'],
    [29, 'The file could not be replaced.'],
    [-1, 'The file could not be replaced.'],
    [1.5, 'The file could not be replaced.'],
  ])('code %d reads "%s"', async (code, text) => {
    const english = await createTexts('en-US');
    expect(english.t(dedupeReasonKey(code))).toBe(text);
  });
});
