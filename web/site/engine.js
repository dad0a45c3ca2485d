// The plug-in's engine in WebAssembly (ostrilo.wasm), one engine per
// channel, driven as the plug-in's component drives it. Used by the audio
// worklet, the page and the tests alike.

// The table the page shows and the engine takes, read from the module (its
// tables are the plug-in's own).
export function parameterTable(exports) {
  const view = new Uint8Array(exports.memory.buffer);
  const list = [];
  for (let i = 0; i < exports.ostrilo_param_count(); ++i) {
    let p = exports.ostrilo_param_name(i);
    let name = "";
    while (view[p]) name += String.fromCharCode(view[p++]);
    list.push({
      index: i,
      name,
      min: exports.ostrilo_param_min(i),
      max: exports.ostrilo_param_max(i),
      defaultValue: exports.ostrilo_param_default(i),
    });
  }
  return list;
}

// The engine's highest rate in Hz (ENGINE_MAX_SAMPLE_RATE).
export const MAX_RATE = 1e8;

export class OstriloEngine {
  // module: a compiled WebAssembly.Module of ostrilo.wasm (it imports nothing).
  constructor(module) {
    this.exports = new WebAssembly.Instance(module, {}).exports;
    this.params = parameterTable(this.exports);
    this.block = this.exports.ostrilo_block();
    this.channels = this.exports.ostrilo_channels();
    this.rate = 0;
    // The memory never grows (the module fixes its size), so these views stay valid.
    this.buffers = [];
    for (let ch = 0; ch < this.channels; ++ch)
      this.buffers.push(new Float32Array(this.exports.memory.buffer, this.exports.ostrilo_buffer(ch), this.block));
  }

  // Position of a parameter by name ("Gain", "Bias"), or -1.
  find(name) {
    return this.params.findIndex((p) => p.name === name);
  }

  // Every channel as the plug-in starts: defaults, then the values in `start`
  // ({Gain: 2, Bias: 0.3}, plain values), then the rate set and the engine
  // reset, so the engine starts settled on them instead of gliding there.
  // Throws a RangeError for a rate the engine refuses (not above 0 Hz, or
  // above its highest, 100 MHz): ostrilo_start then says so by a non-zero
  // result, and its channels give silence.
  start(rate, start = {}) {
    const x = this.exports;
    // (the module takes the rate as a float, and so is it judged here)
    let refused = !(Math.fround(rate) > 0 && Math.fround(rate) <= MAX_RATE);
    for (let ch = 0; ch < this.channels; ++ch) {
      x.ostrilo_init(ch);
      for (const [name, value] of Object.entries(start)) {
        const i = this.find(name);
        if (i >= 0) x.ostrilo_set_parameter(ch, i, value);
      }
      if (!refused) refused = Boolean(x.ostrilo_start(ch, rate));
    }
    this.rate = refused ? 0 : rate;
    if (refused) throw new RangeError(`the engine refuses a sample rate of ${rate} Hz (it runs from above 0 to 100 MHz)`);
  }

  // A new target (plain value) for every channel; the engine glides to it
  // from the next sample it processes, as a host's point at offset 0 does.
  set(name, value) {
    const i = this.find(name);
    if (i < 0) return false;
    for (let ch = 0; ch < this.channels; ++ch) this.exports.ostrilo_set_parameter(ch, i, value);
    return true;
  }

  // input and output: Float32Arrays of the same length (may be the same one).
  // A block the size of a render quantum costs one copy in, one call and
  // one copy out, with no new views (the last length's is kept).
  process(ch, input, output) {
    const x = this.exports;
    const buf = this.buffers[ch];
    for (let done = 0; done < input.length; ) {
      const n = Math.min(this.block, input.length - done);
      buf.set(n === input.length ? input : input.subarray(done, done + n));
      x.ostrilo_process(ch, n);
      output.set(this.view(ch, n), done);
      done += n;
    }
  }

  // The first n samples of channel ch's buffer.
  view(ch, n) {
    if (n === this.block) return this.buffers[ch];
    this.views ??= [];
    const v = this.views[ch];
    if (v && v.length === n) return v;
    return (this.views[ch] = this.buffers[ch].subarray(0, n));
  }
}

// Each of `channels` (Float32Arrays of one length) through channel 0 of
// `engine` in turn, as a host runs one instance of the plug-in per channel:
// started settled on `start` at `rate`, then `changes` ([frame, name,
// value], sorted by frame; of two at one frame the later wins) each set
// before the sample at its frame. Resolves to the outputs. `pause`, when
// given, is awaited between slices, so that a long render leaves the page
// responsive. Splitting the blocks does not change the bits, so this gives
// what the worklet gives for the same input and changes.
export async function renderChannels(engine, channels, rate, changes = [], start = {}, pause = null) {
  const SLICE = 1 << 17;
  const sorted = changes.map((c, i) => [c, i]).sort((a, b) => a[0][0] - b[0][0] || a[1] - b[1]).map((x) => x[0]);
  const outputs = [];
  for (const input of channels) {
    const output = new Float32Array(input.length);
    engine.start(rate, start);
    let from = 0, next = 0, sinceBreak = 0;
    while (from < input.length) {
      while (next < sorted.length && sorted[next][0] <= from) {
        engine.set(sorted[next][1], sorted[next][2]);
        ++next;
      }
      const to = Math.min(input.length, next < sorted.length ? sorted[next][0] : input.length, from + SLICE);
      engine.process(0, input.subarray(from, to), output.subarray(from, to));
      sinceBreak += to - from;
      from = to;
      if (pause && sinceBreak >= SLICE) {
        sinceBreak = 0;
        await pause();
      }
    }
    outputs.push(output);
  }
  return outputs;
}
