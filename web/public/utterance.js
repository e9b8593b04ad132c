// Finds one spoken utterance in a stream of microphone frames by level and
// silence: speech starts when the level rises above `startLevel` and ends
// after `endSilenceMs` of audio below `stopLevel`. Time is counted in
// samples, so the result does not depend on when frames arrive.

import { SAMPLE_RATE } from './pcm.js';

const ms = (value) => Math.round((value / 1000) * SAMPLE_RATE);

export function createUtteranceDetector({
  startLevel = 0.04,
  stopLevel = 0.02,
  endSilenceMs = 700,
  minSpeechMs = 300,
  maxMs = 12000,
  preRollMs = 250,
  tailMs = 150,
} = {}) {
  let preRoll = []; // recent quiet frames, kept to catch the first syllable
  let preRollSamples = 0;
  let frames = null; // frames of the current utterance, or null while waiting
  let total = 0;
  let voiced = 0;
  let silence = 0;

  const join = (list) => {
    const out = new Int16Array(list.reduce((n, f) => n + f.length, 0));
    let at = 0;
    for (const f of list) { out.set(f, at); at += f.length; }
    return out;
  };

  function reset() {
    preRoll = [];
    preRollSamples = 0;
    frames = null;
    total = voiced = silence = 0;
  }

  function finish() {
    const enough = voiced >= ms(minSpeechMs);
    // Keep a short tail of the closing silence so the end does not sound cut.
    const audio = join(frames);
    const end = audio.length - Math.max(0, silence - ms(tailMs));
    reset();
    return enough ? audio.subarray(0, end) : null;
  }

  // Feeds one frame; returns the utterance's samples when one has just ended.
  function feed(samples, level) {
    if (frames === null) {
      if (level < startLevel) {
        preRoll.push(samples);
        preRollSamples += samples.length;
        while (preRoll.length > 1 && preRollSamples - preRoll[0].length >= ms(preRollMs)) {
          preRollSamples -= preRoll.shift().length;
        }
        return null;
      }
      frames = preRoll;
      total = preRollSamples;
      preRoll = [];
      preRollSamples = 0;
    }
    frames.push(samples);
    total += samples.length;
    if (level >= stopLevel) {
      voiced += samples.length;
      silence = 0;
    } else {
      silence += samples.length;
    }
    if (silence >= ms(endSilenceMs) || total >= ms(maxMs)) return finish();
    return null;
  }

  return { feed, reset, get hearing() { return frames !== null; } };
}
