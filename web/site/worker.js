// The engine's thread: converts the recordings the page hands over, one
// after the other, and posts back what it finds. Forms the engine's sound
// library does not read (FLAC, Ogg, MP3) are decoded first by the browser
// (decode.js) into a WAV at the recording's own rate and depth.
//
// The engine reads the recording as a file, a few passes from start to end.
// Where the browser has its private file system (OPFS), the recording (or
// its decoding) is put there and read with a synchronous handle straight
// into the engine's memory: nothing piles up, however long the side. Where
// it has not, WORKERFS reads the File or Blob in slices, each slice an
// allocation the collector frees only later.
//
// The page runs this script with engine.js and decode.js before it, all
// three from memory (see page.js), and hands over the engine's WebAssembly
// with the first message: nothing is fetched once the page has loaded.
let enginePromise = null;
function startEngine(wasmBinary) {
  enginePromise = TarnuEngine({ wasmBinary }).then((engine) => {
    readInWindows(engine.FS.filesystems.WORKERFS);
    return engine;
  });
}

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
    if (node.contents.handle)
      return node.contents.handle.read(buffer.subarray(offset, offset + Math.min(length, node.size - position)), { at: position });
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

// ---- The private file system ----

let privateFolder = null;
async function privateFiles() {
  if (privateFolder === null) {
    privateFolder = false;
    try {
      const root = await navigator.storage.getDirectory();
      const probe = await root.getFileHandle('tarnu-probe', { create: true });
      const h = await probe.createSyncAccessHandle();
      h.close();
      await root.removeEntry('tarnu-probe');
      // What a run stopped half-way left behind.
      for await (const name of root.keys())
        if (/^(decoded-|recording-)\d+|^capture-spool/.test(name)) await root.removeEntry(name).catch(() => {});
      privateFolder = root;
    } catch (e) { /* none: WORKERFS reads the File itself */ }
  }
  return privateFolder;
}

// A file of the private file system written from the start, for the
// engine to read: { size, handle } stands where WORKERFS takes a Blob.
async function privateFile(root, name) {
  const fh = await root.getFileHandle(name, { create: true });
  const handle = await fh.createSyncAccessHandle();
  handle.truncate(0);
  let at = 0, end = 0;  // where the next write in order goes; the end of the furthest one
  return {
    write(bytes, where) {
      const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
      const from = where === undefined ? at : where;
      const n = handle.write(view, { at: from });
      if (n !== view.length) throw new Error('the browser\'s storage is full');
      if (where === undefined) at += n;
      end = Math.max(end, from + n);
    },
    get size() { return end; },
    readable() { handle.flush(); return { size: end, handle, lastModifiedDate: new Date() }; },
    async remove() { handle.close(); await root.removeEntry(name); },
  };
}

// The File copied into the private file system, in pieces.
async function copyToPrivate(root, file, name) {
  const out = await privateFile(root, name);
  const reader = file.stream().getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    out.write(value);
  }
  return out;
}

function post(type, fields, transfer) {
  postMessage(Object.assign({ type }, fields), transfer || []);
}

// The bytes of every download and of the map, moved to the page rather
// than copied.
function transfers(result) {
  const out = [];
  for (const form of Object.keys(result.outputs))
    for (const f of result.outputs[form]) out.push(f.bytes.buffer);
  if (result.map) out.push(result.map.pixels.buffer);
  return out;
}

