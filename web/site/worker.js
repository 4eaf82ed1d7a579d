// The engine's thread: converts the recordings the page hands over, one
// after the other, and posts back what it finds. The engine reads each
// recording through WORKERFS, which takes the File in slices as it asks for
// them, so a long side is never whole in memory. Forms the engine's sound
// library does not read (FLAC, Ogg, MP3) are decoded first by the browser
// (decode.js) into a WAV Blob at the recording's own rate and depth.
importScripts('engine.js', 'decode.js');

const enginePromise = TarnuEngine().then((engine) => {
  readInWindows(engine.FS.filesystems.WORKERFS);
  return engine;
});

// WORKERFS reads exactly what is asked, each read a trip to the Blob
// (often kept by the browser outside the page); the sound library asks for
// a few kilobytes at a time. Reads are served from a window of 4 MB of the
// file instead, taken in one trip.
function readInWindows(WORKERFS) {
  const WINDOW = 4 << 20;
  const reader = new FileReaderSync();
  WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const node = stream.node;
    if (position >= node.size) return 0;
    let w = node.window;
    if (!w || position < w.start || position + Math.min(length, WINDOW) > w.start + w.bytes.length) {
      const end = Math.min(node.size, position + Math.max(length, WINDOW));
      w = node.window = { start: position, bytes: new Uint8Array(reader.readAsArrayBuffer(node.contents.slice(position, end))) };
    }
    const from = position - w.start;
    const n = Math.min(length, w.bytes.length - from);
    buffer.set(w.bytes.subarray(from, from + n), offset);
    return n;
  };
}

function post(type, fields, transfer) {
  postMessage(Object.assign({ type }, fields), transfer || []);
}

// The bytes of every download, moved to the page rather than copied.
function transfers(result) {
  const out = [];
  for (const form of Object.keys(result.outputs))
    for (const f of result.outputs[form]) out.push(f.bytes.buffer);
  return out;
}

// `item` is the File, with the page's decoding of it when the page did
// that. A recording no browser decoder takes goes to the engine as it is:
// the engine then says what is wrong with it.
async function convertOne(engine, index, item, channel, wave) {
  const file = item.file;
  let readable = item.decoded || file;
  let decodedBy = item.how || null;
  let decodeProblem = item.problem || null;
  const kind = await sniff(file);
  if (kind.browser && !kind.inPage) {
    post('status', { index, text: 'decoding ' + kind.name + ' with the browser' });
    const decodeStart = performance.now();
    try {
      const decoded = await decodeWithBrowser(file, kind, (fraction) => post('decode', { index, fraction }));
      readable = decoded.blob;
      decodedBy = decoded.how;
    } catch (e) {
      decodeProblem = String(e && e.message ? e.message : e);
    }
    item.decodeMilliseconds = performance.now() - decodeStart;
  }
  const dir = '/in' + index;
  const FS = engine.FS;
  FS.mkdir(dir);
  FS.mount(FS.filesystems.WORKERFS, { blobs: [{ name: 'recording', data: readable }] }, dir);
  let last = 0;
  const started = performance.now();
  const result = engine.convert(index, dir + '/recording', file.name, channel, (done, total) => {
    const now = performance.now();
    if (now - last < 100) return;
    last = now;
    post('progress', { index, done, total });
  }, wave ? (pixels) => { const copy = pixels.slice(); post('screen', { index, pixels: copy }, [copy.buffer]); } : null);
  FS.unmount(dir);
  result.decodedBy = decodedBy;
  result.decodeProblem = decodeProblem;
  result.milliseconds = performance.now() - started;
  result.decodeMilliseconds = item.decodeMilliseconds || 0;
  return result;
}

onmessage = async (event) => {
  const { files, channel, wave } = event.data;
  let engine;
  try {
    engine = await enginePromise;
  } catch (e) {
    post('fatal', { text: 'The engine could not be loaded: ' + e });
    return;
  }
  engine.begin(files.map((f) => f.file.name));
  for (let i = 0; i < files.length; ++i) {
    post('started', { index: i, name: files[i].file.name });
    let result;
    try {
      result = await convertOne(engine, i, files[i], channel || 0, wave);
    } catch (e) {
      result = { name: files[i].file.name, error: String(e && e.message ? e.message : e), files: [], outputs: {} };
    }
    post('recording', { index: i, result }, transfers(result));
  }
  post('finished', {
    reports: { fiad: engine.report('fiad'), tifiles: engine.report('tifiles') },
    summary: engine.summary('fiad'),
  });
};
