// The bridge script runs here as it runs in the program's window, against a stand-in for the
// program: a message handler whose every reply comes back as the rejection's message.
import { describe, expect, it, vi } from 'vitest';

import source from './twinsift-bridge.js?raw';

const pieceLength = 1024 * 1024;

// Loads the script into a window of its own whose program answers each message by `answer`
// (a reply text, or undefined for a message the program fulfils without a reply). Every
// message is kept in `sent`.
const load = (answer) => {
  const sent = [];
  const window = {
    webkit: {
      messageHandlers: {
        twinsift: {
          postMessage: (message) => {
            sent.push(message);
            // A reply may also come later: a promise of the reply text.
            return Promise.resolve(answer(message, sent)).then((reply) =>
              reply === undefined ? undefined : Promise.reject(new Error(reply)),
            );
          },
        },
      },
    },
  };
  new Function('window', source)(window);
  return { window, sent };
};

describe('invoke', () => {
  it.each([
    { reply: '1{"drives":[]}', args: { x: 1 }, text: '{"x":1}', value: { drives: [] } },
    { reply: '1null', args: undefined, text: '{}', value: null },
    { reply: '1"ä\u{1F600}"', args: ['€'], text: '["€"]', value: 'ä\u{1F600}' },
  ])('sends the arguments as JSON text and resolves with the value of $reply', async (c) => {
    const { window, sent } = load(() => c.reply);
    await expect(window.twinsift.invoke('list_drives', c.args)).resolves.toEqual(c.value);
    expect(sent).toEqual([{ name: 'list_drives', args: c.text }]);
  });

  it.each([
    {
      name: 'an error text',
      answer: () => '0command nope not found',
      error: 'command nope not found',
    },
    { name: 'an empty error', answer: () => '0', error: '' },
    { name: 'no answer', answer: () => undefined, error: 'the program did not answer' },
  ])('rejects with a plain text for $name', async (c) => {
    const { window } = load(c.answer);
    await expect(window.twinsift.invoke('nope')).rejects.toBe(c.error);
  });

  it('rejects arguments that are no JSON without sending anything', async () => {
    const { window, sent } = load(() => '1null');
    const circular = {};
    circular.self = circular;
    const rejection = window.twinsift.invoke('scan_duplicates', circular);
    await expect(rejection).rejects.toBeTypeOf('string');
    await expect(window.twinsift.invoke('scan_duplicates', { n: 1n })).rejects.toBeTypeOf('string');
    expect(sent).toEqual([]);
  });

  it('takes a large answer piece by piece under its ticket', async () => {
    const pieces = ['+[1,', '+2,', '.3]'];
    const { window, sent } = load((message) =>
      message.take === undefined ? '27' : pieces.shift(),
    );
    await expect(window.twinsift.invoke('scan_duplicates')).resolves.toEqual([1, 2, 3]);
    expect(sent.slice(1)).toEqual([{ take: '7' }, { take: '7' }, { take: '7' }]);
  });

  it('rejects with the error of a piece that cannot be taken', async () => {
    const { window } = load((message) => (message.take === undefined ? '2' : '0no such answer'));
    await expect(window.twinsift.invoke('scan_duplicates')).rejects.toBe('no such answer');
  });

  it('sends large arguments ahead in pieces and never splits a character', async () => {
    // A four-byte character whose two halves straddle the first piece's end.
    const filler = 'a'.repeat(pieceLength - 11); // after {"dirs":["
    const text = JSON.stringify({ dirs: [filler + '\u{1F600}' + 'b'.repeat(pieceLength)] });
    expect(text.charCodeAt(pieceLength) & 0xfc00).toBe(0xdc00);
    const { window, sent } = load(() => '1null');

    await expect(window.twinsift.invoke('scan_duplicates', JSON.parse(text))).resolves.toBeNull();

    const pieces = sent.filter((message) => message.piece !== undefined);
    const call = sent[sent.length - 1];
    expect(pieces.length).toBe(2);
    expect(pieces.every((message) => message.piece === call.before)).toBe(true);
    expect(pieces[0].text.length).toBe(pieceLength - 1);
    for (const message of pieces) {
      const last = message.text.charCodeAt(message.text.length - 1);
      expect(last >= 0xd800 && last <= 0xdbff).toBe(false);
    }
    expect(call.name).toBe('scan_duplicates');
    expect(pieces.map((message) => message.text).join('') + call.args).toBe(text);
  });

  it('gives each large call its own id', async () => {
    const { window, sent } = load(() => '1null');
    const big = { text: 'x'.repeat(pieceLength) };
    await window.twinsift.invoke('a', big);
    await window.twinsift.invoke('b', big);
    const calls = sent.filter((message) => message.name !== undefined);
    expect(calls.map((message) => message.before)).toEqual(['1', '2']);
  });

  // The program is slow to take each piece: only the release of a reply lets the page go on.
  // `refused` counts from 1 the piece the program refuses.
  const heldPieces = (refused) => {
    const held = [];
    let pieces = 0;
    const program = load((message) => {
      if (message.piece === undefined) return '1null';
      pieces += 1;
      const reply = pieces === refused ? '0full' : '1';
      return new Promise((release) => held.push(() => release(reply)));
    });
    return { ...program, held };
  };
  const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('keeps three pieces on their way while the program takes one', async () => {
    const text = JSON.stringify({ text: 'x'.repeat(4 * pieceLength) });
    const { window, sent, held } = heldPieces(0);
    const answered = window.twinsift.invoke('a', JSON.parse(text));
    const inFlight = [];
    for (;;) {
      await settled();
      inFlight.push(held.length);
      if (held.length === 0) break;
      held.shift()();
    }
    await expect(answered).resolves.toBeNull();
    // Three posted at once, then one more as each reply comes; never a fourth before a reply.
    expect(inFlight).toEqual([3, 3, 2, 1, 0]);
    const call = sent[sent.length - 1];
    expect(sent.filter((message) => message.piece !== undefined).length).toBe(4);
    expect(call.name).toBe('a');
    expect(
      sent
        .slice(0, -1)
        .map((message) => message.text)
        .join('') + call.args,
    ).toBe(text);
  });

  it.each([
    { name: 'the first', refused: 1 },
    { name: 'the second', refused: 2 },
    { name: 'the last', refused: 4 },
  ])('stops when $name of the pieces in flight is refused', async (c) => {
    const { window, sent, held } = heldPieces(c.refused);
    const answered = window.twinsift.invoke('a', { text: 'x'.repeat(4 * pieceLength) });
    answered.catch(() => undefined);
    while ((await settled(), held.length > 0)) held.shift()();
    await expect(answered).rejects.toBe('full');
    expect(sent.filter((message) => message.name !== undefined)).toEqual([]);
  });

  it('stops a large call at a piece the program refuses', async () => {
    const { window, sent } = load((message) => (message.piece !== undefined ? '0full' : '1null'));
    await expect(window.twinsift.invoke('a', { text: 'x'.repeat(pieceLength) })).rejects.toBe(
      'full',
    );
    expect(sent.filter((message) => message.name !== undefined)).toEqual([]);
  });
});

