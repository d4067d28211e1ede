// The page's texts in English and German. Keys are dotted paths into the tables
// ("screens.home.tiles.images"). Any German tag (de-DE, de-CH, …) reads the German table, every
// other language the English one, and a key the German table lacks falls back to English.
import i18next, { type i18n } from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';

import de from './de';
import en from './en';

const textResources = {
  en: { translation: en },
  de: { translation: de },
} as const;

// Registers the tables with `texts` and picks a first language from the web view's own; the
// program's answer to get_user_language replaces it before anything is shown.
export async function registerTexts(texts: i18n = i18next): Promise<i18n> {
  await texts
    .use(LanguageDetector)
    .use(initReactI18next)
    .init({
      resources: textResources,
      fallbackLng: 'en',
      supportedLngs: ['en', 'de'],
      nonExplicitSupportedLngs: true,
      // The texts are plain and are shown as text, never as markup.
      interpolation: { escapeValue: false },
      // Only the web view's language, and nothing remembered: the program's answer decides.
      detection: { order: ['navigator'], caches: [] },
    });
  return texts;
}

// A separate set of texts in `language`, registered as at start-up.
export async function createTexts(language: string): Promise<i18n> {
  const texts = await registerTexts(i18next.createInstance());
  await texts.changeLanguage(language);
  return texts;
}
