// Renders inside an awaited act(), so that what suspends is retried once its promise settles;
// a plain render() leaves a suspended tree waiting for good under React 19's test mode.
import { act, render, type RenderResult } from '@testing-library/react';
import type { ReactNode } from 'react';

export async function renderSettled(ui: ReactNode): Promise<RenderResult> {
  let result: RenderResult | undefined;
  await act(async () => {
    result = render(ui);
    await Promise.resolve();
  });
  if (!result) throw new Error('render gave nothing');
  return result;
}
