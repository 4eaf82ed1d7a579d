// The sound input's level, channel by channel, from the blocks of frames
// as they arrive: the peak and RMS of the last block, and over the last
// two seconds the peak, whether a sample clipped, and whether the channel
// carries anything at all. It says in plain words what to change.
'use strict';

const LEVEL = {
  clip: 0.99,              // a peak at or above this has clipped (or is about to)
  // Too low: the peak over the window under -30 dBFS. (The command line's
  // level meter, when it has one, is the figure to follow.)
  lowDb: -30,
  // A channel whose peak stays under -60 dBFS while another has signal
  // carries nothing (a mono plug in a stereo socket, a dead lead).
  nothingDb: -60,
  windowSeconds: 2,
};

function dbfs(v) { return v > 0 ? 20 * Math.log10(v) : -Infinity; }

class LevelMeter {
  constructor(rate, channels) {
    this.rate = rate;
    this.channels = channels;
    this.recent = [];  // per block: { frames, peak: [...], clipped: [...] }
    this.last = { peak: new Array(channels).fill(0), rms: new Array(channels).fill(0) };
    this.clips = new Array(channels).fill(0);  // samples clipped since the start
  }

  add(block) {
    const ch = this.channels;
    const frames = Math.floor(block.length / ch);
    const peak = new Array(ch).fill(0), sum = new Array(ch).fill(0), clipped = new Array(ch).fill(false);
    for (let i = 0; i < frames; ++i)
      for (let c = 0; c < ch; ++c) {
        const v = Math.abs(block[i * ch + c]);
        if (v > peak[c]) peak[c] = v;
        sum[c] += v * v;
        if (v >= LEVEL.clip) { clipped[c] = true; this.clips[c]++; }
      }
    this.last = { peak, rms: sum.map((s) => Math.sqrt(s / Math.max(1, frames))) };
    this.recent.push({ frames, peak, clipped });
    let kept = this.recent.reduce((a, b) => a + b.frames, 0);
    while (this.recent.length > 1 && kept - this.recent[0].frames >= LEVEL.windowSeconds * this.rate)
      kept -= this.recent.shift().frames;
  }

  // Over the window: each channel's peak, and the warnings in words.
  state() {
    const ch = this.channels;
    const peak = new Array(ch).fill(0), clipped = new Array(ch).fill(false);
    for (const b of this.recent)
      for (let c = 0; c < ch; ++c) { peak[c] = Math.max(peak[c], b.peak[c]); clipped[c] = clipped[c] || b.clipped[c]; }
    const name = (c) => (ch === 2 ? (c === 0 ? 'left' : 'right') : 'channel ' + (c + 1));
    const loudest = Math.max(...peak);
    const warnings = [];
    for (let c = 0; c < ch; ++c) {
      if (clipped[c]) warnings.push({ kind: 'clip', channel: c, text: name(c) + ' clips (a peak at full scale): turn the playback volume down' });
      else if (ch > 1 && dbfs(peak[c]) < LEVEL.nothingDb && dbfs(loudest) >= LEVEL.lowDb)
        warnings.push({ kind: 'nothing', channel: c, text: name(c) + ' carries nothing: check the lead (a mono plug in a stereo socket?)' });
      else if (dbfs(peak[c]) < LEVEL.lowDb)
        warnings.push({ kind: 'low', channel: c, text: name(c) + ' is too low (peak ' + fmtDb(peak[c]) + ', under ' + LEVEL.lowDb +
          ' dBFS): turn the playback volume up, unless the tape is between files' });
    }
    return { peak, warnings, last: this.last };
  }
}

function fmtDb(v) {
  const d = dbfs(v);
  return d === -Infinity ? '-\u221e dBFS' : d.toFixed(1) + ' dBFS';
}
