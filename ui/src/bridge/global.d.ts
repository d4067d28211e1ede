import type { TwinsiftBridge } from './types';

declare global {
  interface Window {
    // Absent when the page is opened outside the program, e.g. in a plain browser.
    twinsift?: TwinsiftBridge;
  }
}

export {};
