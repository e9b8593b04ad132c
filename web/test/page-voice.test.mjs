// Voice calls in the page's logic: phases, the offline echo voice (finding an
// utterance by level and silence, replaying it as 24 kHz PCM16 chunks), the
// speaker signals, mute, and ElevenLabs transcription with a fake socket.
// Time is virtual: silence is counted in samples, delays use mock timers.
//   node --test web/test/page-voice.test.mjs

import { afterEach, beforeEach, describe, it, mock } from 'node:test';
import assert from 'node:assert/strict';
import { FakeSocket, settingsWith, settle, startCore } from './support/page.mjs';
import { base64ToPcm, pcmChunks, pcmToBase64 } from '../public/pcm.js';

const RATE = 24000;

// Every test runs on virtual time, so no timer of the page outlives it.
beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 1_000_000 }));
afterEach(() => mock.timers.reset());

// `ms` of a 220 Hz tone whose RMS is `level`, as the app's microphone frames
// carry it: base64 PCM16 and the level.
function frame(level, ms = 100) {
  const samples = new Int16Array((RATE * ms) / 1000);
  for (let i = 0; i < samples.length; i++) {
    samples[i] = Math.round(Math.sin((2 * Math.PI * 220 * i) / RATE) * level * Math.SQRT2 * 32767);
  }
  return { samples, base64: pcmToBase64(samples), level };
}

function feed(page, frames) {
  for (const f of frames) page.core.micFrame(f.base64, f.level);
}

const repeat = (n, make) => Array.from({ length: n }, make);
const played = (page) => page.posted.filter((m) => m.type === 'audioPlay').map((m) => base64ToPcm(m.base64));
const join = (parts) => Int16Array.from(parts.flatMap((p) => [...p]));

async function liveEchoCall() {
  const page = await startCore();
  page.core.command({ action: 'toggleVoiceCall' });
  feed(page, [frame(0.002)]);
  assert.equal(page.state.call.phase, 'live');
  page.take();
  return page;
}

describe('PCM16 helpers', () => {
  it('round-trips samples through base64 little-endian and splits chunks', () => {
    const samples = Int16Array.from([0, 1, -1, 32767, -32768, 256]);
    assert.equal(pcmToBase64(samples), 'AAABAP///38AgAAB');
    assert.deepEqual([...base64ToPcm(pcmToBase64(samples))], [...samples]);
    assert.deepEqual([...base64ToPcm('AQID')], [0x0201], 'a trailing odd byte is dropped');
    assert.deepEqual([...base64ToPcm('not base64!')], []);
    assert.deepEqual(pcmChunks(new Int16Array(13000)).map((c) => base64ToPcm(c).length), [6000, 6000, 1000]);
  });
});

