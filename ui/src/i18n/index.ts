// The page's texts in English and German. Keys are dotted paths into the tables
// ("screens.home.tiles.images"). Any German tag (de-DE, de-CH, …) reads the German table, every
// other language the English one, and a key the German table lacks falls back to English.
import i18next, { type i18n } from 'i18next';

import de from './de';
import en from './en';

export const textResources = {
  en: { translation: en },
  de: { translation: de },
} as const;

export async function createTexts(language: string): Promise<i18n> {
  const texts = i18next.createInstance();
  await texts.init({
    resources: textResources,
    lng: language,
    fallbackLng: 'en',
    supportedLngs: ['en', 'de'],
    nonExplicitSupportedLngs: true,
    // The texts are plain and are shown as text, never as markup.
    interpolation: { escapeValue: false },
  });
  return texts;
}
