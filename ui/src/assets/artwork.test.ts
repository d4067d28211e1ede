import lottie, { type AnimationItem } from 'lottie-web';
import { afterAll, afterEach, describe, expect, it, vi } from 'vitest';

// As it loads, lottie-web paints a one-pixel blank canvas to stand in for missing pictures. jsdom
// has no canvas drawing and hands back no context, which would stop the import itself, so it is
// given one that draws nothing. Hoisted to run before the import; the SVG renderer tested here
// does not draw on a canvas after that.
vi.hoisted(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({
    fillStyle: '',
    fillRect: () => undefined,
  } as unknown as CanvasRenderingContext2D);
});

// Read as text through Vite, which is also how the build finds them; a renamed or missing file
// shows up here as a missing key.
const svgs = import.meta.glob<string>('./*.svg', { query: '?raw', import: 'default', eager: true });
const animations = import.meta.glob<string>('./animations/*.json', {
  query: '?raw',
  import: 'default',
  eager: true,
});

// lottie-web checks every 100 ms whether the document has loaded, and stops checking once it has.
// A check still pending when this file's tests are done would run after the test document is
// gone and fail the whole run; so the file ends only after a check has seen the loaded document.
afterAll(async () => {
  await vi.waitFor(() => {
    expect(document.readyState).toBe('complete');
  });
  await new Promise((resolve) => setTimeout(resolve, 150));
});

const SVG_NS = 'http://www.w3.org/2000/svg';

const PRIMARY = '#00A4EF';
const PALETTE = [PRIMARY, '#0B5CAD', '#7FD1F7', '#E5F6FE', '#FA9600', '#FFFFFF'];
const INK = '#222222';
const GREEN = '#2EB872';
const ORANGE = '#FA9600';
const RED = '#E5484D';

const ICONS = ['Documents', 'Audio', 'Video', 'Images', 'Archives', 'More'];

