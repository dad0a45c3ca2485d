// The audio worklet: the plug-in's engine (ostrilo.wasm) on the audio
// thread, one engine per channel, and the dry/clipped switch.
//
// processorOptions:
//   wasm     the module's bytes
//   start    values the engine starts settled on ({Gain, Bias}, plain values)
//   changes  [frame, name, value] applied before the render quantum that
//            starts at frame (frames are multiples of the quantum), for
//            offline rendering
//   clipped  false to start on the dry signal (default true)
// Messages: {type: "set", name, value} takes effect at the next render
// quantum, as a host's point at offset 0 does; {type: "clipped", on} fades
// to the clipped or the dry signal over 10 ms (no click); {type: "restart",
// start} starts the engine settled again. Every 100 ms the processor posts
// {type: "level", rms, peak} of its output.
import { OstriloEngine } from "./engine.js";

class OstriloProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions ?? {};
    this.engine = new OstriloEngine(new WebAssembly.Module(o.wasm));
    this.engine.start(sampleRate, o.start ?? {});
    this.changes = (o.changes ?? []).slice().sort((a, b) => a[0] - b[0]);
    this.frame = 0;
    this.pending = [];
    this.mix = o.clipped === false ? 0 : 1; // 1: all clipped
    this.target = this.mix;
    this.step = 1 / (0.01 * sampleRate);
    this.wet = [];
    this.silence = new Float32Array(128);
    this.levelEvery = Math.round(0.1 * sampleRate);
    this.levelCount = 0;
    this.levelSum = 0;
    this.levelPeak = 0;
    this.port.onmessage = (e) => this.message(e.data);
  }

  message(m) {
    if (m.type === "set") this.pending.push([m.name, m.value]);
    else if (m.type === "clipped") this.target = m.on ? 1 : 0;
    else if (m.type === "restart") {
      this.pending.length = 0;
      this.engine.start(sampleRate, m.start ?? {});
    }
  }

  process(inputs, outputs) {
    const input = inputs[0];
    const output = outputs[0];
    const n = output[0].length;
    // What arrived since the last quantum, and what the schedule has for this one.
    for (const [name, value] of this.pending) this.engine.set(name, value);
    this.pending.length = 0;
    while (this.changes.length && this.changes[0][0] <= this.frame) {
      const [, name, value] = this.changes.shift();
      this.engine.set(name, value);
    }
    if (this.silence.length < n) this.silence = new Float32Array(n);
    const mix0 = this.mix;
    for (let ch = 0; ch < output.length; ++ch) {
      const dry = input[ch] ?? input[0] ?? this.silence.subarray(0, n);
      const out = output[ch];
      const engineChannel = Math.min(ch, this.engine.channels - 1);
      if (mix0 === 1 && this.target === 1) {
        this.engine.process(engineChannel, dry, out);
        continue;
      }
      if (!this.wet[ch] || this.wet[ch].length < n) this.wet[ch] = new Float32Array(n);
      const wet = this.wet[ch].subarray(0, n);
      this.engine.process(engineChannel, dry, wet);
      // A linear crossfade between the two, each channel from the same point.
      let m = mix0;
      for (let i = 0; i < n; ++i) {
        if (m < this.target) m = Math.min(this.target, m + this.step);
        else if (m > this.target) m = Math.max(this.target, m - this.step);
        out[i] = m === 1 ? wet[i] : m === 0 ? dry[i] : dry[i] + (wet[i] - dry[i]) * m;
      }
      if (ch === output.length - 1) this.mix = m;
    }
    this.frame += n;
    this.meter(output[0], n);
    return true;
  }

  meter(out, n) {
    for (let i = 0; i < n; ++i) {
      const v = out[i];
      this.levelSum += v * v;
      const a = Math.abs(v);
      if (a > this.levelPeak) this.levelPeak = a;
    }
    this.levelCount += n;
    if (this.levelCount >= this.levelEvery) {
      this.port.postMessage({ type: "level", rms: Math.sqrt(this.levelSum / this.levelCount), peak: this.levelPeak });
      this.levelCount = 0;
      this.levelSum = 0;
      this.levelPeak = 0;
    }
  }
}

registerProcessor("ostrilo", OstriloProcessor);
