// 16-bit little-endian mono PCM at 24 kHz, the format of the app's
// microphone frames and of the audio it plays for the page.

export const SAMPLE_RATE = 24000;

export function base64ToPcm(text) {
  let binary;
  try {
    binary = atob(text);
  } catch {
    return new Int16Array(0);
  }
  const view = new DataView(new ArrayBuffer(binary.length - (binary.length % 2)));
  for (let i = 0; i < view.byteLength; i++) view.setUint8(i, binary.charCodeAt(i));
  const samples = new Int16Array(view.byteLength / 2);
  for (let i = 0; i < samples.length; i++) samples[i] = view.getInt16(i * 2, true);
  return samples;
}

export function pcmToBase64(samples) {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  samples.forEach((s, i) => view.setInt16(i * 2, s, true));
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

// Splits samples into base64 chunks of at most `chunkSamples` samples.
export function pcmChunks(samples, chunkSamples = SAMPLE_RATE / 4) {
  const chunks = [];
  for (let i = 0; i < samples.length; i += chunkSamples) {
    chunks.push(pcmToBase64(samples.subarray(i, i + chunkSamples)));
  }
  return chunks;
}

export const durationMs = (sampleCount) => (sampleCount / SAMPLE_RATE) * 1000;
