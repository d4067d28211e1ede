import { ThemeProvider } from '@mui/material/styles';
import { act, render, screen } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';

import { registerTexts } from '../i18n';
import { getTheme } from '../theme/getTheme';
import ScanDetailsWarmUp from './ScanDetailsWarmUp';

function gridStylesInPage(): boolean {
  return [...document.querySelectorAll('style')].some((style) =>
    /MuiTable(Container|Body)?-root/.test(style.textContent ?? ''),
  );
}

async function nextFrameAndTask() {
  await act(async () => {
    await new Promise((done) =>
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0))),
    );
  });
  await act(async () => {
    await new Promise((done) => setTimeout(done, 0));
  });
}

describe('ScanDetailsWarmUp', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  it("puts the grid's styles into the page after the next frame, leaving focus and the page as they were", async () => {
    render(
      <ThemeProvider theme={getTheme('en-US')}>
        <button autoFocus>Start Scan</button>
        <ScanDetailsWarmUp />
      </ThemeProvider>,
    );
    const focused = screen.getByRole('button', { name: 'Start Scan' });
    expect(focused).toHaveFocus();
    const before = document.body.children.length;
    expect(gridStylesInPage()).toBe(false);

    await nextFrameAndTask();

    expect(gridStylesInPage()).toBe(true);
    expect(focused).toHaveFocus();
    expect(document.body.children.length).toBe(before);
    expect(document.querySelector('table')).toBeNull();
  });
});