describe('echo voice', () => {
  it('goes connecting → live → idle with the audio messages in order', async () => {
    const page = await startCore();
    page.take();
    page.core.command({ action: 'toggleVoiceCall' });
    assert.equal(page.state.open, true, 'a call opens the panel');
    assert.deepEqual(page.take().filter((m) => m.type !== 'focusInput').map((m) => m.type === 'hitRect' ? `hitRect:${m.callPhase}` : m.type),
      ['audioStart', 'audioSetMuted', 'hitRect:connecting']);
    feed(page, [frame(0.001)]);
    assert.deepEqual(page.take('hitRect').map((m) => m.callPhase), ['live']);
    feed(page, [frame(0.001), frame(0.001)]);
    assert.deepEqual(page.take('hitRect'), [], 'no report per frame');
    page.core.command({ action: 'toggleVoiceCall' });
    assert.deepEqual(page.take().map((m) => m.type === 'hitRect' ? `hitRect:${m.callPhase}` : m.type), ['audioStop', 'hitRect:idle']);
    feed(page, [frame(0.3)]);
    assert.equal(page.state.call.micLevel, 0, 'frames after the call are ignored');
  });

  it('replays an utterance, from just before it began to shortly after it ended', async () => {
    const page = await liveEchoCall();
    const quiet = repeat(5, () => frame(0.004));
    const speech = repeat(10, (_, i) => frame(0.1 + i * 0.01));
    const silence = repeat(7, () => frame(0.003));
    feed(page, quiet);
    assert.equal(page.state.call.activity, 'listening');
    feed(page, speech.slice(0, 1));
    assert.equal(page.state.call.activity, 'hearing');
    feed(page, speech.slice(1));
    feed(page, silence.slice(0, 6));
    assert.deepEqual(played(page), [], 'not before 700 ms of silence');
    feed(page, silence.slice(6));

    // 300 ms of lead-in, the second of speech and 150 ms of the silence after it.
    const expected = join([...quiet.slice(2), ...speech].map((f) => f.samples).concat([join(silence.map((f) => f.samples)).subarray(0, 3600)]));
    const chunks = played(page);
    assert.deepEqual(chunks.map((c) => c.length), [6000, 6000, 6000, 6000, 6000, 4800]);
    assert.deepEqual(join(chunks), expected);
    assert.equal(page.state.call.activity, 'replying');
    assert.equal(page.state.call.lastUtteranceMs, 1450);

    feed(page, repeat(20, () => frame(0.3)));
    assert.equal(played(page).length, 6, 'its own reply is not heard as speech');

    page.core.speakerEnergy(0.25);
    assert.equal(page.state.call.speakerLevel, 0.25);
    page.take();
    page.core.skipReply();
    assert.deepEqual(page.take(), [{ type: 'audioStopPlayback' }]);
    page.core.speechEnded();
    assert.deepEqual([page.state.call.activity, page.state.call.speakerLevel], ['listening', 0]);
    page.core.skipReply();
    assert.deepEqual(page.take().filter((m) => m.type === 'audioStopPlayback'), [], 'nothing to skip');
  });

  it('ignores short noises and cuts long speech at twelve seconds', async () => {
    const page = await liveEchoCall();
    feed(page, [frame(0.2, 200), ...repeat(8, () => frame(0.001))]);
    assert.deepEqual(played(page), [], 'a 200 ms click is no utterance');
    feed(page, repeat(121, () => frame(0.2)));
    assert.equal(join(played(page)).length, 12 * RATE);
  });

  it('clamps levels to 0-1', async () => {
    const page = await liveEchoCall();
    const levels = [[5, 1], [-1, 0], ['loud', 0], [NaN, 0], [0.5, 0.5]].map(([input]) => {
      page.core.speakerEnergy(input);
      return page.state.call.speakerLevel;
    });
    assert.deepEqual(levels, [1, 0, 0, 0, 0.5]);
  });

  it('mutes and unmutes, dropping what was heard so far', async () => {
    const page = await liveEchoCall();
    feed(page, repeat(3, () => frame(0.2)));
    page.core.setMuted(true);
    page.core.setMuted(true);
    assert.equal(page.state.call.activity, 'listening');
    feed(page, repeat(20, () => frame(0.2)));
    page.core.setMuted(false);
    feed(page, repeat(8, () => frame(0.001)));
    assert.deepEqual(page.take().filter((m) => m.type !== 'hitRect'), [
      { type: 'audioSetMuted', muted: true },
      { type: 'audioSetMuted', muted: false },
    ]);
  });

  it('gives up after ten seconds without a microphone frame', async () => {
    const page = await startCore();
    page.core.command({ action: 'toggleVoiceCall' });
    page.take();
    mock.timers.tick(9999);
    assert.equal(page.state.call.phase, 'connecting');
    mock.timers.tick(1);
    assert.equal(page.state.call.phase, 'idle');
    assert.match(page.state.call.error, /microphone/);
    assert.deepEqual(page.take().map((m) => m.type), ['audioStop', 'hitRect']);

    page.core.command({ action: 'toggleVoiceCall' });
    mock.timers.tick(5000);
    feed(page, [frame(0.001)]);
    for (let ms = 0; ms < 60_000; ms += 100) {
      mock.timers.tick(100);
      feed(page, [frame(0.001)]);
    }
    assert.equal(page.state.call.phase, 'live', 'a frame in time keeps the call');
    assert.equal(page.state.call.error, '');
    assert.equal(page.state.call.startedAt, 1_015_000, 'the call clock starts when it goes live');
  });

  it('ends a live call whose microphone frames stop, but not a muted one', async () => {
    const page = await liveEchoCall();
    page.core.setMuted(true);
    mock.timers.tick(60_000);
    assert.equal(page.state.call.phase, 'live', 'muted, no frames come');
    page.core.setMuted(false);
    mock.timers.tick(4999);
    assert.equal(page.state.call.phase, 'live');
    feed(page, [frame(0.001)]);
    mock.timers.tick(4999);
    assert.equal(page.state.call.phase, 'live');
    page.take();
    mock.timers.tick(1); // the app's audio stopped: its sound server went away
    assert.equal(page.state.call.phase, 'idle');
    assert.match(page.state.call.error, /microphone stopped/);
    assert.deepEqual(page.take().map((m) => m.type), ['audioStop', 'hitRect']);
    page.core.command({ action: 'toggleVoiceCall' });
    assert.equal(page.state.call.phase, 'connecting', 'a new call can start');
  });

  it('listens again if the app never reports the end of playback', async () => {
    const page = await liveEchoCall();
    feed(page, [...repeat(10, () => frame(0.2)), ...repeat(7, () => frame(0.001))]);
    assert.equal(page.state.call.activity, 'replying');
    mock.timers.tick(page.state.call.lastUtteranceMs + 1499);
    assert.equal(page.state.call.activity, 'replying');
    mock.timers.tick(1);
    assert.equal(page.state.call.activity, 'listening');
  });
});

