// Client for an OpenAI-compatible chat endpoint on this machine (llama.cpp's
// server, Ollama, LM Studio, ...). Only loopback addresses are accepted, so a
// roster file can never make the server talk to the network.

const LOOPBACK_NAMES = new Set(['localhost', '[::1]']);
const MAX_REPLY_CHARS = 200_000;

export class UpstreamError extends Error {}

// The endpoint's base URL without a trailing slash, or null when it is not a
// plain http(s) URL on a loopback host.
export function parseLocalEndpoint(text) {
  let url;
  try {
    url = new URL(String(text));
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  const loopback = LOOPBACK_NAMES.has(url.hostname) || /^127(\.\d{1,3}){3}$/.test(url.hostname);
  if (!loopback || url.username || url.password || url.search || url.hash) return null;
  return url.href.replace(/\/+$/, '').replace(/\/chat\/completions$/, '');
}

// Sends the conversation and returns the upstream response once its headers
// have arrived; throws UpstreamError when the model server is unreachable or
// refuses the request.
export async function openChat(backend, messages, signal) {
  const headers = { 'Content-Type': 'application/json', Accept: 'text/event-stream, application/json' };
  if (backend.apiKey) headers.Authorization = `Bearer ${backend.apiKey}`;
  let res;
  try {
    res = await fetch(`${backend.url}/chat/completions`, {
      method: 'POST',
      headers,
      body: JSON.stringify({ model: backend.model, messages, stream: true }),
      redirect: 'error',
      signal,
    });
  } catch (err) {
    if (signal?.aborted) throw err;
    throw new UpstreamError(`didn't answer (${err.cause?.code ?? err.cause?.message ?? err.name})`);
  }
  if (!res.ok) {
    res.body?.cancel().catch(() => {});
    throw new UpstreamError(`answered HTTP ${res.status}`);
  }
  return res;
}

function usageOf(value) {
  const u = value?.usage;
  if (!u || typeof u !== 'object') return null;
  return { tokensIn: Number(u.prompt_tokens) || 0, tokensOut: Number(u.completion_tokens) || 0 };
}

// Reads a streamed (server-sent events) or plain JSON completion, calling
// onDelta with each piece of text. Returns { text, usage } where usage is
// what the server reported, or null.
export async function readChat(res, onDelta) {
  let text = '';
  let usage = null;
  const take = (piece) => {
    if (typeof piece !== 'string' || piece === '') return;
    if (text.length + piece.length > MAX_REPLY_CHARS) throw new UpstreamError('sent an overlong reply');
    text += piece;
    onDelta(piece);
  };
  const takeEvent = (value) => {
    if (value?.error) throw new UpstreamError(`reported an error: ${String(value.error.message ?? value.error).slice(0, 200)}`);
    const choice = value?.choices?.[0];
    take(choice?.delta?.content ?? choice?.message?.content);
    usage = usageOf(value) ?? usage;
  };

  const type = res.headers.get('content-type') ?? '';
  if (!type.includes('text/event-stream')) {
    let value;
    try {
      value = JSON.parse(await res.text());
    } catch {
      throw new UpstreamError('sent something other than JSON');
    }
    takeEvent(value);
    return { text, usage };
  }

  const decoder = new TextDecoder();
  let buffer = '';
  for await (const chunk of res.body) {
    buffer += decoder.decode(chunk, { stream: true });
    let newline;
    while ((newline = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, newline).trim();
      buffer = buffer.slice(newline + 1);
      if (!line.startsWith('data:')) continue;
      const data = line.slice(5).trim();
      if (data === '[DONE]') return { text, usage };
      try {
        takeEvent(JSON.parse(data));
      } catch (err) {
        if (err instanceof UpstreamError) throw err;
        // A line that is not JSON (a keep-alive, say) is skipped.
      }
    }
  }
  return { text, usage };
}
