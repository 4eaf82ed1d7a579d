// Recordings in forms the engine's sound library does not read, decoded by
// the browser at the recording's own rate into a WAV Blob the engine reads
// as it reads any WAV. Lossless forms (FLAC) keep their depth, so the
// engine sees exactly the samples it would read from the FLAC file itself;
// lossy forms (MP3, Ogg) come as 32-bit float.
//
// FLAC is decoded in the worker, frame by frame with WebCodecs, so that a
// long side is never whole in memory: the decoded samples go into Blob
// parts, which the browser may keep on disk. MP3 and Ogg have no demuxer
// here and go through the page's decodeAudioData (decodeInPage) instead.
'use strict';

// What the first bytes say the file is; `browser` when the engine cannot
// read it on its own.
async function sniff(file) {
  const head = new Uint8Array(await file.slice(0, 64).arrayBuffer());
  const text = String.fromCharCode(...head.slice(0, 4));
  if (text === 'fLaC') return { browser: true, name: 'FLAC', lossless: true };
  if (text === 'OggS') {
    const body = String.fromCharCode(...head.slice(28, 36));
    if (body.startsWith('OpusHead')) return { browser: true, name: 'Ogg Opus', inPage: true };
    if (body.slice(1, 7) === 'vorbis') return { browser: true, name: 'Ogg Vorbis', inPage: true };
    if (body.slice(1, 5) === 'FLAC') return { browser: true, name: 'Ogg FLAC', inPage: true };
    return { browser: true, name: 'Ogg', inPage: true };
  }
  if (text.startsWith('ID3') || (head[0] === 0xff && (head[1] & 0xe0) === 0xe0 && (head[1] & 0x06) !== 0))
    return { browser: true, name: 'MP3', inPage: true };
  return { browser: false, name: 'sound file' };
}

// A WAV header for `frames` frames.
function wavHeader(rate, channels, bits, float, frames) {
  const bytes = (bits / 8) * channels;
  const size = frames * bytes;
  const h = new DataView(new ArrayBuffer(44));
  const tag = (at, s) => { for (let k = 0; k < 4; ++k) h.setUint8(at + k, s.charCodeAt(k)); };
  tag(0, 'RIFF'); h.setUint32(4, 36 + size, true); tag(8, 'WAVE');
  tag(12, 'fmt '); h.setUint32(16, 16, true); h.setUint16(20, float ? 3 : 1, true);
  h.setUint16(22, channels, true); h.setUint32(24, rate, true); h.setUint32(28, rate * bytes, true);
  h.setUint16(32, bytes, true); h.setUint16(34, bits, true);
  tag(36, 'data'); h.setUint32(40, size, true);
  return h.buffer;
}

// Planes of float samples (one Float32Array a channel) as interleaved WAV
// samples: integers of `bits` when lossless (the floats are exact there),
// else 32-bit float.
function interleave(planes, frames, bits, float) {
  const channels = planes.length;
  if (float) {
    const out = new Float32Array(frames * channels);
    for (let c = 0; c < channels; ++c) for (let i = 0; i < frames; ++i) out[i * channels + c] = planes[c][i];
    return out.buffer;
  }
  const scale = 2 ** (bits - 1), width = bits / 8;
  const out = new Uint8Array(frames * channels * width);
  let at = 0;
  for (let i = 0; i < frames; ++i)
    for (let c = 0; c < channels; ++c) {
      let v = Math.round(planes[c][i] * scale);
      if (v >= scale) v = scale - 1;
      if (v < -scale) v = -scale;
      for (let b = 0; b < width; ++b) { out[at++] = v & 0xff; v >>= 8; }
    }
  return out.buffer;
}

// Collects decoded samples as Blob parts of about a megabyte each.
class WavParts {
  constructor(rate, channels, bits, float) {
    Object.assign(this, { rate, channels, bits, float, frames: 0, parts: [], pending: [], pendingBytes: 0 });
  }
  add(planes, frames) {
    this.addInterleaved(interleave(planes, frames, this.bits, this.float), frames);
  }
  addInterleaved(chunk, frames) {
    this.frames += frames;
    this.pending.push(chunk);
    this.pendingBytes += chunk.byteLength;
    if (this.pendingBytes >= 1 << 20) this.seal();
  }
  seal() {
    if (this.pending.length) this.parts.push(new Blob(this.pending));
    this.pending = [];
    this.pendingBytes = 0;
  }
  blob() {
    this.seal();
    return new Blob([wavHeader(this.rate, this.channels, this.bits, this.float, this.frames), ...this.parts],
                    { type: 'audio/wav' });
  }
}

