import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchWithPuppet, orderPuppet as order, puppetEvents as events, sleep, startX, waitFor } from './harness.mjs';

// A voice call between the puppet page and a private PulseAudio daemon whose
// null sink "mic" is the microphone (on its monitor) and "speaker" the
// output.
let app;
let pulse;
let dir;
const players = [];

function pactl(...args) {
  return execFileSync('pactl', args, {
    env: { ...process.env, PULSE_SERVER: `unix:${dir}/native` }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'],
  });
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'zarvo-voice-'));
  pulse = spawn('pulseaudio', [
    '-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=no',
    '--realtime=no', '--high-priority=no', '--disable-shm=yes', '--log-level=error',
    '-L', `module-native-protocol-unix auth-anonymous=1 socket=${dir}/native`,
    '-L', 'module-null-sink sink_name=speaker format=float32le rate=24000 channels=1',
    '-L', 'module-null-sink sink_name=mic format=float32le rate=48000 channels=2',
  ], { env: { PATH: process.env.PATH, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: `${dir}/config` }, stdio: 'ignore' });
  await waitFor(() => { try { pactl('info'); return true; } catch { return false; } }, 10000, 'pulseaudio');
  pactl('set-default-sink', 'speaker');
  pactl('set-default-source', 'mic.monitor');
  const display = await startX();
  app = await launchWithPuppet(display, { PULSE_SERVER: `unix:${dir}/native` });
});
after(() => {
  for (const player of players) player.kill('SIGKILL');
  if (app && app.exitCode === null) app.kill('SIGTERM');
  pulse?.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
});

// A 1 kHz tone at half scale into the microphone, as 48 kHz stereo floats.
function playTone(seconds = 30) {
  const frames = 48000 * seconds;
  const samples = new Float32Array(frames * 2);
  for (let i = 0; i < frames; ++i) samples[2 * i] = samples[2 * i + 1] = 0.5 * Math.sin(2 * Math.PI * 1000 * i / 48000);
  const file = path.join(dir, 'tone.raw');
  writeFileSync(file, Buffer.from(samples.buffer));
  const player = spawn('pacat', ['--playback', '--raw', '-d', 'mic', '--format=float32le', '--rate=48000', '--channels=2', file],
    { env: { ...process.env, PULSE_SERVER: `unix:${dir}/native` }, stdio: 'ignore' });
  players.push(player);
  return player;
}

function pcm16(base64) {
  const bytes = Buffer.from(base64, 'base64');
  const samples = [];
  for (let i = 0; i + 1 < bytes.length; i += 2) samples.push(bytes.readInt16LE(i));
  return samples;
}
const rms = (samples) => Math.sqrt(samples.reduce((sum, s) => sum + (s / 32768) ** 2, 0) / samples.length);
function frequency(samples) {
  const rising = [];
  for (let i = 1; i < samples.length; ++i) if (samples[i - 1] < 0 && samples[i] >= 0) rising.push(i);
  return ((rising.length - 1) * 24000) / (rising.at(-1) - rising[0]);
}
const loudFrames = async () => (await events('micFrame')).filter((e) => e.detail[1] > 0.3);

test('the microphone reaches the page as 24 kHz PCM16 frames with their level', async () => {
  await order('post', { type: 'audioStart' });
  const tone = playTone();
  await waitFor(async () => (await loudFrames()).length >= 8, 20000, 'frames of the tone');
  const frames = await loudFrames();
  for (const { detail: [base64, level] } of frames.slice(1, -1)) {
    const samples = pcm16(base64);
    assert.ok(Math.abs(samples.length - 1024) <= 2, `${samples.length} samples`);
    assert.ok(Math.abs(rms(samples) - 0.5 / Math.SQRT2) < 0.0035, `level ${rms(samples)}`);
    assert.ok(Math.abs(frequency(samples) - 1000) < 3, `${frequency(samples)} Hz`);
    assert.ok(Math.abs(level - rms(samples)) < 1e-6, `sent ${level}, samples ${rms(samples)}`);
  }

  // Muted: no frames, and unmuted they come back.
  await order('post', { type: 'audioSetMuted', muted: true });
  await sleep(500);
  const muted = (await events('micFrame')).length;
  await sleep(700);
  assert.equal((await events('micFrame')).length, muted);
  await order('post', { type: 'audioSetMuted', muted: false });
  await waitFor(async () => (await events('micFrame')).length > muted + 3, 10000, 'frames after unmuting');
  tone.kill();
});

test("the page's audio is played with its energy, then speech ends once", async () => {
  const samples = new Int16Array(6000).map((_, i) => Math.round(8000 * Math.sin(i / 7)));
  const energy = Math.fround(Math.sqrt(samples.reduce((sum, s) => sum + Math.fround(s / 32768) ** 2, 0) / samples.length));
  const base64 = Buffer.from(samples.buffer).toString('base64');
  const endedBefore = (await events('speechEnded')).length;
  const sentAt = Date.now();
  await order('post', { type: 'audioPlay', base64 });
  await order('post', { type: 'audioPlay', base64 });
  await waitFor(async () => (await events('speechEnded')).length > endedBefore, 10000, 'speech to end');
  const energies = (await events('speakerEnergy')).filter((e) => e.at >= sentAt);
  assert.ok(energies.length >= 2);
  for (const e of energies.slice(0, 2)) assert.ok(Math.abs(e.detail - energy) < 1e-6, `${e.detail} vs ${energy}`);
  const [ended] = (await events('speechEnded')).slice(endedBefore);
  assert.ok(ended.at - sentAt >= 400, `ended ${ended.at - sentAt} ms after half a second of audio was sent`);
  await sleep(500);
  assert.equal((await events('speechEnded')).length, endedBefore + 1);

  await order('post', { type: 'audioStop' });
});
