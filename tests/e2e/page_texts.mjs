// Prints the page's text tables as the page shows them, flattened to dotted keys, as JSON:
//   node page_texts.mjs <ui folder> <language>=<table.ts> ...
//   -> {"<language>": {"screens.home.initial.title": "FIND DUPLICATES", ...}, ...}
// The tables are TypeScript modules whose default export nests groups of texts; they are read
// through esbuild (from the page's own node_modules), so this reads exactly what the page
// bundles. Plural forms keep their i18next names (summary_one, summary_other). Every language
// but English falls back to the English text for a key it lacks, as the page does.
import { createRequire } from 'node:module';
import path from 'node:path';

function flatten(table, prefix, into, file) {
  for (const [name, value] of Object.entries(table)) {
    const key = prefix + name;
    if (typeof value === 'string') into[key] = value;
    else if (value !== null && typeof value === 'object') flatten(value, `${key}.`, into, file);
    else throw new Error(`${file}: ${key} is neither a text nor a group of texts`);
  }
  return into;
}

async function readTable(esbuild, file) {
  const bundled = esbuild.buildSync({
    entryPoints: [file],
    bundle: true,
    format: 'esm',
    platform: 'neutral',
    write: false,
    logLevel: 'silent',
  });
  const source = bundled.outputFiles[0].text;
  const module = await import(
    `data:text/javascript;base64,${Buffer.from(source).toString('base64')}`
  );
  if (module.default === null || typeof module.default !== 'object') {
    throw new Error(`${file}: its default export is not a table of texts`);
  }
  return flatten(module.default, '', {}, file);
}

const [uiFolder, ...tables] = process.argv.slice(2);
if (!uiFolder || tables.length === 0 || tables.some((table) => !table.includes('='))) {
  process.stderr.write('usage: node page_texts.mjs <ui folder> <language>=<table.ts> ...\n');
  process.exit(2);
}
const esbuild = createRequire(path.resolve(uiFolder, 'package.json'))('esbuild');
const texts = {};
for (const table of tables) {
  const [language, file] = table.split(/=(.*)/s);
  texts[language] = await readTable(esbuild, path.resolve(file));
}
if (texts.en) {
  for (const language of Object.keys(texts)) texts[language] = { ...texts.en, ...texts[language] };
}
process.stdout.write(JSON.stringify(texts));
