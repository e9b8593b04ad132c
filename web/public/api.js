// The local server's API. Every call carries the launch token the app
// injected as window.__ZARVO_RAZOD_AUTH_TOKEN.

const NOT_CONNECTED = 'This page isn’t connected to the Quorin app.';
const UNREACHABLE = 'Quorin’s local server isn’t answering.';

async function failure(res) {
  if (res.status === 401) return new Error(NOT_CONNECTED);
  let message = '';
  try {
    message = (await res.json()).error;
  } catch {
    // Not JSON: the status says enough.
  }
  return new Error(message ? `The bot couldn’t answer: ${message}.` : `The server answered HTTP ${res.status}.`);
}

export function createApi({ fetch, token }) {
  const headers = (extra = {}) => ({ Authorization: `Bearer ${token() ?? ''}`, ...extra });

  async function request(path, init) {
    let res;
    try {
      res = await fetch(path, { cache: 'no-store', ...init });
    } catch (err) {
      if (err.name === 'AbortError') throw err;
      throw new Error(UNREACHABLE);
    }
    if (!res.ok) throw await failure(res);
    return res;
  }

  const getJson = async (path) => (await request(path, { headers: headers() })).json();

  return {
    roster: () => getJson('/api/roster'),
    usage: () => getJson('/api/usage'),
    // Streams a reply: onDelta gets each piece; resolves with the final
    // { usage, today } or rejects with the reason it failed.
    async chat(body, { signal, onDelta }) {
      const res = await request('/api/chat', {
        method: 'POST',
        headers: headers({ 'Content-Type': 'application/json' }),
        body: JSON.stringify(body),
        signal,
      });
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      for (;;) {
        const { value, done } = await reader.read();
        buffer += decoder.decode(value, { stream: !done });
        let newline;
        while ((newline = buffer.indexOf('\n')) >= 0) {
          const line = buffer.slice(0, newline);
          buffer = buffer.slice(newline + 1);
          if (!line.trim()) continue;
          const event = JSON.parse(line);
          if (event.type === 'delta') onDelta(String(event.text ?? ''));
          else if (event.type === 'done') return event;
          else if (event.type === 'error') throw new Error(`The bot couldn’t finish: ${event.message}.`);
        }
        if (done) throw new Error('The reply was cut off.');
      }
    },
  };
}