// `item` is the File, with the page's decoding of it when the page did
// that. A recording no browser decoder takes goes to the engine as it is:
// the engine then says what is wrong with it.
async function convertOne(engine, index, item, channel, screen, wave, pace) {
  const file = item.file;
  let readable = item.decoded || file;
  let decodedBy = item.how || null;
  let decodeProblem = item.problem || null;
  const kind = await sniff(file);
  const root = await privateFiles();
  let stored = null;
  const decodeStart = performance.now();
  if (kind.browser && !kind.inPage) {
    post('status', { index, text: 'decoding ' + kind.name + ' with the browser' });
    try {
      if (root) stored = await privateFile(root, 'decoded-' + index + '.wav');
      const decoded = await decodeWithBrowser(file, kind, (fraction) => post('decode', { index, fraction }), stored);
      readable = stored ? stored.readable() : decoded.blob;
      decodedBy = decoded.how;
    } catch (e) {
      decodeProblem = String(e && e.message ? e.message : e);
      if (stored) { await stored.remove(); stored = null; }
    }
  } else if (root) {
    post('status', { index, text: 'reading' });
    stored = await copyToPrivate(root, readable, 'recording-' + index);
    readable = stored.readable();
  }
  item.decodeMilliseconds = performance.now() - decodeStart;
  try {
    return runEngine(engine, index, file, readable, channel, screen, wave, pace, decodedBy, decodeProblem, item);
  } finally {
    if (stored) await stored.remove();
  }
}

// The pace the page asks for, read from the memory it shares with this
// worker (see screen.js): the engine asks at every frame of the wave, and
// sleeps in wait() until its samples are due or the page changes the pace.
// Without shared memory, full speed. The look back at a bad record goes to
// the page as it comes.
function paceOf(shared, index) {
  const control = shared ? new Int32Array(shared) : null;
  return {
    factor: () => (!control ? 0 : Atomics.load(control, 1) ? -1 : Atomics.load(control, 0)),
    wait: (ms) => { if (control) Atomics.wait(control, 2, Atomics.load(control, 2), Math.max(0, ms)); },
    lookBack: (pixels) => { const copy = pixels.slice(); post('lookback', { index, pixels: copy }, [copy.buffer]); },
  };
}

function runEngine(engine, index, file, readable, channel, screen, wave, pace, decodedBy, decodeProblem, item) {
  const dir = '/in' + index;
  const FS = engine.FS;
  FS.mkdir(dir);
  // Under its own name, read from its own folder: the converter's screen
  // shows the name it is given.
  FS.mount(FS.filesystems.WORKERFS, { blobs: [{ name: file.name, data: readable }] }, dir);
  FS.chdir(dir);
  let last = 0;
  const started = performance.now();
  const result = engine.convert(index, file.name, file.name, channel, (done, total) => {
    const now = performance.now();
    if (now - last < 100) return;
    last = now;
    post('progress', { index, done, total });
  }, screen ? (pixels) => { const copy = pixels.slice(); post('screen', { index, pixels: copy }, [copy.buffer]); } : null,
  !!wave, wave ? paceOf(pace, index) : null);
  FS.chdir('/');
  FS.unmount(dir);
  result.decodedBy = decodedBy;
  result.decodeProblem = decodeProblem;
  result.milliseconds = performance.now() - started;
  result.decodeMilliseconds = item.decodeMilliseconds || 0;
  result.engineMemory = engine.HEAP8.buffer.byteLength;
  return result;
}

// ---- A capture from the sound input ----
// The page's messages are taken in order, each once the one before is
// done (the engine loads first).
let captureQueue = Promise.resolve();
function onCapture(m) {
  captureQueue = captureQueue.then(() => captureStep(m)).catch((e) => {
    post('capture-error', { text: 'The recorder stopped: ' + String(e && e.message ? e.message : e) + '. The capture is lost.' });
  });
}

// The engine keeps every sample of the capture in its spool, a WAV file
// that grows by 10 MB a minute of stereo: where the browser has its private
// file system the spool lies there, read and written through a synchronous
// handle, and not in the engine's memory. The engine opens it by name; its
// node in the engine's file system is made beforehand, its operations
// those of the handle.
const SPOOL = '/capture/spool.wav';
let spoolOnDisk = null;