describe('ElevenLabs voice', () => {
  async function elevenCall() {
    const page = await startCore();
    page.core.command({ action: 'settings', data: settingsWith({ voiceProvider: 'elevenlabs', elevenKey: '••••abcd' }) });
    page.take();
    page.core.command({ action: 'toggleVoiceCall' });
    return page;
  }

  it('asks for a token, opens the session with it, streams audio and sends what was said', async () => {
    const page = await elevenCall();
    assert.deepEqual(page.take('elevenToken'), [{ type: 'elevenToken', reqId: 'stt-1' }]);
    page.core.command({ action: 'elevenToken', reqId: 'stt-0', ok: true, token: 'stale' });
    assert.equal(FakeSocket.all.length, 0, 'answers to other requests are ignored');
    page.core.command({ action: 'elevenToken', reqId: 'stt-1', ok: true, token: 'tok/en+1' });
    const [socket] = FakeSocket.all;
    const url = new URL(socket.url);
    assert.equal(`${url.protocol}//${url.host}${url.pathname}`, 'wss://api.elevenlabs.io/v1/speech-to-text/realtime');
    assert.deepEqual(Object.fromEntries(url.searchParams), {
      model_id: 'scribe_v2_realtime', token: 'tok/en+1', audio_format: 'pcm_24000', commit_strategy: 'vad',
    });

    const f = frame(0.1);
    feed(page, [f]);
    assert.equal(page.state.call.phase, 'connecting', 'live only once the session is open');
    socket.open();
    assert.equal(page.state.call.phase, 'live');
    feed(page, [f]);
    assert.deepEqual(socket.sent, [{ message_type: 'input_audio_chunk', audio_base_64: f.base64, commit: false, sample_rate: 24000 }]);

    socket.receive({ message_type: 'partial_transcript', text: 'roll a' });
    assert.equal(page.state.call.partial, 'roll a');
    socket.receive({ message_type: 'committed_transcript', text: '  ' });
    socket.receive({ message_type: 'committed_transcript', text: 'roll a die' });
    await settle();
    assert.deepEqual(page.chats.map((c) => c.messages.at(-1).content), ['roll a die']);
    assert.deepEqual(page.state.callLines.map((l) => [l.who, l.text]), [['you', 'roll a die'], ['bot', 'roll a die']]);

    page.core.command({ action: 'toggleVoiceCall' });
    assert.equal(socket.closed, true);
  });

  it('ends the call with a clear reason when there is no token', async () => {
    const cases = [
      ['nokey', /Add your ElevenLabs key in Settings/],
      ['invalid', /refused the stored key/],
      ['permission', /may not use speech to text/],
      ['network', /Couldn’t reach ElevenLabs/],
      ['http 429', /HTTP 429/],
      [undefined, /unavailable/],
    ];
    for (const [error, reason] of cases) {
      const page = await elevenCall();
      page.core.command({ action: 'elevenToken', reqId: 'stt-1', ok: false, error });
      assert.equal(page.state.call.phase, 'idle', String(error));
      assert.match(page.state.call.error, reason);
      assert.ok(page.take().some((m) => m.type === 'audioStop'));
    }
  });

  it('renews a session that ran for a while and fails one that ends at once', async () => {
    const page = await elevenCall();
    page.core.command({ action: 'elevenToken', reqId: 'stt-1', ok: true, token: 't1' });
    FakeSocket.all[0].open();
    feed(page, [frame(0.01)]);
    page.take();
    for (let ms = 0; ms < 25_000; ms += 100) {
      mock.timers.tick(100);
      feed(page, [frame(0.01)]);
    }
    FakeSocket.all[0].drop();
    assert.equal(page.state.call.phase, 'live');
    assert.deepEqual(page.take('elevenToken'), [{ type: 'elevenToken', reqId: 'stt-2' }]);

    page.core.command({ action: 'elevenToken', reqId: 'stt-2', ok: true, token: 't2' });
    FakeSocket.all[1].open();
    mock.timers.tick(3000);
    FakeSocket.all[1].drop();
    assert.equal(page.state.call.phase, 'idle');
    assert.equal(page.state.call.error, 'The transcription session ended.');
  });
});
