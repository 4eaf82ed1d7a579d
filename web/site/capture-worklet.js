// The audio thread's part of a capture: the sound input's frames,
// interleaved, posted to the page in blocks (each moved, not copied). At
// "stop" the frames of the block begun are posted, then the end.
class TarnuCapture extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.channels = o.channels;
    this.frames = o.blockFrames;
    this.fresh();
    this.stopped = false;
    this.port.onmessage = (e) => {
      if (e.data !== 'stop' || this.stopped) return;
      this.stopped = true;
      if (this.at > 0) this.post();
      this.port.postMessage({ end: true });
    };
  }
  fresh() {
    this.block = new Float32Array(this.frames * this.channels);
    this.at = 0;
  }
  post() {
    const block = this.at === this.block.length ? this.block : this.block.slice(0, this.at);
    this.port.postMessage({ block }, [block.buffer]);
    this.fresh();
  }
  process(inputs) {
    if (this.stopped) return false;
    const input = inputs[0];
    // No input yet (the source is connected on the next quantum): nothing
    // has been heard, so nothing is kept.
    if (!input || input.length === 0) return true;
    const n = input[0].length;
    for (let i = 0; i < n; ++i) {
      for (let c = 0; c < this.channels; ++c) this.block[this.at++] = c < input.length ? input[c][i] : 0;
      if (this.at === this.block.length) this.post();
    }
    return true;
  }
}
registerProcessor('tarnu-capture', TarnuCapture);
