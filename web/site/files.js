// Audio files on the page: the rate a file was made at (read from its
// header, so that it is decoded without resampling), what is played of a
// file with more than two channels, and the WAV file the download writes.
// Plain functions, tested under Node (web/tests/values.mjs).

// The sample rate a file's header gives, or 0 where the format is not one of
// these or the header is short: WAV (RIFF, RF64), AIFF and AIFF-C, FLAC,
// Ogg (Vorbis; Opus and anything else in Ogg decode at 48 kHz), MP3 (after
// any ID3v2 tag).
export function fileRate(bytes) {
  const b = new Uint8Array(bytes.buffer ?? bytes, bytes.byteOffset ?? 0, bytes.byteLength);
  const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
  const tag = (at, s) => at + s.length <= b.length && [...s].every((c, i) => b[at + i] === c.charCodeAt(0));
  if ((tag(0, "RIFF") || tag(0, "RF64")) && tag(8, "WAVE")) {
    for (let at = 12; at + 8 <= b.length; ) {
      const size = v.getUint32(at + 4, true);
      if (tag(at, "fmt ") && at + 16 <= b.length) return v.getUint32(at + 12, true);
      at += 8 + size + (size & 1);
    }
    return 0;
  }
  if (tag(0, "FORM") && (tag(8, "AIFF") || tag(8, "AIFC"))) {
    for (let at = 12; at + 8 <= b.length; ) {
      const size = v.getUint32(at + 4, false);
      if (tag(at, "COMM") && at + 26 <= b.length) return extended80(v, at + 16);
      at += 8 + size + (size & 1);
    }
    return 0;
  }
  if (tag(0, "fLaC") && b.length >= 21) return (b[18] << 12) | (b[19] << 4) | (b[20] >> 4);
  if (tag(0, "OggS") && b.length >= 27) {
    const at = 27 + b[26]; // past the segment table
    if (tag(at, "\x01vorbis") && at + 16 <= b.length) return v.getUint32(at + 12, true);
    if (tag(at, "OpusHead")) return 48000;
    return 0;
  }
  let at = 0;
  if (tag(0, "ID3") && b.length >= 10) at = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
  for (const end = Math.min(b.length - 4, at + 4096); at <= end; ++at) {
    if (b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) continue;
    const version = (b[at + 1] >> 3) & 3, layer = (b[at + 1] >> 1) & 3, index = (b[at + 2] >> 2) & 3;
    if (version === 1 || layer === 0 || index === 3) continue;
    const base = [44100, 48000, 32000][index];
    return version === 3 ? base : version === 2 ? base / 2 : base / 4;
  }
  return 0;
}

// AIFF's 80-bit extended float (the rate), big-endian at `at`.
function extended80(v, at) {
  const exp = v.getUint16(at, false) & 0x7fff;
  const hi = v.getUint32(at + 2, false), lo = v.getUint32(at + 6, false);
  if (exp === 0 && hi === 0 && lo === 0) return 0;
  return (hi * 2 ** 32 + lo) * 2 ** (exp - 16383 - 63);
}

// What is played of `channels` (Float32Arrays): one or two as they are;
// more mixed down to two, the first two as left and right and every other
// channel into both at −3 dB, so that none is lost. Returns {left, right
// (null for mono), text}: text says plainly what is played.
export function playedChannels(channels) {
  const n = channels.length;
  if (n === 1) return { left: channels[0], right: null, text: "mono" };
  if (n === 2) return { left: channels[0], right: channels[1], text: "stereo" };
  const len = channels[0].length, g = Math.SQRT1_2;
  const left = Float32Array.from(channels[0]), right = Float32Array.from(channels[1]);
  for (let c = 2; c < n; ++c) {
    const x = channels[c];
    for (let i = 0; i < len; ++i) {
      left[i] += g * x[i];
      right[i] += g * x[i];
    }
  }
  return {
    left, right,
    text: `${n} channels, played as two: channels 1 and 2 left and right, ` +
      `channel${n > 3 ? "s 3 to " + n : " 3"} into both at −3 dB`,
  };
}

// A WAV file of 32-bit float samples: one Float32Array per channel, all of
// one length. WAVE_FORMAT_IEEE_FLOAT with a fact chunk for one or two
// channels, WAVE_FORMAT_EXTENSIBLE (no speaker positions) for more.
export function wavFloat32(channels, rate) {
  const n = channels.length, frames = channels[0].length;
  const extensible = n > 2;
  const fmtSize = extensible ? 40 : 18;
  const dataBytes = frames * n * 4;
  const size = 12 + (8 + fmtSize) + 12 + 8 + dataBytes;
  const out = new ArrayBuffer(size);
  const v = new DataView(out);
  let at = 0;
  const str = (s) => { for (const c of s) v.setUint8(at++, c.charCodeAt(0)); };
  const u16 = (x) => { v.setUint16(at, x, true); at += 2; };
  const u32 = (x) => { v.setUint32(at, x, true); at += 4; };
  str("RIFF"); u32(size - 8); str("WAVE");
  str("fmt "); u32(fmtSize);
  u16(extensible ? 0xfffe : 3); u16(n); u32(rate); u32(rate * n * 4); u16(n * 4); u16(32);
  if (extensible) {
    u16(22); u16(32); u32(0);
    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
    u32(3); u16(0x0000); u16(0x0010); for (const x of [0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71]) v.setUint8(at++, x);
  } else {
    u16(0);
  }
  str("fact"); u32(4); u32(frames);
  str("data"); u32(dataBytes);
  // interleaved, then copied in as bytes (the data need not sit on a multiple of 4)
  const samples = new Float32Array(frames * n);
  for (let c = 0; c < n; ++c) {
    const x = channels[c];
    for (let i = 0; i < frames; ++i) samples[i * n + c] = x[i];
  }
  new Uint8Array(out, at).set(new Uint8Array(samples.buffer));
  return out;
}
