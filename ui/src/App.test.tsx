import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import App from './App';
import { installFakeBridge } from './test/fakeBridge';

describe('App', () => {
  it("shows the product name and the user's language from the back end", async () => {
    const fake = installFakeBridge({ get_user_language: () => 'de-DE' });

    render(<App />);

    expect(screen.getByRole('heading', { name: 'Tervolin Twinsift' })).toBeInTheDocument();
    expect(await screen.findByText('Language: de-DE')).toBeInTheDocument();
    expect(fake.invoke).toHaveBeenCalledWith('get_user_language', undefined);
  });

  it('shows the error text when the command fails', async () => {
    installFakeBridge({
      get_user_language: () => {
        throw 'no locale is set';
      },
    });

    render(<App />);

    expect(await screen.findByRole('alert')).toHaveTextContent('no locale is set');
    expect(screen.queryByText(/^Language:/)).not.toBeInTheDocument();
  });
});
