// Importing this registers the page's texts; it comes first among the start-up's imports so the
// texts are there before anything else of the page is evaluated.
import { registerTexts } from './index';

export const textsRegistered = registerTexts();
