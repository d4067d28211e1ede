import { fireEvent, render, screen } from '@testing-library/react';
import i18next from 'i18next';
import { beforeAll, describe, expect, it, vi } from 'vitest';

import { registerTexts } from '../../i18n';
import { expectNothingHidden, shownEscapes } from '../../test/hostileNames';
import HomeError from './HomeError';

describe('HomeError', () => {
  beforeAll(async () => {
    await registerTexts();
    await i18next.changeLanguage('en-US');
  });

  it('shows the hidden characters of a name the back end quotes as escapes', () => {
    const { container } = render(
      <HomeError error={'Cannot open [/data/invoice\u202efdp.exe\n]'} onReset={vi.fn()} />,
    );
    fireEvent.click(screen.getByText('Details'));
    expect(screen.getByText(/^Cannot open/)).toHaveTextContent(
      'Cannot open [/data/invoice\\u202efdp.exe\\n]',
      { normalizeWhitespace: false },
    );
    expect(shownEscapes(container)).toEqual(['\\u202e', '\\n']);
    expectNothingHidden(container);
  });
});
