// A stand-in for an OpenAI-compatible chat server on this machine (what
// llama.cpp's server or Ollama offer), on a free loopback port. `mode`
// picks its behaviour for the next requests.

import http from 'node:http';

export async function startFakeModel() {
  const model = { mode: 'stream', requests: [], aborted: 0 };
  const server = http.createServer(async (req, res) => {
    let body = '';
    for await (const chunk of req) body += chunk;
    model.requests.push({ method: req.method, url: req.url, headers: req.headers, body: JSON.parse(body || 'null') });
    res.on('close', () => { if (!res.writableFinished) model.aborted += 1; });
    const event = (value) => res.write(`data: ${JSON.stringify(value)}\n\n`);
    switch (model.mode) {
      case 'stream':
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        res.write(': keep-alive\n\n');
        for (const piece of ['Hel', 'lo', ' there']) event({ choices: [{ delta: { content: piece } }] });
        event({ choices: [{ delta: {}, finish_reason: 'stop' }], usage: { prompt_tokens: 11, completion_tokens: 3 } });
        res.end('data: [DONE]\n\n');
        break;
      case 'json':
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: 'Whole answer' } }] }));
        break;
      case 'fail':
        res.writeHead(500, { 'Content-Type': 'application/json' });
        res.end('{"error":{"message":"model not loaded"}}');
        break;
      case 'broken':
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        event({ choices: [{ delta: { content: 'Par' } }] });
        event({ error: { message: 'out of memory' } });
        res.end();
        break;
      case 'hang':
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        event({ choices: [{ delta: { content: 'thinking' } }] });
        model.hanging = res; // never ends unless the client goes away
        break;
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  model.port = server.address().port;
  model.url = `http://127.0.0.1:${model.port}/v1`;
  model.close = () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); });
  return model;
}
