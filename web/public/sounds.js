// Short, quiet interface sounds made with Web Audio: no files to load. The
// audio context is suspended again as soon as a sound has played, so
// nothing runs while the page is idle.

const NOTES = {
  open: [[660, 0], [880, 0.07]],
  close: [[880, 0], [587, 0.07]],
  send: [[1046, 0]],
  reply: [[784, 0], [1175, 0.09]],
};
const VOLUME = 0.04;

export function createSounds(enabled, AudioContextClass = globalThis.AudioContext) {
  let context = null;
  let playing = 0;

  return {
    play(name) {
      const notes = NOTES[name];
      if (!notes || !AudioContextClass || !enabled()) return;
      context ??= new AudioContextClass();
      context.resume?.();
      const start = context.currentTime + 0.01;
      playing += 1;
      notes.forEach(([frequency, offset], i) => {
        const t = start + offset;
        const osc = context.createOscillator();
        const gain = context.createGain();
        osc.frequency.value = frequency;
        gain.gain.setValueAtTime(0, t);
        gain.gain.linearRampToValueAtTime(VOLUME, t + 0.012);
        gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.16);
        osc.connect(gain).connect(context.destination);
        osc.start(t);
        osc.stop(t + 0.18);
        if (i === notes.length - 1) {
          osc.onended = () => {
            playing -= 1;
            if (playing === 0) context.suspend?.();
          };
        }
      });
    },
  };
}