// ---- FLAC with WebCodecs ----

function crc8(bytes, from, to) {
  let crc = 0;
  for (let i = from; i < to; ++i) {
    crc ^= bytes[i];
    for (let k = 0; k < 8; ++k) crc = crc & 0x80 ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
  }
  return crc;
}

// The frame header at `at`, checked by its CRC: its number (frame or
// sample number), or null when no valid header starts there.
function flacFrameAt(b, at, end) {
  if (at + 6 > end || b[at] !== 0xff || (b[at + 1] & 0xfe) !== 0xf8) return null;
  const sizeCode = b[at + 2] >> 4, rateCode = b[at + 2] & 15;
  const chanCode = b[at + 3] >> 4, depthCode = (b[at + 3] >> 1) & 7;
  if (sizeCode === 0 || rateCode === 15 || chanCode > 10 || depthCode === 3 || (b[at + 3] & 1)) return null;
  let p = at + 4;
  // The frame number, coded as UTF-8 is (up to 7 bytes).
  let first = b[p++], extra = 0, value;
  if (first < 0x80) value = first;
  else if ((first & 0xe0) === 0xc0) { extra = 1; value = first & 0x1f; }
  else if ((first & 0xf0) === 0xe0) { extra = 2; value = first & 0x0f; }
  else if ((first & 0xf8) === 0xf0) { extra = 3; value = first & 0x07; }
  else if ((first & 0xfc) === 0xf8) { extra = 4; value = first & 0x03; }
  else if ((first & 0xfe) === 0xfc) { extra = 5; value = first & 0x01; }
  else if (first === 0xfe) { extra = 6; value = 0; }
  else return null;
  if (p + extra + 3 > end) return null;
  for (let k = 0; k < extra; ++k) {
    if ((b[p] & 0xc0) !== 0x80) return null;
    value = value * 64 + (b[p++] & 0x3f);
  }
  if (sizeCode === 6) p += 1; else if (sizeCode === 7) p += 2;
  if (rateCode === 12) p += 1; else if (rateCode === 13 || rateCode === 14) p += 2;
  if (p >= end || crc8(b, at, p) !== b[p]) return null;
  return { number: value, variable: (b[at + 1] & 1) === 1 };
}