// The page shows these in an <img>, where nothing outside the file is loaded and no web font is
// available, so each of these would draw as a gap or as the wrong letters.
const FORBIDDEN: [string, RegExp][] = [
  ['a script', /<script/i],
  ['a raster image', /<image/i],
  ['text set in a font', /<text|font-family|@font-face/i],
  ['foreign content', /<foreignObject/i],
  ['a link to another file', /href\s*=\s*["'](?!#)/i],
  ['a url() to another file', /url\(\s*["']?(?!#)/i],
  ['embedded data', /data:/i],
];

function text(files: Record<string, string>, path: string): string {
  const found = files[path];
  if (found === undefined) throw new Error(`${path} is missing`);
  return found;
}

function parseSvg(source: string): SVGSVGElement {
  const doc = new DOMParser().parseFromString(source, 'image/svg+xml');
  expect(doc.querySelector('parsererror')).toBeNull();
  const root = doc.documentElement;
  expect(root.namespaceURI).toBe(SVG_NS);
  expect(root.localName).toBe('svg');
  return root as unknown as SVGSVGElement;
}

// #fff and #FFFFFF are the same colour; compare them in one spelling.
function normalise(colour: string): string {
  return colour
    .trim()
    .toUpperCase()
    .replace(/^#([0-9A-F])([0-9A-F])([0-9A-F])$/, '#$1$1$2$2$3$3');
}

function coloursOf(root: Element): Set<string> {
  const found = new Set<string>();
  for (const element of [root, ...root.querySelectorAll('*')]) {
    for (const name of ['fill', 'stroke']) {
      const value = element.getAttribute(name);
      if (value !== null && value !== 'none') found.add(normalise(value));
    }
  }
  return found;
}

interface SvgCase {
  file: string;
  width: number;
  height: number;
  allowed: string[];
  required: string[];
  maxBytes: number;
}

// The word mark is the one place for the dark ink; the icons stay within the palette.
const SVG_CASES: SvgCase[] = [
  {
    file: 'logo.svg',
    width: 256,
    height: 41,
    allowed: [...PALETTE, INK],
    required: [PRIMARY, INK],
    maxBytes: 4096,
  },
  ...ICONS.map((name) => ({
    file: `${name}.svg`,
    width: 96,
    height: 96,
    allowed: PALETTE,
    required: [PRIMARY],
    maxBytes: 3072,
  })),
];

describe('SVG artwork', () => {
  it('holds exactly the logo and the six tile icons', () => {
    expect(Object.keys(svgs).sort()).toEqual(
      ['./logo.svg', ...ICONS.map((name) => `./${name}.svg`)].sort(),
    );
  });

  it.each(SVG_CASES)(
    '$file is $width x $height, self-contained and drawn in the palette',
    ({ file, width, height, allowed, required, maxBytes }) => {
      const source = text(svgs, `./${file}`);
      const root = parseSvg(source);

      expect(root.getAttribute('width')).toBe(String(width));
      expect(root.getAttribute('height')).toBe(String(height));
      expect(
        root
          .getAttribute('viewBox')
          ?.trim()
          .split(/[\s,]+/),
      ).toEqual(['0', '0', String(width), String(height)]);
      for (const [what, pattern] of FORBIDDEN) {
        expect(source, `${file} holds ${what}`).not.toMatch(pattern);
      }
      expect(root.querySelectorAll('path, rect, circle, ellipse').length).toBeGreaterThan(0);

      const colours = coloursOf(root);
      expect([...colours].filter((c) => !allowed.includes(c))).toEqual([]);
      for (const colour of required) expect(colours).toContain(colour);
      expect(new TextEncoder().encode(source).length).toBeLessThanOrEqual(maxBytes);
    },
  );
});

// Only the fields that the checks below read.
interface LottieFile {
  v: string;
  fr: number;
  ip: number;
  op: number;
  w: number;
  h: number;
  assets: unknown[];
  layers: { ty: number; ks: object; shapes: unknown[] }[];
}

// Every fill and stroke colour in a file, from the "fl" and "st" items however deep they sit.
function lottieColours(node: unknown, into = new Set<string>()): Set<string> {
  if (Array.isArray(node)) {
    for (const item of node) lottieColours(item, into);
  } else if (typeof node === 'object' && node !== null) {
    const record = node as Record<string, unknown>;
    if (record.ty === 'fl' || record.ty === 'st') {
      const value = (record.c as { k: number[] }).k;
      const hex = value
        .slice(0, 3)
        .map((part) =>
          Math.round(part * 255)
            .toString(16)
            .padStart(2, '0'),
        )
        .join('');
      into.add(`#${hex.toUpperCase()}`);
    }
    for (const child of Object.values(record)) lottieColours(child, into);
  }
  return into;
}

// Lottie stores an expression as a string under "x" on a property; the page's player is meant to
// run none, and a file from an editor can carry them unseen.
function hasExpression(node: unknown): boolean {
  if (Array.isArray(node)) return node.some(hasExpression);
  if (typeof node !== 'object' || node === null) return false;
  const record = node as Record<string, unknown>;
  if (typeof record.x === 'string') return true;
  return Object.values(record).some(hasExpression);
}

describe('animations', () => {
  const playing: { anim: AnimationItem; container: HTMLElement }[] = [];

  afterEach(() => {
    for (const { anim, container } of playing.splice(0)) {
      anim.destroy();
      container.remove();
    }
  });

  async function load(data: LottieFile): Promise<{ anim: AnimationItem; container: HTMLElement }> {
    const container = document.createElement('div');
    document.body.append(container);
    const anim = lottie.loadAnimation({
      container,
      renderer: 'svg',
      loop: true,
      autoplay: false,
      animationData: data,
    });
    playing.push({ anim, container });
    if (!anim.isLoaded) {
      await new Promise<void>((resolve) => {
        anim.addEventListener('DOMLoaded', () => {
          resolve();
        });
      });
    }
    return { anim, container };
  }

  // The name, and a colour the picture must use beyond the shared ones.
  const CASES: [string, string][] = [
    ['infoAnimation', PRIMARY],
    ['searchingAnimation', PRIMARY],
    ['successAnimation', GREEN],
    ['deleteAnimation', ORANGE],
    ['processingAnimation', PRIMARY],
    ['revertingAnimation', PRIMARY],
    ['errorAnimation', RED],
  ];
  const parse = (name: string) =>
    JSON.parse(text(animations, `./animations/${name}.json`)) as LottieFile;

  it('holds exactly the seven animations', () => {
    expect(Object.keys(animations).sort()).toEqual(
      CASES.map(([name]) => `./animations/${name}.json`).sort(),
    );
  });

  it.each(CASES)('%s is a short square loop of shape layers only', (name, accent) => {
    const source = text(animations, `./animations/${name}.json`);
    const data = parse(name);

    expect(data.v).toMatch(/^5\.7\./);
    expect(data.w).toBe(data.h);
    expect([30, 60]).toContain(data.fr);
    const seconds = (data.op - data.ip) / data.fr;
    expect(seconds).toBeGreaterThanOrEqual(1);
    expect(seconds).toBeLessThanOrEqual(3);
    expect(data.assets).toEqual([]);
    expect(data.layers.length).toBeGreaterThan(0);
    expect(data.layers.map((layer) => layer.ty)).toEqual(data.layers.map(() => 4));
    expect(hasExpression(data)).toBe(false);
    expect(source).not.toMatch(/"refId"|data:/);

    const colours = lottieColours(data);
    expect([...colours].filter((c) => ![...PALETTE, GREEN, RED].includes(c))).toEqual([]);
    expect(colours).toContain(accent);
    expect(new TextEncoder().encode(source).length).toBeLessThanOrEqual(6144);
  });

  it.each(CASES)('%s plays in lottie-web and moves', async (name) => {
    const data = parse(name);
    const { anim, container } = await load(data);

    expect(anim.totalFrames).toBe(data.op - data.ip);
    const svg = container.querySelector('svg');
    expect(svg).not.toBeNull();
    const drawn = [...container.querySelectorAll('path')].filter((path) =>
      /\d/.test(path.getAttribute('d') ?? ''),
    );
    expect(drawn.length).toBeGreaterThan(0);

    const middle = Math.floor(anim.totalFrames / 2);
    anim.goToAndStop(middle, true);
    expect(anim.currentFrame).toBe(middle);

    // Something must change over the loop; which quarter it changes in differs between them.
    const pictures = new Set<string>();
    for (const quarter of [0, 1, 2, 3]) {
      anim.goToAndStop(Math.floor((anim.totalFrames * quarter) / 4), true);
      pictures.add(container.innerHTML);
    }
    expect(pictures.size).toBeGreaterThan(1);
  });
});
