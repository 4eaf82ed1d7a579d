// Recording from the sound input (a cassette deck on the line-in) in the
// page: the input's frames go from the audio thread (capture-worklet.js)
// through the page, which meters them, to the engine's worker, which keeps
// them as 16-bit samples and converts each complete section of the tape as
// it plays. The page shows the levels, the records of the tape file being
// read, the files written so far and what to play again; at Stop, the rest
// is converted and the capture is offered as WAV and FLAC beside the files.
// Nothing leaves the machine.
'use strict';

const CAPTURE_BLOCK_FRAMES = 4096;  // about a tenth of a second: the meter's pace
let capture = null;  // the capture under way or last finished

// Bytes kept as Blob parts of about a megabyte each, which the browser may
// keep on disk: a long side is never whole in the page's memory.
class BlobParts {
  constructor() { this.blobs = []; this.pending = []; this.pendingBytes = 0; this.bytes = 0; }
  add(bytes) {
    if (!bytes.length) return;
    this.pending.push(bytes);
    this.pendingBytes += bytes.length;
    this.bytes += bytes.length;
    if (this.pendingBytes >= 1 << 20) this.seal();
  }
  seal() {
    if (this.pending.length) this.blobs.push(new Blob(this.pending));
    this.pending = [];
    this.pendingBytes = 0;
  }
  blob(head, type) { this.seal(); return new Blob([head, ...this.blobs], { type }); }
}

function captureName() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return 'capture-' + d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + '-' +
    two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds()) + '.wav';
}

function captureStatus(text) { $('record-status').textContent = text; }

function captureProblem(text) {
  const box = $('record-problems');
  box.hidden = false;
  box.append(el('p', { class: 'error' }, text));
}

function captureLink(blob, name, kind) {
  const url = URL.createObjectURL(blob);
  capture.urls.push(url);
  return el('a', { href: url, download: name, 'data-kind': kind, 'data-recording': 'capture' }, name);
}

async function startCapture() {
  if (capture && !capture.done) return;
  if (capture) for (const u of capture.urls) URL.revokeObjectURL(u);
  $('record').disabled = true;
  $('record-problems').hidden = true;
  $('record-problems').replaceChildren();
  window.tarnuCaptureDone = false;
  // What the page showed before (a run, a capture) gives way.
  $('results').replaceChildren();
  $('batch').hidden = true;
  $('problems').hidden = true;
  let stream;
  try {
    stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 2 } });
  } catch (e) {
    captureProblem('The sound input could not be opened (' + e.message + '). Allow this page to use it, and check that a line-in or microphone is there.');
    $('record').disabled = false;
    return;
  }
  const track = stream.getAudioTracks()[0];
  const settings = track.getSettings();
  const channels = Math.max(1, Math.min(2, settings.channelCount || 2));
  const ctx = audioContextAt(settings.sampleRate);
  const name = captureName();
  capture = { stream, ctx, channels, rate: ctx.sampleRate, name, meter: new LevelMeter(ctx.sampleRate, channels),
              pcm: new BlobParts(), flac: new BlobParts(), frames: 0, filesSoFar: 0, urls: [], advice: [], done: false, started: performance.now() };
  try {
    const files = await engineFiles;
    await ctx.audioWorklet.addModule(files.worklet);
    capture.worker = await newWorker();
  } catch (e) {
    captureProblem('The recorder could not be started: ' + e.message);
    endInput();
    capture.done = true;
    $('record').disabled = false;
    return;
  }
  capture.worker.onmessage = (e) => onCaptureMessage(e.data);
  capture.worker.onerror = (e) => { captureProblem('The engine stopped: ' + e.message + '.'); offerSoFar(); endCapture(); };
  track.onended = () => {
    if (capture.done || $('record-stop').disabled) return;
    captureProblem('The sound input went away (unplugged, or taken by another program): the recording ends here.');
    stopCapture();
  };
  capture.worker.postMessage({ capture: 'begin', rate: ctx.sampleRate, channels, name, channel: Number($('channel').value) });
  const node = new AudioWorkletNode(ctx, 'tarnu-capture', {
    numberOfInputs: 1, numberOfOutputs: 0, channelCount: channels, channelCountMode: 'explicit', channelInterpretation: 'discrete',
    processorOptions: { channels, blockFrames: CAPTURE_BLOCK_FRAMES } });
  node.port.onmessage = (e) => onFrames(e.data);
  capture.node = node;
  ctx.createMediaStreamSource(stream).connect(node);
  await ctx.resume();
  showLive();
  $('record-stop').disabled = false;
  captureStatus('recording at ' + ctx.sampleRate + ' Hz, ' + (channels === 2 ? 'stereo' : 'mono') + ': start the tape');
  capture.timer = setInterval(drawMeters, 100);
}

