import type { DialogProps } from '@mui/material/Dialog';
import { ThemeProvider } from '@mui/material/styles';
import { act, fireEvent, getDefaultNormalizer, screen, within } from '@testing-library/react';
import i18next from 'i18next';
import { StrictMode } from 'react';
import { beforeAll, describe, expect, it, vi } from 'vitest';

import { registerTexts } from '../i18n';
import { ACCESS_READABLE, ACCESS_READ_WRITE, type DriveRecord } from '../records/drive';
import { installFakeBridge } from '../test/fakeBridge';
import { renderSettled } from '../test/renderSettled';
import { expectNothingHidden, shownEscapes } from '../test/hostileNames';
import { getTheme } from '../theme/getTheme';
import SelectDrivesDialog from './SelectDrivesDialog';

const GIB = 1024 ** 3;

function drive(
  Name: string,
  VolumeName: string | null,
  FreeSpace: number,
  Size: number,
): DriveRecord {
  return {
    Name,
    DriveType: 3,
    FreeSpace,
    Size,
    VolumeName,
    FileSystem: 'ext4',
    Access: ACCESS_READ_WRITE,
  };
}

const ROOT = drive('/', 'System', 100_000_000_000, 500_107_862_016);
const HOME = drive('/home', 'Data', 300 * GIB, 900 * GIB);
const USB = drive('/media/usb', 'STICK', 2 * GIB, 16 * GIB);
// Copies stored at earlier confirmations, when the drives had more room or another label.
const ROOT_STORED = { ...ROOT, FreeSpace: 120_000_000_000 };
const HOME_STORED = { ...HOME, FreeSpace: 400 * GIB };
const HOME_STORED_EARLIER = { ...HOME, FreeSpace: 500 * GIB, VolumeName: 'Daten' };
// A copy stored before drives told their access.
function beforeAccess(record: DriveRecord): DriveRecord {
  const copy = { ...record };
  delete copy.Access;
  return copy;
}
const ROOT_STORED_BEFORE_ACCESS = beforeAccess(ROOT_STORED);
const HOME_STORED_BEFORE_ACCESS = beforeAccess(HOME_STORED);
// Mounted read-only: listed, but not to be chosen.
const BACKUP = { ...drive('/mnt/backup', 'Backup', GIB, 2 * GIB), Access: ACCESS_READABLE };
const HOME_READ_ONLY = { ...HOME, Access: ACCESS_READABLE };

const PERMISSION_DENIED = 'Could not query Win32_LogicalDisk: Permission denied';
const IO_ERROR = 'Could not query Win32_LogicalDisk: Input/output error';

// One answer per list_drives request, in order; a text is a refusal with that text.
type Answer = DriveRecord[] | string;

interface Opening {
  answers: Answer[];
  preselected?: DriveRecord[];
  language?: string;
  open?: boolean;
}

// The dialog under strict mode, so effects run twice as they do in development.
async function showDialog({ answers, preselected = [], language = 'en-US', open = true }: Opening) {
  const pending = [...answers];
  const logged: unknown[] = [];
  const bridge = installFakeBridge({
    list_drives: () => {
      const answer = pending.shift();
      if (answer === undefined) throw 'the test has no answer for this request';
      if (typeof answer === 'string') throw answer;
      return answer;
    },
    'plugin:log|log': (args) => {
      logged.push(args);
      return null;
    },
  });
  await i18next.changeLanguage(language);
  const onConfirm = vi.fn<(selection: DriveRecord[]) => void>();
  const onCancel = vi.fn<() => void>();
  const onClose = vi.fn<NonNullable<DialogProps['onClose']>>();
  const dialog = (isOpen: boolean) => (
    <StrictMode>
      <ThemeProvider theme={getTheme(language)}>
        <SelectDrivesDialog
          open={isOpen}
          preselected={preselected}
          onConfirm={onConfirm}
          onCancel={onCancel}
          onClose={onClose}
        />
      </ThemeProvider>
    </StrictMode>
  );
  const view = await renderSettled(dialog(open));
  return {
    logged,
    onConfirm,
    onCancel,
    onClose,
    listings: () => bridge.invoke.mock.calls.filter(([name]) => name === 'list_drives'),
    open: () => {
      view.rerender(dialog(true));
    },
  };
}

// Waits, inside act(), until `check` passes, so that whatever the dialog did on the way (such as
// emptying its list) is rendered before the test looks.
async function settleUntil(check: () => void) {
  await act(async () => {
    await vi.waitFor(check);
  });
}

function box(label: string) {
  return screen.getByRole('checkbox', { name: label });
}

