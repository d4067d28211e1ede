import { describe, expect, it } from 'vitest';

import { createTexts } from '../i18n';
import { dedupeReasonKey } from './dedupeReasons';

describe('the reason of a failed deletion', () => {
  it('has a text of its own for every code the back end writes, in both languages', async () => {
    const texts = await Promise.all(['en-US', 'de-DE'].map(createTexts));
    const codes = Array.from({ length: 31 }, (_, code) => code);
    const keys = codes.map(dedupeReasonKey);
    expect(new Set(keys).size).toBe(codes.length);
    expect(keys).not.toContain(dedupeReasonKey(-1));
    for (const language of texts) {
      for (const key of keys) expect(language.exists(key), key).toBe(true);
    }
  });

  it.each([
    ['en-US', 7, 'The file belongs to another user than the original.'],
    ['en-US', 9, 'The file is read-only.'],
    ['en-US', 17, 'The file has other permissions than the original.'],
    ['en-US', 18, 'Another program is using the file.'],
    ['en-US', 20, 'The file is on another drive than the original.'],
    ['en-US', 21, 'The file has other extended attributes than the original.'],
    ['en-US', 22, 'The file lies in a system folder, which a scan never offers.'],
    ['en-US', 23, 'The original lies in a system folder, which a scan never offers.'],
    [
      'en-US',
      24,
      'A folder on the path, or the file itself, is now a symbolic link; the file was left as it is.',
    ],
    ['en-US', 26, 'The original belongs to another user; only your own files are replaced.'],
    ['en-US', 27, 'The file is immutable or append-only, so it cannot be replaced.'],
    [
      'en-US',
      29,
      'Linked, but the drive did not confirm the change; it is checked again when the drive answers.',
    ],
    [
      'de-DE',
      29,
      'Verknüpft, doch das Laufwerk hat die Änderung nicht bestätigt; sie wird erneut geprüft, sobald das Laufwerk antwortet.',
    ],
    [
      'en-US',
      30,
      'The file is waiting under its backup name from a deletion or restore that was cut short; it was left as it is.',
    ],
    [
      'de-DE',
      30,
      'Die Datei wartet unter ihrem Sicherungsnamen aus einer abgebrochenen Löschung oder Wiederherstellung; sie wurde unverändert gelassen.',
    ],
    ['en-US', 31, 'The file could not be replaced.'],
    ['de-DE', 31, 'Die Datei ließ sich nicht ersetzen.'],
    ['en-US', -1, 'The file could not be replaced.'],
    ['en-US', 1.5, 'The file could not be replaced.'],
  ])('in %s, code %d reads "%s"', async (language, code, text) => {
    const texts = await createTexts(language);
    expect(texts.t(dedupeReasonKey(code))).toBe(text);
  });
});
