// Writes the page's Lottie animations to src/assets/animations/. Run from ui/ with
//   node tools/make-animations.js
// and commit the JSON it writes. The files are built here rather than drawn in an editor so that
// they share one palette, canvas and frame rate, and so a change is a readable diff in this file.
//
// Every animation is a 200 x 200 canvas at 60 frames a second made only of shape layers, which is
// what lottie-web's SVG renderer plays without help. The page plays them in a loop, so each one
// ends as it began, or else holds its last picture long enough for the jump back not to jar.

import { mkdirSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const SIZE = 200;
const FPS = 60;
const MID = SIZE / 2;

const PALETTE = {
  blue: '#00A4EF',
  darkBlue: '#0B5CAD',
  paleBlue: '#E5F6FE',
  lightBlue: '#7FD1F7',
  green: '#2EB872',
  orange: '#FA9600',
  red: '#E5484D',
  white: '#FFFFFF',
};

// Three decimals are far below a pixel and keep the files small.
const round = (n) => Math.round(n * 1000) / 1000;
const colour = (hex) => [
  ...[1, 3, 5].map((i) => round(parseInt(hex.slice(i, i + 2), 16) / 255)),
  1,
];

// --- values and keyframes -------------------------------------------------------------------

const fixed = (k) => ({ a: 0, k });

const EASE = { o: { x: [0.42], y: [0] }, i: { x: [0.58], y: [1] } };
const LINEAR = { o: { x: [0], y: [0] }, i: { x: [1], y: [1] } };

// keys([[frame, value], ...], easing): the easing of a key shapes the way to the next one, so the
// last key carries none. A scalar value is wrapped, as the format stores every value as an array.
const keys = (list, easing = EASE) => ({
  a: 1,
  k: list.map(([t, value, extra], n) => ({
    t,
    s: Array.isArray(value) ? value.map(round) : [round(value)],
    ...(n < list.length - 1 ? easing : {}),
    ...extra,
  })),
});

// --- shapes ---------------------------------------------------------------------------------

const ellipse = (w, h, x = 0, y = 0) => ({ ty: 'el', d: 1, s: fixed([w, h]), p: fixed([x, y]) });

const rect = (w, h, radius, x = 0, y = 0) => ({
  ty: 'rc',
  d: 1,
  s: fixed([w, h]),
  p: fixed([x, y]),
  r: fixed(radius),
});

// A path through points joined by straight lines; the format keeps tangents relative to their
// point, so straight segments have zero tangents.
const polyline = (points, closed = false) => ({
  ty: 'sh',
  d: 1,
  ks: fixed({
    c: closed,
    v: points.map((p) => p.map(round)),
    i: points.map(() => [0, 0]),
    o: points.map(() => [0, 0]),
  }),
});

const line = (x1, y1, x2, y2) =>
  polyline([
    [x1, y1],
    [x2, y2],
  ]);

// An arc of a circle about the origin, angles in degrees measured clockwise from three o'clock as
// on the screen. Split into pieces of at most 90 degrees, as one cubic curve stays close to a
// circle only up to about that much.
const arc = (radius, from, to) => {
  const pieces = Math.ceil(Math.abs(to - from) / 90);
  const step = ((to - from) / pieces) * (Math.PI / 180);
  const reach = (4 / 3) * Math.tan(step / 4) * radius;
  const v = [];
  const i = [];
  const o = [];
  for (let n = 0; n <= pieces; n++) {
    const a = from * (Math.PI / 180) + n * step;
    const [c, s] = [Math.cos(a), Math.sin(a)];
    v.push([round(radius * c), round(radius * s)]);
    i.push([round(reach * s), round(-reach * c)]);
    o.push([round(-reach * s), round(reach * c)]);
  }
  return { ty: 'sh', d: 1, ks: fixed({ c: false, v, i, o }) };
};

// A gear about the origin whose corners are softened by the stroke that paint() adds.
const gear = (teeth, outer, inner, turn = 0) => {
  const pitch = 360 / teeth;
  const points = [];
  for (let n = 0; n < teeth; n++) {
    const mid = turn + n * pitch;
    for (const [radius, offset] of [
      [inner, -0.28],
      [outer, -0.16],
      [outer, 0.16],
      [inner, 0.28],
    ]) {
      const a = (mid + offset * pitch) * (Math.PI / 180);
      points.push([radius * Math.cos(a), radius * Math.sin(a)]);
    }
  }
  return polyline(points, true);
};

const fill = (hex, opacity = 100, evenOdd = false) => ({
  ty: 'fl',
  c: fixed(colour(hex)),
  o: fixed(opacity),
  r: evenOdd ? 2 : 1,
});

// Round caps and joins throughout: at 100 pixels square, sharp ends look like noise.
const stroke = (hex, width, opacity = 100) => ({
  ty: 'st',
  c: fixed(colour(hex)),
  o: fixed(opacity),
  w: fixed(width),
  lc: 2,
  lj: 2,
  ml: 4,
});

// A fill with a thin stroke of the same colour, which rounds the corners of a hard-edged outline.
const paint = (hex, evenOdd = false) => [fill(hex, 100, evenOdd), stroke(hex, 5)];

const trim = (start, end) => ({
  ty: 'tm',
  s: typeof start === 'number' ? fixed(start) : start,
  e: typeof end === 'number' ? fixed(end) : end,
  o: fixed(0),
  m: 1,
});

const place = ({ p = [0, 0], a = [0, 0], s = [100, 100], r = 0, o = 100 } = {}) => ({
  ty: 'tr',
  p: Array.isArray(p) ? fixed(p) : p,
  a: fixed(a),
  s: Array.isArray(s) ? fixed(s) : s,
  r: typeof r === 'number' ? fixed(r) : r,
  o: typeof o === 'number' ? fixed(o) : o,
  sk: fixed(0),
  sa: fixed(0),
});

const group = (it, where) => ({ ty: 'gr', it: [...it, place(where)] });

// --- layers and files -----------------------------------------------------------------------

// A layer's transform: position and anchor are about the canvas middle unless given.
const layer = (
  nm,
  shapes,
  { p = [MID, MID, 0], a = [0, 0, 0], s = [100, 100, 100], r = 0, o = 100 } = {},
) => ({
  nm,
  shapes,
  ks: {
    o: typeof o === 'number' ? fixed(o) : o,
    r: typeof r === 'number' ? fixed(r) : r,
    p: Array.isArray(p) ? fixed(p) : p,
    a: fixed(a),
    s: Array.isArray(s) ? fixed(s) : s,
  },
});

// Layers are listed top first, as the format stacks them.
const animation = (nm, frames, layers) => ({
  v: '5.7.4',
  fr: FPS,
  ip: 0,
  op: frames,
  w: SIZE,
  h: SIZE,
  nm,
  ddd: 0,
  assets: [],
  layers: layers.map(({ nm: name, shapes, ks }, n) => ({
    ddd: 0,
    ind: n + 1,
    ty: 4,
    nm: name,
    sr: 1,
    ks,
    ao: 0,
    shapes,
    ip: 0,
    op: frames,
    st: 0,
    bm: 0,
  })),
  markers: [],
});

// --- the animations -------------------------------------------------------------------------

// An "i" on a disc that swells a little while a paler ring spreads out from behind it and fades.
const info = animation('info', 120, [
  layer(
    'disc',
    [
      group([rect(18, 54, 9, 0, 14), ellipse(20, 20, 0, -32), fill(PALETTE.white)]),
      group([ellipse(140, 140), fill(PALETTE.blue)]),
    ],
    {
      s: keys([
        [0, [100, 100, 100]],
        [60, [106, 106, 100]],
        [120, [100, 100, 100]],
      ]),
    },
  ),
  // Starts hidden behind the disc, so the jump back at the loop's end is never seen.
  layer('ring', [group([ellipse(140, 140), fill(PALETTE.lightBlue)])], {
    s: keys(
      [
        [0, [95, 95, 100]],
        [90, [135, 135, 100]],
      ],
      LINEAR,
    ),
    o: keys([
      [0, 70],
      [90, 0],
      [120, 0],
    ]),
  }),
]);

// Position keys for one turn round a circle, clockwise from twelve o'clock, at an even speed.
// The spatial tangents (to, ti) bend each quarter into a circular arc.
const circling = (centre, radius, frames) => {
  const reach = 0.5523 * radius;
  const list = [];
  for (let q = 0; q <= 4; q++) {
    const a = (q * 90 - 90) * (Math.PI / 180);
    const [c, s] = [Math.cos(a), Math.sin(a)];
    const extra = q < 4 ? { to: [-s * reach, c * reach, 0].map(round) } : {};
    if (q > 0) list[q - 1][2].ti = [s * reach, -c * reach, 0].map(round);
    list.push([(q * frames) / 4, [centre[0] + radius * c, centre[1] + radius * s, 0], extra]);
  }
  return keys(list, LINEAR);
};

// A magnifier circling over a sheet, as if reading it.
const searching = animation('searching', 120, [
  layer(
    'magnifier',
    [
      group([line(28, 28, 54, 54), stroke(PALETTE.darkBlue, 16)]),
      group([ellipse(64, 64), stroke(PALETTE.blue, 12), fill(PALETTE.white, 70)]),
    ],
    { p: circling([90, 88], 18, 120) },
  ),
  layer('sheet', [
    group([
      line(-22, -30, 22, -30),
      line(-22, -12, 22, -12),
      line(-22, 6, 22, 6),
      line(-22, 24, 6, 24),
      stroke(PALETTE.lightBlue, 8),
    ]),
    group([rect(84, 108, 10), fill(PALETTE.paleBlue), stroke(PALETTE.lightBlue, 6)]),
  ]),
]);

// A ring that draws itself, a disc that fills it, then a tick; it holds for the rest of the loop.
const success = animation('success', 120, [
  layer('tick', [
    group([
      polyline([
        [-30, 2],
        [-10, 22],
        [30, -20],
      ]),
      stroke(PALETTE.white, 14),
      trim(
        0,
        keys([
          [34, 0],
          [58, 100],
        ]),
      ),
    ]),
  ]),
  layer('disc', [
    group([ellipse(132, 132), fill(PALETTE.green)], {
      s: keys([
        [18, [0, 0]],
        [34, [104, 104]],
        [42, [100, 100]],
      ]),
    }),
  ]),
  layer('ring', [
    group([
      ellipse(150, 150),
      stroke(PALETTE.green, 10),
      trim(
        0,
        keys([
          [0, 0],
          [30, 100],
        ]),
      ),
    ]),
  ]),
]);

// A bin whose lid lifts on its right-hand hinge while a sheet flies in under it and drops inside.
// Drawn about the bin's middle and shrunk a little, so the open lid stays inside the canvas.
const BIN_AT = [MID, MID + 10];
const BIN_SCALE = [90, 90, 100];
const LID_HINGE = [58, -50];
const del = animation('delete', 120, [
  layer(
    'lid',
    [
      group([
        polyline([
          [-16, -54],
          [-16, -64],
          [16, -64],
          [16, -54],
        ]),
        stroke(PALETTE.orange, 8),
      ]),
      group([rect(124, 14, 7, 0, -50), fill(PALETTE.orange)]),
    ],
    {
      // The hinge is the anchor, so it has to be placed where the shrunk bin puts it.
      p: [...BIN_AT.map((at, n) => at + (BIN_SCALE[0] / 100) * (LID_HINGE[n] ?? 0)), 0],
      a: [...LID_HINGE, 0],
      s: BIN_SCALE,
      r: keys([
        [0, 0],
        [14, 30],
        [62, 30],
        [76, 0],
        [82, 3],
        [88, 0],
        [120, 0],
      ]),
    },
  ),
  layer(
    'bin',
    [
      group([
        line(-20, -16, -18, 54),
        line(0, -16, 0, 54),
        line(20, -16, 18, 54),
        stroke(PALETTE.white, 8),
      ]),
      group([
        polyline(
          [
            [-50, -36],
            [50, -36],
            [42, 74],
            [-42, 74],
          ],
          true,
        ),
        ...paint(PALETTE.orange),
      ]),
    ],
    { p: [...BIN_AT, 0], s: BIN_SCALE },
  ),
  // Starts left of the canvas and ends behind the bin, so it is out of sight when the loop restarts.
  layer(
    'sheet',
    [
      group([
        line(-12, -10, 12, -10),
        line(-12, 2, 12, 2),
        line(-12, 14, 4, 14),
        stroke(PALETTE.lightBlue, 5),
      ]),
      group([rect(44, 56, 6), fill(PALETTE.white), stroke(PALETTE.blue, 6)]),
    ],
    {
      s: BIN_SCALE,
      p: keys([
        [12, [-50, 44, 0]],
        [32, [60, 54, 0]],
        [50, [BIN_AT[0], BIN_AT[1] + 14, 0]],
      ]),
      r: keys([
        [12, -40],
        [32, -10],
        [50, 4],
      ]),
    },
  ),
]);

// Two meshed gears. A turn of a whole number of teeth on each makes the loop seamless; the small
// gear turns the other way, by as many teeth as the large one. They start with a tooth of the
// large gear (at -45 degrees) pointing into a gap of the small one (between its teeth at 105 and
// 165 degrees), on the line between the centres.
const BIG = { teeth: 10, outer: 58, inner: 45, at: [MID - 22, MID + 18, 0] };
const SMALL = { teeth: 6, outer: 37, inner: 24 };
const GEAR_GAP = 84; // between the centres: the two pitch circles plus a little play
const SMALL_AT = [BIG.at[0] + GEAR_GAP * Math.SQRT1_2, BIG.at[1] - GEAR_GAP * Math.SQRT1_2, 0].map(
  round,
);
const BIG_TURN = 144;
const processing = animation('processing', 120, [
  layer(
    'small gear',
    [
      group([
        gear(SMALL.teeth, SMALL.outer, SMALL.inner, 45),
        ellipse(22, 22),
        ...paint(PALETTE.darkBlue, true),
      ]),
    ],
    {
      p: SMALL_AT,
      r: keys(
        [
          [0, 0],
          [120, (-BIG_TURN * BIG.teeth) / SMALL.teeth],
        ],
        LINEAR,
      ),
    },
  ),
  layer(
    'big gear',
    [
      group([
        gear(BIG.teeth, BIG.outer, BIG.inner, -45),
        ellipse(40, 40),
        ...paint(PALETTE.blue, true),
      ]),
    ],
    {
      p: BIG.at,
      r: keys(
        [
          [0, 0],
          [120, BIG_TURN],
        ],
        LINEAR,
      ),
    },
  ),
]);

// An arrow running round a circle against the clock, the usual sign for undo, about a sheet that
// stays put.
const ARROW_FROM = -60; // where the head is, in degrees clockwise from three o'clock
const ARROW_RADIUS = 62;
const arrowHead = (() => {
  const a = ARROW_FROM * (Math.PI / 180);
  const out = [Math.cos(a), Math.sin(a)];
  const ahead = [Math.sin(a), -Math.cos(a)];
  const at = (along, across) => [
    ARROW_RADIUS * out[0] + along * ahead[0] + across * out[0],
    ARROW_RADIUS * out[1] + along * ahead[1] + across * out[1],
  ];
  return polyline([at(22, 0), at(-6, 20), at(-6, -20)], true);
})();
const reverting = animation('reverting', 120, [
  layer(
    'arrow',
    [
      group([arrowHead, ...paint(PALETTE.blue)]),
      group([arc(ARROW_RADIUS, ARROW_FROM + 4, ARROW_FROM + 290), stroke(PALETTE.blue, 14)]),
    ],
    {
      r: keys(
        [
          [0, 0],
          [120, -360],
        ],
        LINEAR,
      ),
    },
  ),
  layer('sheet', [
    group([
      line(-10, -8, 10, -8),
      line(-10, 2, 10, 2),
      line(-10, 12, 3, 12),
      stroke(PALETTE.blue, 5),
    ]),
    group([rect(40, 52, 6), fill(PALETTE.paleBlue), stroke(PALETTE.blue, 6)]),
  ]),
]);

// A red disc with an exclamation mark that shakes its head, then rests.
const SHAKE = [0, -12, 11, -9, 7, -4, 2, 0];
const error = animation('error', 90, [
  layer(
    'disc',
    [
      group([rect(18, 62, 9, 0, -16), ellipse(20, 20, 0, 38), fill(PALETTE.white)]),
      group([ellipse(150, 150), fill(PALETTE.red)]),
    ],
    {
      p: keys([...SHAKE.map((dx, n) => [n * 6, [MID + dx, MID, 0]]), [90, [MID, MID, 0]]]),
      r: keys([...SHAKE.map((dx, n) => [n * 6, dx / 2]), [90, 0]]),
    },
  ),
]);

const all = {
  infoAnimation: info,
  searchingAnimation: searching,
  successAnimation: success,
  deleteAnimation: del,
  processingAnimation: processing,
  revertingAnimation: reverting,
  errorAnimation: error,
};

const folder = fileURLToPath(new URL('../src/assets/animations/', import.meta.url));
mkdirSync(folder, { recursive: true });
for (const [name, data] of Object.entries(all)) {
  writeFileSync(`${folder}${name}.json`, `${JSON.stringify(data)}\n`);
}
console.log(`wrote ${Object.keys(all).length} animations to ${folder}`);
