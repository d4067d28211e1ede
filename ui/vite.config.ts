import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The built files are compressed into the program and served from there by path. Every name under
// assets/ carries eight lower-case hex digits of its content, so a changed file gets a new name;
// index.html is the one untagged name and refers to the others.
const tagged = 'assets/[name]-[hash:8]';

export default defineConfig({
  plugins: [react()],
  build: {
    sourcemap: false,
    // Images stay files of their own (named by content like every asset) rather than being
    // inlined into the script or the style sheet.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    // Nothing is loaded lazily, so the preload helper would only add weight.
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        hashCharacters: 'hex',
        entryFileNames: `${tagged}.js`,
        chunkFileNames: `${tagged}.js`,
        // The one style sheet is named after the page like the script, not "style".
        assetFileNames: (asset) =>
          asset.names.includes('style.css')
            ? 'assets/index-[hash:8][extname]'
            : `${tagged}[extname]`,
        // One script bundle: the page is loaded from memory, so splitting buys nothing.
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    restoreMocks: true,
    // The first test of a file that renders the page loads the whole component kit, which takes
    // seconds on a busy machine.
    testTimeout: 30_000,
  },
});