// At the input's own rate where the browser allows it, so that the
// samples are not resampled on the way; else at the browser's.
function audioContextAt(rate) {
  if (rate) try { return new AudioContext({ sampleRate: rate }); } catch (e) { /* a rate the browser does not run at */ }
  return new AudioContext();
}

// A block from the audio thread: metered here, moved on to the engine.
function onFrames(m) {
  if (m.block) {
    capture.meter.add(m.block);
    capture.frames += m.block.length / capture.channels;
    capture.worker.postMessage({ capture: 'push', block: m.block }, [m.block.buffer]);
  } else if (m.end) {
    capture.worker.postMessage({ capture: 'finish' });
    endInput();
  }
}

function stopCapture() {
  if (!capture || capture.done || !capture.node) return;
  $('record-stop').disabled = true;
  captureStatus('stopped after ' + clock(capture.frames / capture.rate) + ': converting the rest');
  capture.node.port.postMessage('stop');
}

function endInput() {
  for (const t of capture.stream.getTracks()) t.stop();
  capture.ctx.close().catch(() => {});
  clearInterval(capture.timer);
}

function endCapture() {
  if (capture.done) return;
  capture.done = true;
  endInput();
  if (capture.worker) capture.worker.terminate();
  capture.worker = null;
  $('record').disabled = false;
  $('record-stop').disabled = true;
  window.tarnuCaptureDone = true;
}

