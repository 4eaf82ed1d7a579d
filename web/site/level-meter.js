// The sound input's level, channel by channel, from the blocks of frames
// as they arrive: the peak and RMS of the last block, and over the recent
// seconds each channel's loudest peak and whether a sample clipped. The
// warnings are those of tarnu-kit capture's level meter, by its figures
// (the engine hands them over: `figures`): a channel that clips, a signal
// too low for the decoder to read in a 16-bit capture, a channel that
// carries nothing while another carries the tape. The worker is busy for
// seconds at a time converting a section, so the page meters the blocks
// itself, on their way to it.
'use strict';

function dbfs(v) { return v > 0 ? 20 * Math.log10(v) : -Infinity; }

function fmtDb(v) {
  const d = dbfs(v);
  return d === -Infinity ? '-\u221e dBFS' : d.toFixed(1) + ' dBFS';
}

class LevelMeter {
  // figures: { clip, lowest, recentSeconds } (full scale 1); until they
  // are known, levels are shown and nothing is judged.
  constructor(rate, channels) {
    this.rate = rate;
    this.channels = channels;
    this.figures = null;
    this.recent = [];  // per block: { frames, peak: [...], clipped: [...] }
    this.last = { peak: new Array(channels).fill(0), rms: new Array(channels).fill(0) };
  }

  add(block) {
    const ch = this.channels;
    const frames = Math.floor(block.length / ch);
    const clip = this.figures ? this.figures.clip : Infinity;
    const peak = new Array(ch).fill(0), sum = new Array(ch).fill(0), clipped = new Array(ch).fill(false);
    for (let i = 0; i < frames; ++i)
      for (let c = 0; c < ch; ++c) {
        const v = Math.abs(block[i * ch + c]);
        if (v > peak[c]) peak[c] = v;
        sum[c] += v * v;
        if (v >= clip) clipped[c] = true;
      }
    this.last = { peak, rms: sum.map((s) => Math.sqrt(s / Math.max(1, frames))) };
    this.recent.push({ frames, peak, clipped });
    const span = (this.figures ? this.figures.recentSeconds : 3) * this.rate;
    let kept = this.recent.reduce((a, b) => a + b.frames, 0);
    while (this.recent.length > 1 && kept - this.recent[0].frames >= span) kept -= this.recent.shift().frames;
  }

  // Over the recent seconds: each channel's loudest peak, and the
  // warnings, each { kind: 'clip' | 'low' | 'nothing', channel, text }.
  state() {
    const ch = this.channels;
    const loudest = new Array(ch).fill(0), clipped = new Array(ch).fill(false);
    for (const b of this.recent)
      for (let c = 0; c < ch; ++c) { loudest[c] = Math.max(loudest[c], b.peak[c]); clipped[c] = clipped[c] || b.clipped[c]; }
    const warnings = [];
    const f = this.figures;
    // Judged only over whole recent seconds: the first moments of a
    // capture say too little about the tape.
    const judged = f && this.recent.reduce((a, b) => a + b.frames, 0) >= f.recentSeconds * this.rate;
    if (!f) return { peak: loudest, warnings, last: this.last };
    const name = (c) => (ch === 2 ? (c === 0 ? 'left (channel 1)' : 'right (channel 2)') : 'channel ' + (c + 1));
    const readable = loudest.map((v) => v >= f.lowest);
    const anyReadable = readable.some(Boolean);
    for (let c = 0; c < ch; ++c) {
      if (clipped[c]) warnings.push({ kind: 'clip', channel: c, text: name(c) + ' clips: turn the level down' });
      if (judged && !readable[c] && anyReadable)
        warnings.push({ kind: 'nothing', channel: c, text: name(c) + ' carries nothing: check the cable (a mono plug in a stereo socket?)' });
    }
    if (judged && !anyReadable)
      for (let c = 0; c < ch; ++c)
        warnings.push({ kind: 'low', channel: c, text: (ch === 1 ? 'the signal' : name(c)) + ' is too low to read (under ' +
          fmtDb(f.lowest) + '): turn the level up (is the tape playing?)' });
    return { peak: loudest, warnings, last: this.last };
  }
}
