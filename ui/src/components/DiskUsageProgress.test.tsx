import { ThemeProvider } from '@mui/material/styles';
import { render, screen } from '@testing-library/react';
import i18next from 'i18next';
import { beforeAll, describe, expect, it } from 'vitest';

import { registerTexts } from '../i18n';
import { getTheme } from '../theme/getTheme';
import DiskUsageProgress from './DiskUsageProgress';

const GIB = 1024 ** 3;

describe('DiskUsageProgress', () => {
  beforeAll(async () => {
    await registerTexts();
    await i18next.changeLanguage('en-US');
  });

  // Each figure in the unit that fits it, decimal (1 GB = 10⁹ bytes), at most two decimals
  // rounded half up; the bar's share rounded half up to a whole percent.
  it.each([
    ['a drive of 500 GB', 500_107_862_016, 100_000_000_000, 20, '100 GB free of 500.11 GB'],
    ['a drive of 4 GiB', 4 * GIB, 1.5 * GIB, 38, '1.61 GB free of 4.29 GB'],
    ['a small drive', 57_671_680, 52_006_912, 90, '52.01 MB free of 57.67 MB'],
    ['a full drive', 64_000_000, 0, 0, '0 B free of 64 MB'],
    ['figures of different units', 2_000_398_934_016, 640_000, 0, '640 kB free of 2 TB'],
    ['free space that rounds up to the next unit', 4e12, 999_995_000_000, 25, '1 TB free of 4 TB'],
    // 29 ÷ 200 × 100 in floating point is 14.499999999999998.
    ['a half share that floating point misses', 200, 29, 15, '29 B free of 200 B'],
    ['more free than total, as reported', 2 * GIB, 3 * GIB, 100, '3.22 GB free of 2.15 GB'],
    ['no size', 0, 0, 0, ''],
    ['an unknown size', null, 5 * GIB, 0, ''],
    ['unknown free space', 5 * GIB, null, 0, ''],
  ])('draws %s', (_case, total, free, barPercent, text) => {
    const { container } = render(
      <ThemeProvider theme={getTheme('en-US')}>
        <DiskUsageProgress total={total} free={free} />
      </ThemeProvider>,
    );
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', String(barPercent));
    expect(container.textContent).toBe(text);
  });
});
