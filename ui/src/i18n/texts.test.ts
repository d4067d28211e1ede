import { describe, expect, it } from 'vitest';

import de from './de';
import en from './en';
import { createTexts } from './index';

type Table = { [name: string]: string | Table };

function keysOf(table: Table, prefix = ''): string[] {
  return Object.entries(table).flatMap(([name, value]) =>
    typeof value === 'string' ? [prefix + name] : keysOf(value, `${prefix}${name}.`),
  );
}

function textAt(table: Table, key: string): string {
  const found = key
    .split('.')
    .reduce<string | Table | undefined>(
      (node, name) => (typeof node === 'object' ? node[name] : undefined),
      table,
    );
  if (typeof found !== 'string') throw new Error(`no text at ${key}`);
  return found;
}

describe('page texts', () => {
  it('has the same keys in both languages, and no empty text', () => {
    const english = keysOf(en).sort();
    expect(keysOf(de).sort()).toEqual(english);
    // The 91 texts the page began with, the notices of a waiting close and of an unsaved
    // history, and the restore page's account of files not restored (a count in two plural
    // forms, the button that opens the list, the list's close button); the finished screen's
    // titles of a partly failed and of a wholly failed deletion, its count of copies not replaced
    // (two plural forms) and the button to their list, and that list's title, headers, close
    // button and 32 reasons, and its warning that the back end's record of the run could not be
    // written; less the pieces of the finished screens' headline and account of space, which are
    // whole sentences now; the finished scan's headlines for copies left out and for a scan that
    // could not read everywhere, its counts of both (four and two plural forms) with their
    // buttons, and their two lists (titles, note, headers, close buttons, six reasons of a folder
    // or file not read and the note that only the first are shown); and the drive dialog's note of
    // a read-only drive.
    expect(english).toHaveLength(168);
    for (const key of english) {
      expect(textAt(en, key).length, key).toBeGreaterThan(0);
      expect(textAt(de, key).length, key).toBeGreaterThan(0);
    }
  });

  it.each([
    ['de-DE', de],
    ['de-AT', de],
    ['de-CH', de],
    ['de', de],
    ['fr-FR', en],
    ['en-GB', en],
    ['es-ES', en],
    ['en-US', en],
  ])('gives every key in %s its text from the right table', async (language, table) => {
    const texts = await createTexts(language);
    for (const key of keysOf(en)) {
      if (key === 'dialogs.drives.space-free') continue; // has placeholders, checked below
      if (textAt(table, key).includes(', number}}')) continue; // formatted counts, below
      expect(texts.t(key), key).toBe(textAt(table, key));
    }
  });

  it('fills the free-space placeholders without escaping', async () => {
    const english = await createTexts('en-US');
    const german = await createTexts('de-DE');
    expect(english.t('dialogs.drives.space-free', { free: '93 GB', total: '1.5 TB' })).toBe(
      '93 GB free of 1.5 TB',
    );
    expect(german.t('dialogs.drives.space-free', { free: '93 GB', total: '1.5 TB' })).toBe(
      '93 GB frei von 1.5 TB',
    );
    expect(english.t('dialogs.drives.space-free', { free: '<1>', total: '&' })).toBe(
      '<1> free of &',
    );
  });

  it.each([
    ['en-US', 1, '1 file could not be restored.'],
    ['en-US', 3, '3 files could not be restored.'],
    ['de-DE', 1, '1 Datei konnte nicht wiederhergestellt werden.'],
    ['de-DE', 3, '3 Dateien konnten nicht wiederhergestellt werden.'],
  ])('counts the files not restored in %s: %i', async (language, count, text) => {
    const texts = await createTexts(language);
    expect(texts.t('screens.history.not-restored.summary', { count })).toBe(text);
  });

  it.each([
    ['en-US', 1, '1 copy could not be replaced.'],
    ['en-US', 2, '2 copies could not be replaced.'],
    ['de-DE', 1, '1 Kopie konnte nicht ersetzt werden.'],
    ['de-DE', 2, '2 Kopien konnten nicht ersetzt werden.'],
  ])('counts the copies not replaced in %s: %i', async (language, count, text) => {
    const texts = await createTexts(language);
    expect(texts.t('screens.home.not-replaced.summary', { count })).toBe(text);
  });

  // Counts of what a scan left out or could not read: a drive can hold thousands, written as
  // the language writes numbers.
  it.each([
    ['en-US', 'screens.home.left-out.groups', 1, '1 group left out: its copies'],
    ['en-US', 'screens.home.left-out.groups', 2, '2 groups left out: their copies'],
    ['en-US', 'screens.home.left-out.copies', 1, '1 copy left out: it could'],
    ['en-US', 'screens.home.left-out.copies', 1200, '1,200 copies left out: they could'],
    ['en-US', 'screens.home.not-read.summary', 1, '1 folder or file could not be read,'],
    ['en-US', 'screens.home.not-read.summary', 12345, '12,345 folders or files could not'],
    ['de-DE', 'screens.home.left-out.groups', 1, '1 Gruppe ausgelassen: ihre Kopien'],
    ['de-DE', 'screens.home.left-out.groups', 2, '2 Gruppen ausgelassen: ihre Kopien'],
    ['de-DE', 'screens.home.left-out.copies', 1, '1 Kopie ausgelassen: sie konnte '],
    ['de-DE', 'screens.home.left-out.copies', 1200, '1.200 Kopien ausgelassen: sie konnten '],
    ['de-DE', 'screens.home.not-read.summary', 1, '1 Ordner oder Datei konnte nicht'],
    ['de-DE', 'screens.home.not-read.summary', 12345, '12.345 Ordner oder Dateien konnten'],
  ])('counts in %s: %s of %i', async (language, key, count, start) => {
    const texts = await createTexts(language);
    expect(texts.t(key, { count }).slice(0, start.length)).toBe(start);
  });

  it('names the reason why the history could not be saved, unescaped', async () => {
    const english = await createTexts('en-US');
    const german = await createTexts('de-DE');
    const reason = 'No space left on device <os error 28>';
    expect(english.t('notices.history-not-saved', { reason })).toBe(
      `The history could not be saved: ${reason}. Deletions made now can still be undone after the next start.`,
    );
    expect(german.t('notices.history-not-saved', { reason })).toMatch(
      /^Der Verlauf konnte nicht gespeichert werden: No space left on device <os error 28>\./,
    );
  });

  it('names the reason why the record of a deletion could not be written, unescaped', async () => {
    const reason = 'Input/output error <os error 5> & "sync"';
    const english = await createTexts('en-US');
    const german = await createTexts('de-DE');
    expect(english.t('screens.home.record-not-written', { reason })).toBe(
      `The record of this deletion could not be written: ${reason}. It may not be possible to undo it; keep the files you need elsewhere before you change them.`,
    );
    expect(german.t('screens.home.record-not-written', { reason })).toBe(
      `Der Nachweis dieser Löschung konnte nicht geschrieben werden: ${reason}. Die Löschung lässt sich womöglich nicht rückgängig machen; sichern Sie benötigte Dateien anderswo, bevor Sie sie ändern.`,
    );
  });

  it('says OK in English and Ok in German', async () => {
    const english = await createTexts('en-US');
    const german = await createTexts('de-DE');
    for (const key of ['dialogs.intro.ok', 'dialogs.drives.ok']) {
      expect(english.t(key)).toBe('OK');
      expect(german.t(key)).toBe('Ok');
    }
  });
});