async function decodeFlac(file, progress, sink) {
  if (typeof AudioDecoder === 'undefined') throw new Error('this browser has no WebCodecs AudioDecoder');
  const SLICE = 4 << 20;
  let head = new Uint8Array(await file.slice(0, Math.min(file.size, 1 << 20)).arrayBuffer());
  // The metadata blocks: STREAMINFO first, the audio after the last.
  let p = 4, info = null;
  for (;;) {
    if (p + 4 > head.length) throw new Error('the FLAC metadata is cut short');
    const last = head[p] & 0x80, type = head[p] & 0x7f;
    const length = (head[p + 1] << 16) | (head[p + 2] << 8) | head[p + 3];
    if (type === 0) info = head.slice(p + 4, p + 4 + length);
    p += 4 + length;
    if (last) break;
    if (p + 4 > head.length) head = new Uint8Array(await file.slice(0, p + (1 << 20)).arrayBuffer());
  }
  if (!info || info.length < 34) throw new Error('the FLAC file has no stream information');
  const rate = (info[10] << 12) | (info[11] << 4) | (info[12] >> 4);
  const channels = ((info[12] >> 1) & 7) + 1;
  const bits = (((info[12] & 1) << 4) | (info[13] >> 4)) + 1;
  const totalFrames = (info[13] & 15) * 2 ** 32 + ((info[14] << 24) >>> 0) + (info[15] << 16) + (info[16] << 8) + info[17];
  if (bits !== 8 && bits !== 16 && bits !== 24) throw new Error('FLAC of ' + bits + ' bits is not read here');
  const description = new Uint8Array(4 + 4 + 34);
  description.set([0x66, 0x4c, 0x61, 0x43, 0x80, 0, 0, 34]);
  description.set(info.slice(0, 34), 8);

  // The decoder gives the samples interleaved in the WAV form of their
  // depth: 8-bit unsigned, 16-bit, and 24-bit as 32-bit (the low byte 0),
  // which the engine reads as the very values of the 24-bit samples.
  const sampleForm = bits === 8 ? 'u8' : bits === 16 ? 's16' : 's32';
  const width = bits === 24 ? 4 : bits / 8;
  const frameBytes = width * channels;
  const maxBlock = (info[2] << 8) | info[3];
  // FLAC frames decode each on its own: with a file of the private file
  // system to write into, several decoders (each on a thread of the
  // browser's) take groups of frames in turn, and each group's samples go
  // to their place in the file: a 30-minute side decodes in a fraction of
  // the time one decoder takes. Without one, one decoder in order.
  const lanes = sink ? Math.max(1, Math.min(4, (self.navigator && navigator.hardwareConcurrency || 2) - 1)) : 1;
  // Frames a decoder takes at a time: up to 64 (about a megabyte of
  // samples), fewer in a short file, so that every decoder has its share.
  const blocks = maxBlock > 0 && totalFrames ? Math.ceil(totalFrames / maxBlock) : 0;
  const GROUP = Math.max(1, Math.min(64, Math.ceil(blocks / (lanes * 8)) || 64));
  const wav = sink ? null : new WavParts(rate, channels, bits === 24 ? 32 : bits, false);
  let failure = null, decoded = 0;
  const decoders = [];
  for (let k = 0; k < lanes; ++k) {
    const lane = { offsets: [], start: -1, frames: 0, parts: [], bytes: 0 };
    // The samples of frames that follow each other, in one write of about
    // a megabyte: each write is a trip to the disk.
    lane.flush = () => {
      if (!lane.parts.length) return;
      const all = new Uint8Array(lane.bytes);
      let at = 0;
      for (const part of lane.parts) { all.set(part, at); at += part.length; }
      sink.write(all, 44 + lane.start * frameBytes);
      lane.parts = []; lane.bytes = 0; lane.frames = 0; lane.start = -1;
    };
    lane.decoder = new AudioDecoder({
      output: (data) => {
        const frames = data.numberOfFrames;
        const chunk = new Uint8Array(data.allocationSize({ planeIndex: 0, format: sampleForm }));
        data.copyTo(chunk, { planeIndex: 0, format: sampleForm });
        data.close();
        decoded += frames;
        if (!sink) { wav.addInterleaved(chunk.buffer, frames); return; }
        const offset = lane.offsets.shift();
        if (offset === undefined) { failure = failure || new Error('the decoder gave more frames than it was given'); return; }
        if (lane.start >= 0 && offset !== lane.start + lane.frames) lane.flush();
        if (lane.start < 0) lane.start = offset;
        lane.parts.push(chunk);
        lane.frames += frames;
        lane.bytes += chunk.length;
        if (lane.bytes >= 1 << 20) lane.flush();
      },
      error: (e) => { failure = e; },
    });
    lane.decoder.configure({ codec: 'flac', sampleRate: rate, numberOfChannels: channels, description });
    decoders.push(lane);
  }

  // Frames are cut where the next valid header begins, its number one on
  // from the last one's: a header's pattern inside a frame's data is
  // passed over. A frame's first sample: its number times the block size,
  // or the number itself where the block size varies.
  const start = p;
  let pending = new Uint8Array(0), expect = null, sent = 0;
  const send = (frame, header) => {
    const lane = decoders[Math.floor(sent / GROUP) % lanes];
    lane.offsets.push(header.variable ? header.number : header.number * maxBlock);
    lane.decoder.decode(new EncodedAudioChunk({ type: 'key', timestamp: sent, data: frame }));
    sent += 1;
  };
  // The next slice is read while the decoders work through this one.
  let offset = start;
  const readNext = () => (offset < file.size ? file.slice(offset, offset + SLICE).arrayBuffer() : null);
  let next = readNext();
  for (;;) {
    const piece = next ? new Uint8Array(await next) : null;
    if (piece) { offset += piece.length; next = readNext(); }
    if (!piece && !pending.length) break;
    const buf = new Uint8Array(pending.length + (piece ? piece.length : 0));
    buf.set(pending); if (piece) buf.set(piece, pending.length);
    let frameStart = 0, i = 1;
    if (expect === null) {
      const h = flacFrameAt(buf, 0, buf.length);
      if (!h) throw new Error('no FLAC frame where the audio should begin');
      expect = h;
    }
    const limit = piece ? buf.length - 32 : buf.length;
    for (; i < limit; ++i) {
      if (buf[i] !== 0xff) continue;
      const h = flacFrameAt(buf, i, buf.length);
      if (!h || h.variable !== expect.variable) continue;
      if (!h.variable && h.number !== expect.number + 1) continue;
      if (h.variable && h.number <= expect.number) continue;
      send(buf.subarray(frameStart, i), expect);
      frameStart = i;
      expect = h;
    }
    if (!piece) { send(buf.subarray(frameStart), expect); pending = new Uint8Array(0); break; }
    pending = buf.slice(frameStart);
    for (const lane of decoders)
      while (lane.decoder.decodeQueueSize > 256)
        await new Promise((r) => ('ondequeue' in lane.decoder ? lane.decoder.addEventListener('dequeue', r, { once: true }) : setTimeout(r, 1)));
    if (failure) break;
    if (progress) progress(Math.min(1, offset / file.size));
  }
  for (const lane of decoders) {
    await lane.decoder.flush();
    lane.decoder.close();
    if (sink) lane.flush();
  }
  if (failure) throw new Error('the browser could not decode the FLAC file: ' + failure.message);
  if (totalFrames && decoded !== totalFrames)
    throw new Error('the browser decoded ' + decoded + ' frames of the ' + totalFrames + ' the FLAC file holds');
  const how = 'FLAC decoded by the browser (WebCodecs), ' + bits + '-bit at ' + rate + ' Hz';
  if (!sink) return { blob: wav.blob(), how };
  sink.write(wavHeader(rate, channels, bits === 24 ? 32 : bits, false, decoded), 0);
  return { blob: null, how };
}