function rowOf(label: string): HTMLElement {
  const row = box(label).closest('li');
  if (!row) throw new Error(`the box of ${label} is not in a row`);
  return row;
}

function click(name: string) {
  fireEvent.click(screen.getByRole('button', { name }));
}

describe('the drive dialog', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  it('lists the drives once per opening, and not while closed', async () => {
    const dialog = await showDialog({ answers: [[ROOT]], open: false });
    expect(dialog.listings()).toEqual([]);
    await act(async () => {
      dialog.open();
      await Promise.resolve();
    });
    await screen.findByRole('checkbox', { name: 'System (/)' });
    expect(dialog.listings()).toEqual([['list_drives', undefined]]);
  });

  it('shows each listed drive in order with its label, name and free space, ticked by name', async () => {
    await showDialog({ answers: [[ROOT, HOME]], preselected: [HOME_STORED] });
    await screen.findByRole('checkbox', { name: 'System (/)' });
    expect(screen.getAllByRole('checkbox').map((each) => each.closest('li')?.textContent)).toEqual([
      'System (/)100 GB free of 500.11 GB',
      'Data (/home)322.12 GB free of 966.37 GB',
    ]);
    expect(within(rowOf('System (/)')).getByRole('progressbar')).toHaveAttribute(
      'aria-valuenow',
      '20',
    );
    expect(within(rowOf('Data (/home)')).getByRole('progressbar')).toHaveAttribute(
      'aria-valuenow',
      '33',
    );
    expect(box('System (/)')).not.toBeChecked();
    expect(box('Data (/home)')).toBeChecked();
  });

  it.each([
    ['ticks in the order ticked', [], ['System (/)', 'Data (/home)'], [ROOT, HOME]],
    [
      'puts a drive ticked again after the others',
      [],
      ['System (/)', 'Data (/home)', 'System (/)', 'System (/)'],
      [HOME, ROOT],
    ],
    [
      'unticks every stored copy of a drive',
      [HOME_STORED, ROOT_STORED, HOME_STORED_EARLIER],
      ['Data (/home)'],
      [ROOT_STORED],
    ],
    [
      'ticks the listed record, not a stored copy',
      [HOME_STORED, ROOT_STORED, HOME_STORED_EARLIER],
      ['Data (/home)', 'Data (/home)'],
      [ROOT_STORED, HOME],
    ],
    ['keeps a stored drive that is no longer listed', [USB], [], [USB]],
    ['ticks after a stored drive no longer listed', [USB], ['System (/)'], [USB, ROOT]],
  ])('%s', async (_case, preselected, ticks, confirmed) => {
    const dialog = await showDialog({ answers: [[ROOT, HOME]], preselected });
    await screen.findByRole('checkbox', { name: 'System (/)' });
    expect(screen.queryByRole('checkbox', { name: 'STICK (/media/usb)' })).not.toBeInTheDocument();
    for (const label of ticks) fireEvent.click(box(label));
    click('OK');
    expect(dialog.onConfirm).toHaveBeenCalledExactlyOnceWith(confirmed);
  });

  it.each([
    ['its box', () => box('Data (/home)')],
    ['its label', () => screen.getByText('Data (/home)')],
    ['its free space', () => screen.getByText('322.12 GB free of 966.37 GB')],
  ])('toggles a drive once by a click on %s', async (_part, target) => {
    await showDialog({ answers: [[ROOT, HOME]] });
    await screen.findByRole('checkbox', { name: 'Data (/home)' });
    fireEvent.click(target());
    expect(box('Data (/home)')).toBeChecked();
    fireEvent.click(target());
    expect(box('Data (/home)')).not.toBeChecked();
  });

  it('shows hidden characters of a label and a mount point as escapes', async () => {
    await showDialog({ answers: [[drive('/media/usb\nkey', 'gnp.\u202eexe', GIB, 2 * GIB)]] });
    const label = 'gnp.\\u202eexe (/media/usb\\nkey)';
    await screen.findByRole('checkbox', { name: label });
    expect(shownEscapes(rowOf(label))).toEqual(['\\u202e', '\\n']);
    expectNothingHidden(screen.getByRole('dialog'));
  });

  it('refresh empties the selection, stored drives included, and lists the drives again', async () => {
    const dialog = await showDialog({
      answers: [
        [ROOT, HOME],
        [ROOT, HOME, USB],
      ],
      preselected: [USB, ROOT_STORED],
    });
    await screen.findByRole('checkbox', { name: 'System (/)' });
    expect(box('System (/)')).toBeChecked();
    click('Refresh drives');
    expect(screen.getByRole('button', { name: 'OK' })).toBeDisabled();
    await screen.findByRole('checkbox', { name: 'STICK (/media/usb)' });
    expect(dialog.listings()).toHaveLength(2);
    expect(screen.getAllByRole('checkbox').filter((each) => each.matches(':checked'))).toEqual([]);
    fireEvent.click(box('Data (/home)'));
    click('OK');
    expect(dialog.onConfirm).toHaveBeenCalledExactlyOnceWith([HOME]);
  });

  it.each([
    ['empty', ''],
    ['missing', null],
  ])('shows a drive whose label is %s by its mount point alone', async (_case, label) => {
    await showDialog({ answers: [[{ ...HOME, VolumeName: label }]] });
    await screen.findByRole('checkbox', { name: '/home' });
    const exactly = {
      normalizer: getDefaultNormalizer({ trim: false, collapseWhitespace: false }),
    };
    expect(screen.getByText('/home', exactly)).toBeInTheDocument();
    expect(rowOf('/home').textContent).toBe('/home322.12 GB free of 966.37 GB');
  });

  it('says so when no drive is listed', async () => {
    await showDialog({ answers: [[ROOT], []] });
    await screen.findByRole('checkbox', { name: 'System (/)' });
    click('Refresh drives');
    expect(await screen.findByText('No drives detected')).toBeInTheDocument();
    expect(screen.queryByRole('checkbox')).not.toBeInTheDocument();
  });

  it('logs a refused listing and keeps the drives it showed', async () => {
    const dialog = await showDialog({ answers: [PERMISSION_DENIED, [ROOT], IO_ERROR] });
    // The bridge logs every refused command by name; the dialog logs the refusal itself.
    await settleUntil(() => {
      expect(dialog.logged).toEqual([
        { level: 5, message: `Command "list_drives" failed: ${PERMISSION_DENIED}` },
        { level: 5, message: `"${PERMISSION_DENIED}"` },
      ]);
    });
    expect(screen.getByText('No drives detected')).toBeInTheDocument();

    click('Refresh drives');
    await screen.findByRole('checkbox', { name: 'System (/)' });
    click('Refresh drives');
    await settleUntil(() => {
      expect(dialog.logged).toHaveLength(4);
    });
    expect(dialog.logged[3]).toEqual({ level: 5, message: `"${IO_ERROR}"` });
    expect(box('System (/)')).toBeInTheDocument();
    expect(screen.queryByText('No drives detected')).not.toBeInTheDocument();
    expect(dialog.listings()).toHaveLength(3);
  });

  it('focuses Cancel on opening and keeps OK disabled until a drive is ticked', async () => {
    const dialog = await showDialog({ answers: [[ROOT]] });
    await screen.findByRole('checkbox', { name: 'System (/)' });
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveFocus();
    const ok = screen.getByRole('button', { name: 'OK' });
    expect(ok).toBeDisabled();
    fireEvent.click(box('System (/)'));
    expect(ok).toBeEnabled();
    fireEvent.click(box('System (/)'));
    expect(ok).toBeDisabled();
    click('OK');
    expect(dialog.onConfirm).not.toHaveBeenCalled();
  });

  it.each([
    [
      'its button',
      () => {
        click('Cancel');
      },
      [],
    ],
    [
      'Escape',
      () => {
        fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
      },
      [[expect.anything(), 'escapeKeyDown']],
    ],
  ])('cancels by %s', async (_way, cancel, hostCloses) => {
    const dialog = await showDialog({ answers: [[ROOT]], preselected: [ROOT] });
    await screen.findByRole('checkbox', { name: 'System (/)' });
    cancel();
    expect(dialog.onCancel).toHaveBeenCalledExactlyOnceWith();
    expect(dialog.onClose.mock.calls).toEqual(hostCloses);
    expect(dialog.onConfirm).not.toHaveBeenCalled();
  });

  it.each([
    [
      'en-US',
      'Which drives would you like to scan?',
      '100 GB free of 500.11 GB',
      'Refresh drives',
      'Read-only',
    ],
    [
      'de-DE',
      'Welche Laufwerke sollen durchsucht werden?',
      '100 GB frei von 500.11 GB',
      'Laufwerke aktualisieren',
      'Schreibgeschützt',
    ],
  ])('speaks %s', async (language, title, free, refresh, readOnly) => {
    await showDialog({ answers: [[ROOT, BACKUP]], language });
    expect(screen.getByRole('dialog', { name: title })).toBeInTheDocument();
    expect(await screen.findByText(free)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: refresh })).toBeInTheDocument();
    expect(box('Backup (/mnt/backup)')).toHaveAccessibleDescription(readOnly);
  });

  describe('with a read-only drive', () => {
    it('lists it with the reason, its box disabled and its row out of reach', async () => {
      await showDialog({ answers: [[ROOT, BACKUP]] });
      await screen.findByRole('checkbox', { name: 'Backup (/mnt/backup)' });
      expect(rowOf('Backup (/mnt/backup)').textContent).toBe(
        'Backup (/mnt/backup)Read-only1.07 GB free of 2.15 GB',
      );
      expect(box('Backup (/mnt/backup)')).toBeDisabled();
      expect(box('Backup (/mnt/backup)')).toHaveAccessibleDescription('Read-only');
      expect(box('System (/)')).toBeEnabled();
      expect(box('System (/)')).not.toHaveAccessibleDescription();
      // The row's control is disabled and not in the tab order.
      const control = within(rowOf('Backup (/mnt/backup)')).getByRole('button');
      expect(control).toHaveAttribute('aria-disabled', 'true');
      expect(control).toHaveAttribute('tabindex', '-1');
    });

    it.each([
      ['its box', () => box('Backup (/mnt/backup)')],
      ['its label', () => screen.getByText('Backup (/mnt/backup)')],
      ['its note', () => screen.getByText('Read-only')],
      ['its free space', () => screen.getByText('1.07 GB free of 2.15 GB')],
    ])('is not ticked by a click on %s', async (_part, target) => {
      await showDialog({ answers: [[ROOT, BACKUP]] });
      await screen.findByRole('checkbox', { name: 'Backup (/mnt/backup)' });
      fireEvent.click(target());
      fireEvent.click(target());
      fireEvent.click(target());
      expect(box('Backup (/mnt/backup)')).not.toBeChecked();
      expect(screen.getByRole('button', { name: 'OK' })).toBeDisabled();
    });

    it.each([' ', 'Enter'])('is not ticked by the key %j on its row', async (key) => {
      await showDialog({ answers: [[ROOT, BACKUP]] });
      await screen.findByRole('checkbox', { name: 'Backup (/mnt/backup)' });
      const control = within(rowOf('Backup (/mnt/backup)')).getByRole('button');
      for (const type of ['keyDown', 'keyUp'] as const) fireEvent[type](control, { key });
      expect(box('Backup (/mnt/backup)')).not.toBeChecked();
      // The same keys do tick a writable drive's row.
      const writable = within(rowOf('System (/)')).getByRole('button');
      writable.focus();
      for (const type of ['keyDown', 'keyUp'] as const) fireEvent[type](writable, { key });
      expect(box('System (/)')).toBeChecked();
    });

    it.each([
      [
        'leaves out a stored drive that is listed read-only now',
        [HOME_STORED_BEFORE_ACCESS, ROOT_STORED_BEFORE_ACCESS],
        [ROOT, HOME_READ_ONLY],
        [ROOT_STORED_BEFORE_ACCESS],
      ],
      [
        'leaves out a stored drive that was read-only and is no longer listed',
        [BACKUP, ROOT_STORED],
        [ROOT, HOME],
        [ROOT_STORED],
      ],
      [
        'keeps a stored read-only copy of a drive that is listed writable now',
        [{ ...HOME_STORED, Access: ACCESS_READABLE }],
        [ROOT, HOME],
        [{ ...HOME_STORED, Access: ACCESS_READABLE }],
      ],
      [
        'keeps stored copies that do not tell their access',
        [HOME_STORED_BEFORE_ACCESS],
        [ROOT, HOME],
        [HOME_STORED_BEFORE_ACCESS],
      ],
    ])('%s when confirmed', async (_case, preselected, listed, confirmed) => {
      const dialog = await showDialog({ answers: [listed], preselected });
      await screen.findByRole('checkbox', { name: 'System (/)' });
      click('OK');
      expect(dialog.onConfirm).toHaveBeenCalledExactlyOnceWith(confirmed);
    });

    it('shows a stored drive that is read-only now unticked, and keeps OK disabled', async () => {
      const dialog = await showDialog({
        answers: [[ROOT, HOME_READ_ONLY]],
        preselected: [HOME_STORED_BEFORE_ACCESS],
      });
      await screen.findByRole('checkbox', { name: 'Data (/home)' });
      expect(box('Data (/home)')).not.toBeChecked();
      const ok = screen.getByRole('button', { name: 'OK' });
      expect(ok).toBeDisabled();
      click('OK');
      expect(dialog.onConfirm).not.toHaveBeenCalled();
      fireEvent.click(box('System (/)'));
      click('OK');
      expect(dialog.onConfirm).toHaveBeenCalledExactlyOnceWith([ROOT]);
    });
  });
});
