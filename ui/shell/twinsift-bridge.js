// The page's way to the program, run first in every page of the program's window (the program
// embeds this file when it is built). It defines `window.twinsift`:
//   invoke(name, args) → Promise: resolves with the command's value, rejects with its error text
//     (a string);
//   listen(event, handler) → Promise<unlisten>: the handler receives { event, payload }.
// Calls travel as { name, args } (args as JSON text) to the program's message handler
// `twinsift`, whose reply is a string: "1" and the JSON text of the value, "0" and the error
// text, or "2" and a ticket for a large value, which the page then takes piece by piece with
// { take: ticket } messages ("+" and a piece while more follow, "." and the last one). Arguments
// larger than a piece go ahead as { piece: id, text } messages, and the call names them with
// `before: id`. The program hands events over by calling `window.__twinsiftDeliver` with a list
// of [event, payload] pairs.
(() => {
  if (window.twinsift !== undefined) return;
  const channel = window.webkit.messageHandlers.twinsift;
  const listeners = new Map();
  let nextListener = 1;
  const asText = (error) =>
    typeof error === 'string'
      ? error
      : String(error && error.message !== undefined ? error.message : error);
  // Large arguments and answers travel in pieces of about a megabyte, one message each, so that
  // the program's main loop turns between them.
  const pieceLength = 1024 * 1024;
  let nextCall = 1;
  // The program sends every reply as the message's error text (see the program's side), so the
  // reply is the rejection's message; a fulfilled promise means nobody answered.
  const post = (message) =>
    channel.postMessage(message).then(
      () => {
        throw 'the program did not answer';
      },
      (error) => (error && typeof error.message === 'string' ? error.message : String(error)),
    );
  const takeAnswer = async (ticket) => {
    const pieces = [];
    for (;;) {
      const piece = await post({ take: ticket });
      if (piece[0] === '0') throw piece.slice(1);
      pieces.push(piece.slice(1));
      if (piece[0] === '.') return JSON.parse(pieces.join(''));
    }
  };
  // Pieces are posted while those before them are still on their way: waiting for each reply
  // before the next post left both processes idle in turn and took twice as long. Three in
  // flight keep both busy (two took a fifth longer), and the program's main loop still turns
  // after a few pieces at most. The program takes messages in the order they were posted.
  const piecesInFlight = 3;
  const taken = async (posted) => {
    const reply = await posted;
    if (reply[0] !== '1') throw reply.slice(1);
  };
  const sendPieces = async (id, text) => {
    let start = 0;
    const inFlight = [];
    while (text.length - start > pieceLength) {
      let end = start + pieceLength;
      const unit = text.charCodeAt(end);
      if (unit >= 0xdc00 && unit <= 0xdfff) end -= 1; // never split a surrogate pair
      if (inFlight.length === piecesInFlight) await taken(inFlight.shift());
      const posted = post({ piece: id, text: text.slice(start, end) });
      posted.catch(() => undefined); // its failure counts when awaited, not as unhandled before
      inFlight.push(posted);
      start = end;
    }
    for (const posted of inFlight) await taken(posted);
    return start;
  };
  const send = async (name, text) => {
    const call = { name: String(name), args: text };
    if (text.length > pieceLength) {
      const id = String(nextCall++);
      const start = await sendPieces(id, text);
      call.args = text.slice(start);
      call.before = id;
    }
    const reply = await post(call);
    if (reply[0] === '1') return JSON.parse(reply.slice(1));
    if (reply[0] === '2') return takeAnswer(reply.slice(1));
    throw reply.slice(1);
  };
  const invoke = (name, args) => {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return send(name, text).catch((error) => {
      throw asText(error);
    });
  };
  const listen = (event, handler) => {
    const id = nextListener++;
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return Promise.resolve(() => {
      const forEvent = listeners.get(name);
      if (forEvent !== undefined) forEvent.delete(id);
    });
  };
  const deliver = (events) => {
    for (const [event, payload] of events) {
      const forEvent = listeners.get(event);
      if (forEvent === undefined) continue;
      for (const handler of [...forEvent.values()]) {
        try {
          handler({ event, payload });
        } catch (error) {
          console.error(error);
        }
      }
    }
  };
  Object.defineProperty(window, 'twinsift', { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, '__twinsiftDeliver', { value: deliver });
})();