describe('listen', () => {
  it('hands each delivered event to its listeners in order until they unlisten', async () => {
    const { window } = load(() => '1null');
    const seen = [];
    const unlistenFirst = await window.twinsift.listen('log://log', (event) =>
      seen.push(['first', event]),
    );
    await window.twinsift.listen('log://log', (event) => seen.push(['second', event]));

    window.__twinsiftDeliver([
      ['log://log', { level: 3 }],
      ['nobody://listens', 1],
      ['log://log', null],
    ]);
    unlistenFirst();
    window.__twinsiftDeliver([['log://log', 'after']]);

    expect(seen).toEqual([
      ['first', { event: 'log://log', payload: { level: 3 } }],
      ['second', { event: 'log://log', payload: { level: 3 } }],
      ['first', { event: 'log://log', payload: null }],
      ['second', { event: 'log://log', payload: null }],
      ['second', { event: 'log://log', payload: 'after' }],
    ]);
  });

  it('goes on to the next listener when one throws', async () => {
    const { window } = load(() => '1null');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen = [];
    await window.twinsift.listen('window://close-requested', () => {
      throw new Error('broken listener');
    });
    await window.twinsift.listen('window://close-requested', (event) => seen.push(event.payload));

    window.__twinsiftDeliver([['window://close-requested', {}]]);

    expect(seen).toEqual([{}]);
    expect(logged).toHaveBeenCalledTimes(1);
  });
});

it('keeps the first bridge when the script runs twice in one page', () => {
  const { window } = load(() => '1null');
  const first = window.twinsift;
  new Function('window', source)(window);
  expect(window.twinsift).toBe(first);
  expect(Object.isFrozen(first)).toBe(true);
});
