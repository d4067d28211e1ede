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

  it.each([
    ['a drive of 500 GB', 500_107_862_016, 100_000_000_000, 20, '93 GB free of 466 GB'],
    ['halves, which round up', 4 * GIB, 1.5 * GIB, 38, '2 GB free of 4 GB'],
    ['a byte short of half a gigabyte', GIB, GIB / 2 - 1, 50, '0 GB free of 1 GB'],
    // 29 ÷ 200 × 100 in floating point is 14.499999999999998.
    ['a half share that floating point misses', 200, 29, 15, '0 GB free of 0 GB'],
    ['more free than total, as reported', 2 * GIB, 3 * GIB, 100, '3 GB free of 2 GB'],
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