// The rate a lossy file was recorded at, from its first frame or header;
// decodeAudioData then decodes into a context at that rate, so that the
// browser does not resample it.
async function lossyRate(file) {
  const b = new Uint8Array(await file.slice(0, 1 << 16).arrayBuffer());
  const s = String.fromCharCode(...b.slice(0, 4));
  if (s === 'OggS') {
    const t = String.fromCharCode(...b.slice(28, 36));
    if (t.startsWith('OpusHead')) return 48000;
    if (t.slice(1, 7) === 'vorbis') return b[40] | (b[41] << 8) | (b[42] << 16) | (b[43] << 24);
    return 0;
  }
  let p = 0;
  if (s.startsWith('ID3')) p = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
  if (p >= b.length) {
    const more = new Uint8Array(await file.slice(p, p + 4096).arrayBuffer());
    return mp3Rate(more, 0);
  }
  return mp3Rate(b, p);
}

function mp3Rate(b, p) {
  const rates = [[11025, 12000, 8000], null, [22050, 24000, 16000], [44100, 48000, 32000]];
  for (; p + 4 <= b.length; ++p) {
    if (b[p] !== 0xff || (b[p + 1] & 0xe0) !== 0xe0) continue;
    const version = (b[p + 1] >> 3) & 3, code = (b[p + 2] >> 2) & 3;
    if (version === 1 || code === 3) continue;
    return rates[version][code];
  }
  return 0;
}

// In the page (decodeAudioData needs an audio context, which workers lack):
// the whole file decoded at its own rate, as 32-bit float WAV.
async function decodeInPage(file, kind) {
  const rate = await lossyRate(file);
  if (!rate) throw new Error('the ' + kind.name + ' file tells no sample rate');
  const context = new OfflineAudioContext(1, 1, rate);
  let buffer;
  try {
    buffer = await context.decodeAudioData(await file.arrayBuffer());
  } catch (e) {
    throw new Error('this browser cannot decode the ' + kind.name + ' file');
  }
  const planes = [];
  for (let c = 0; c < buffer.numberOfChannels; ++c) planes.push(buffer.getChannelData(c));
  const wav = new WavParts(buffer.sampleRate, buffer.numberOfChannels, 32, true);
  const STEP = 1 << 18;
  for (let at = 0; at < buffer.length; at += STEP) {
    const n = Math.min(STEP, buffer.length - at);
    wav.add(planes.map((pl) => pl.subarray(at, at + n)), n);
  }
  return { blob: wav.blob(), how: kind.name + ' decoded by the browser at ' + buffer.sampleRate + ' Hz' };
}

async function decodeWithBrowser(file, kind, progress, sink) {
  if (kind.name === 'FLAC') return decodeFlac(file, progress, sink);
  throw new Error(kind.name + ' is decoded in the page, not here');
}