async function placeSpool(FS) {
  try { FS.mkdir('/capture'); } catch (e) { /* there from a capture before */ }
  await dropSpool();
  const root = await privateFiles();
  if (!root) return;
  const fh = await root.getFileHandle('capture-spool.wav', { create: true });
  const handle = await fh.createSyncAccessHandle();
  handle.truncate(0);
  FS.writeFile(SPOOL, new Uint8Array(0));
  const node = FS.lookupPath(SPOOL).node;
  const memfs = node.node_ops;
  node.node_ops = Object.assign({}, memfs, {
    getattr: (n) => Object.assign(memfs.getattr(n), { size: handle.getSize() }),
    setattr: (n, attr) => {
      if (attr.size !== undefined) handle.truncate(attr.size);
      const rest = Object.assign({}, attr);
      delete rest.size;
      memfs.setattr(n, rest);
    },
  });
  node.stream_ops = {
    llseek: (stream, offset, whence) => {
      const at = offset + (whence === 1 ? stream.position : whence === 2 ? handle.getSize() : 0);
      if (at < 0) throw new FS.ErrnoError(28);  // EINVAL
      return at;
    },
    read: (stream, buffer, offset, length, position) =>
      handle.read(buffer.subarray(offset, offset + length), { at: position }),
    write: (stream, buffer, offset, length, position) => {
      const n = handle.write(buffer.subarray(offset, offset + length), { at: position });
      if (n !== length) throw new FS.ErrnoError(51);  // ENOSPC: the browser's storage is full
      return n;
    },
  };
  spoolOnDisk = { root, handle };
}

async function dropSpool() {
  if (!spoolOnDisk) return;
  const { root, handle } = spoolOnDisk;
  spoolOnDisk = null;
  handle.close();
  await root.removeEntry('capture-spool.wav').catch(() => {});
}

let captureBusy = 0;  // milliseconds the engine took over the capture's blocks

async function captureStep(m) {
  const engine = await enginePromise;
  const started = performance.now();
  try {
    await captureCall(engine, m);
  } finally {
    captureBusy += performance.now() - started;
  }
}

async function captureCall(engine, m) {
  if (m.capture === 'begin') {
    await placeSpool(engine.FS);
    const why = engine.captureBegin(m.rate, m.channels, m.name, m.channel || 0);
    if (why) post('capture-error', { text: why.charAt(0).toUpperCase() + why.slice(1) + '.' });
    else post('capture-begun', { figures: engine.captureMeterFigures() });
  } else if (m.capture === 'push') {
    const news = engine.capturePush(m.block);
    if (news && news.error) post('capture-error', { text: 'The recorder stopped: ' + news.error + '.' });
    else if (news) post('capture-news', news, captureTransfers(news));
  } else if (m.capture === 'finish') {
    const done = engine.captureFinish();
    await dropSpool();
    if (!done) return;
    if (done.error) { post('capture-error', { text: 'The recorder stopped: ' + done.error + '.' }); return; }
    if (done.sections.length || done.preview) post('capture-news', { pcm: new Uint8Array(0), flac: new Uint8Array(0), sections: done.sections, preview: done.preview });
    post('capture-done', { flac: done.flac, flacHeader: done.flacHeader, frames: done.frames, recording: done.recording,
                           advice: done.advice, reports: done.reports, summary: done.summary,
                           engineMemory: engine.HEAP8.buffer.byteLength, engineMilliseconds: captureBusy },
         [done.flac.buffer, ...transfers(done.recording)]);
  }
}

function captureTransfers(news) {
  const out = [news.pcm.buffer, news.flac.buffer];
  for (const s of news.sections) out.push(...transfers(s.recording));
  return out;
}

onmessage = async (event) => {
  if (event.data.wasm) { startEngine(event.data.wasm); return; }
  if (event.data.capture) { onCapture(event.data); return; }
  const { files, channel, screen, wave, pace } = event.data;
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
      result = await convertOne(engine, i, files[i], channel || 0, screen, wave, pace);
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
