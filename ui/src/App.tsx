// A stand-in page: the product name and one command's answer, which shows the bridge works.
import { useEffect, useState } from 'react';

import { invoke } from './bridge';

type Language =
  { kind: 'loading' } | { kind: 'known'; tag: string } | { kind: 'failed'; error: string };

export default function App() {
  const [language, setLanguage] = useState<Language>({ kind: 'loading' });

  useEffect(() => {
    let mounted = true;
    invoke<string>('get_user_language').then(
      (tag) => {
        if (mounted) setLanguage({ kind: 'known', tag });
      },
      (error: unknown) => {
        if (mounted) setLanguage({ kind: 'failed', error: String(error) });
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  return (
    <main style={{ fontFamily: 'Roboto, sans-serif' }}>
      <h1>Tervolin Twinsift</h1>
      {language.kind === 'known' && <p>Language: {language.tag}</p>}
      {language.kind === 'failed' && <p role="alert">{language.error}</p>}
    </main>
  );
}