function clock(seconds) {
  const s = Math.floor(seconds);
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

function onCaptureMessage(m) {
  switch (m.type) {
    case 'capture-news':
      capture.pcm.add(m.pcm || new Uint8Array(0));
      capture.flac.add(m.flac);
      for (const s of m.sections) onSection(s);
      if (m.preview) showReading(m.preview);
      break;
    case 'capture-begun': capture.meter.figures = m.figures; break;
    case 'capture-done': onCaptureDone(m); break;
    case 'capture-error': captureProblem(m.text); offerSoFar(); endCapture(); break;
  }
}

// ---- While recording ----
function showLive() {
  $('record-live').hidden = false;
  $('record-files').replaceChildren();
  $('record-advice').replaceChildren();
  $('record-downloads').replaceChildren();
  $('reading-cells').replaceChildren();
  $('reading-name').textContent = 'Waiting for a tape file.';
  const meters = $('meters');
  meters.replaceChildren();
  for (let c = 0; c < capture.channels; ++c)
    meters.append(el('div', { class: 'meter-row' },
      el('span', { class: 'meter-name' }, capture.channels === 2 ? (c === 0 ? 'L' : 'R') : String(c + 1)),
      el('span', { class: 'meter', 'data-channel': String(c) }, el('span', { class: 'meter-rms' }), el('span', { class: 'meter-peak' })),
      el('span', { class: 'meter-text small' })));
}

// The scale: -60 dBFS at the left end, full scale at the right.
function meterWidth(v) { return Math.max(0, Math.min(100, (dbfs(v) + 60) / 60 * 100)) + '%'; }

function drawMeters() {
  if (!capture) return;
  const s = capture.meter.state();
  const rows = document.querySelectorAll('#meters .meter-row');
  rows.forEach((row, c) => {
    row.querySelector('.meter-rms').style.width = meterWidth(s.last.rms[c]);
    row.querySelector('.meter-peak').style.width = meterWidth(s.last.peak[c]);
    const w = s.warnings.find((x) => x.channel === c);
    row.querySelector('.meter').dataset.warning = w ? w.kind : '';
    row.querySelector('.meter-text').textContent = 'peak ' + fmtDb(s.peak[c]);
  });
  const box = $('level-warnings');
  box.replaceChildren(...s.warnings.map((w) => el('span', { class: 'warning', 'data-kind': w.kind }, w.text)));
  captureStatus((capture.node && !$('record-stop').disabled ? 'recording: ' : 'stopped: ') + clock(capture.frames / capture.rate) +
                ' at ' + capture.rate + ' Hz');
}

// The tape file being read, from the first reading's preview: its records'
// cells as far as they go.
function showReading(p) {
  const cells = $('reading-cells');
  cells.dataset.from = 'preview';
  if (!p.file) return;
  const f = p.file;
  // The records after the last one found are still to come on the tape.
  let upTo = f.records.length;
  while (upTo > 0 && f.records[upTo - 1].level === 'missing') --upTo;
  const records = f.records.slice(0, upTo);
  $('reading-name').textContent = 'Being read: ' + (f.tiName || 'tape file ' + (capture.filesSoFar + f.number)) + ', ' + upTo + ' of ' +
    (f.recordsAnnounced || f.records.length) + ' records so far.';
  cells.replaceChildren(...records.map((r, k) =>
    el('span', { class: 'cell ' + r.level.replace(' ', '-'), 'data-level': r.level, title: recordWords(r, k) })));
}

// A section settled: the files so far (named as convert names them in
// the whole recording) with their downloads, and what to play again.
function onSection(s) {
  capture.advice.push(...s.advice);
  showAdvice(capture.advice);
  capture.lastSection = s;
  showFilesSoFar(s.recording);
  // The row shows the file just written until the next one is seen.
  const last = s.recording.files[s.recording.files.length - 1];
  if (!last) return;
  $('reading-name').textContent = 'Written: ' + last.tiName + ', ' + last.records.length + ' records. Waiting for the next tape file.';
  $('reading-cells').dataset.from = 'section';
  $('reading-cells').replaceChildren(...last.records.map((x, k) =>
    el('span', { class: 'cell ' + x.level.replace(' ', '-'), 'data-level': x.level, title: recordWords(x, k) })));
}

function showFilesSoFar(r) {
  capture.filesSoFar = r.files.length;
  for (const u of capture.liveUrls || []) URL.revokeObjectURL(u);
  capture.liveUrls = [];
  const table = el('table', {}, el('tr', {}, el('th', {}, 'Tape file'), el('th', {}, 'Records'), el('th', {}, 'Record map'), el('th', {}, 'Download')));
  r.files.forEach((f, k) => {
    const out = (r.outputs[form()] || [])[k];
    table.append(el('tr', {},
      el('td', {}, f.tiName + (f.complete ? '' : ' (incomplete)')),
      el('td', {}, String(f.records.length)),
      el('td', {}, ...recordMap(f, 'capture', k)),
      el('td', { class: 'downloads' }, out ? liveLink(out) : '')));
  });
  $('record-files').replaceChildren(el('p', {}, 'Written so far (' + r.files.length + ' tape file' + (r.files.length === 1 ? '' : 's') + '):'),
    r.map ? mapCanvas(r.map, 'capture', r.folder) : '', table);
}

function liveLink(out) {
  const url = URL.createObjectURL(new Blob([out.bytes]));
  capture.liveUrls.push(url);
  return el('a', { href: url, download: out.name, 'data-kind': 'live', 'data-recording': 'capture' }, out.name);
}

function showAdvice(lines) {
  $('record-advice').replaceChildren(...lines.map((l) => el('li', {}, l)));
}

// ---- At the end ----
// The engine failed: the samples it took until then are still offered,
// as a WAV (the FLAC's header is the engine's to finish).
function offerSoFar() {
  const frames = capture.pcm.bytes / (2 * capture.channels);
  if (!frames) return;
  const wav = capture.pcm.blob(wavHeader(capture.rate, capture.channels, 16, false, frames), 'audio/wav');
  $('record-downloads').replaceChildren('The capture up to then (' + clock(frames / capture.rate) + ', 16-bit): ',
    captureLink(wav, capture.name, 'capture-wav'));
}

function onCaptureDone(m) {
  capture.flac.add(m.flac);
  window.tarnuCaptureMemory = m.engineMemory;
  window.tarnuCaptureBusy = m.engineMilliseconds;
  const bytes = capture.pcm.bytes;
  const frames = bytes / (2 * capture.channels);
  const wav = capture.pcm.blob(wavHeader(capture.rate, capture.channels, 16, false, frames), 'audio/wav');
  const flac = capture.flac.blob(m.flacHeader, 'audio/flac');
  const flacName = capture.name.replace(/\.wav$/, '.flac');
  $('record-downloads').replaceChildren('The capture (' + clock(frames / capture.rate) + ', 16-bit): ',
    captureLink(wav, capture.name, 'capture-wav'), ' ', captureLink(flac, flacName, 'capture-flac'));
  $('record-files').replaceChildren();
  for (const u of capture.liveUrls || []) URL.revokeObjectURL(u);
  capture.liveUrls = [];
  $('reading-cells').replaceChildren();
  $('reading-name').textContent = 'The recording and its tape files are below.';
  capture.advice = m.advice;
  showAdvice(m.advice);
  if (!m.advice.length && m.recording.files.length) $('record-advice').append(el('li', {}, 'Every tape file is complete: nothing to play again.'));
  // The recording as a dropped one is shown: its files in the form chosen,
  // its listings, its map and the report.
  if (run) for (const u of run.urls) URL.revokeObjectURL(u);
  run = { files: [{ name: capture.name }], urls: [], results: [m.recording], reports: m.reports, started: capture.started };
  $('results').replaceChildren();
  $('problems').hidden = true;
  showRecording(0, m.recording);
  showBatch(m.summary);
  captureStatus('done: ' + clock(frames / capture.rate) + ' recorded, ' + m.recording.files.length + ' tape file' +
                (m.recording.files.length === 1 ? '' : 's'));
  endCapture();
}

// The choice of form changes the links of the files written so far too.
for (const r of document.querySelectorAll('input[name=form]'))
  r.addEventListener('change', () => { if (capture && !capture.done && capture.lastSection) showFilesSoFar(capture.lastSection.recording); });

$('record').onclick = startCapture;
$('record-stop').onclick = stopCapture;
