// The audio worklet: the plug-in's engine (ostrilo.wasm) on the audio
// thread, one engine per channel, the dry/clipped switch and the output
// trim that matches their loudness.
//
// processorOptions:
//   wasm     the module's bytes
//   start    values the engine starts settled on ({Gain, Bias}, plain values)
//   changes  [frame, name, value] applied before the render quantum that
//            starts at frame (frames are multiples of the quantum), for
//            offline rendering
//   clipped  false to start on the dry signal (default true)
//   trim     the clipped signal's trim in dB (default 0: the engine's bits)
// Messages: {type: "set", name, value} takes effect at the next render
// quantum, as a host's point at offset 0 does; {type: "clipped", on} fades
// to the clipped or the dry signal over 10 ms (no click); {type: "trim", db}
// glides to a new trim over 10 ms; {type: "restart", start} starts the
// engine settled again. Every 50 ms the processor posts {type: "level",
// inRms, inPeak, outRms, outPeak} of its input and output (all channels);
// {type: "error", message} when the engine refuses the context's rate.
import { OstriloEngine } from "./engine.js";

const dbGain = (db) => 10 ** (db / 20);

class OstriloProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions ?? {};
    this.engine = new OstriloEngine(new WebAssembly.Module(o.wasm));
    this.startEngine(o.start ?? {});
    this.changes = (o.changes ?? []).slice().sort((a, b) => a[0] - b[0]);
    this.frame = 0;
    this.pending = [];
    this.mix = o.clipped === false ? 0 : 1; // 1: all clipped
    this.target = this.mix;
    this.trim = dbGain(o.trim ?? 0);
    this.trimTarget = this.trim;
    this.step = 1 / (0.01 * sampleRate);
    this.wet = [];
    this.silence = new Float32Array(128);
    this.levelEvery = Math.round(0.05 * sampleRate);
    this.level = { count: 0, inSum: 0, inPeak: 0, outSum: 0, outPeak: 0 };
    this.port.onmessage = (e) => this.message(e.data);
  }

  startEngine(start) {
    try {
      this.engine.start(sampleRate, start);
    } catch (e) {
      this.port.postMessage({ type: "error", message: e.message });
    }
  }

  message(m) {
    if (m.type === "set") this.pending.push([m.name, m.value]);
    else if (m.type === "clipped") this.target = m.on ? 1 : 0;
    else if (m.type === "trim") this.trimTarget = dbGain(m.db);
    else if (m.type === "restart") {
      this.pending.length = 0;
      this.startEngine(m.start ?? {});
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
    const mix0 = this.mix, trim0 = this.trim;
    const plain = mix0 === 1 && this.target === 1 && trim0 === 1 && this.trimTarget === 1;
    // the trim glides in 10 ms as a ratio per sample
    const trimStep = trim0 === this.trimTarget ? 1 : (this.trimTarget / trim0) ** (1 / Math.max(n, 0.01 * sampleRate));
    for (let ch = 0; ch < output.length; ++ch) {
      const dry = input[ch] ?? input[0] ?? this.silence.subarray(0, n);
      const out = output[ch];
      const engineChannel = Math.min(ch, this.engine.channels - 1);
      if (plain) {
        this.engine.process(engineChannel, dry, out);
        continue;
      }
      if (!this.wet[ch] || this.wet[ch].length < n) this.wet[ch] = new Float32Array(n);
      const wet = this.wet[ch].subarray(0, n);
      this.engine.process(engineChannel, dry, wet);
      // A linear crossfade between the two, each channel from the same point.
      let m = mix0, g = trim0;
      for (let i = 0; i < n; ++i) {
        if (m < this.target) m = Math.min(this.target, m + this.step);
        else if (m > this.target) m = Math.max(this.target, m - this.step);
        if (g !== this.trimTarget) {
          g *= trimStep;
          if ((trimStep > 1 && g > this.trimTarget) || (trimStep < 1 && g < this.trimTarget)) g = this.trimTarget;
        }
        const w = wet[i] * g;
        out[i] = m === 1 ? w : m === 0 ? dry[i] : dry[i] + (w - dry[i]) * m;
      }
      if (ch === output.length - 1) {
        this.mix = m;
        this.trim = g;
      }
    }
    this.frame += n;
    this.meter(input, output, n);
    return true;
  }

  meter(input, output, n) {
    const l = this.level;
    for (const x of input) {
      for (let i = 0; i < n; ++i) {
        const v = x[i];
        l.inSum += v * v;
        if (Math.abs(v) > l.inPeak) l.inPeak = Math.abs(v);
      }
    }
    for (const y of output) {
      for (let i = 0; i < n; ++i) {
        const v = y[i];
        l.outSum += v * v;
        if (Math.abs(v) > l.outPeak) l.outPeak = Math.abs(v);
      }
    }
    l.count += n;
    if (l.count >= this.levelEvery) {
      const ins = Math.max(1, input.length), outs = Math.max(1, output.length);
      this.port.postMessage({
        type: "level",
        inRms: input.length ? Math.sqrt(l.inSum / (l.count * ins)) : 0, inPeak: l.inPeak,
        outRms: Math.sqrt(l.outSum / (l.count * outs)), outPeak: l.outPeak,
      });
      Object.assign(l, { count: 0, inSum: 0, inPeak: 0, outSum: 0, outPeak: 0 });
    }
  }
}

registerProcessor("ostrilo", OstriloProcessor);
