// The page: takes the recordings, hands them to the engine's worker, shows
// the converter's screen, the progress and each recording's tape files as
// they come, and offers the files convert would write as downloads.
'use strict';

const $ = (id) => document.getElementById(id);
let worker = null;
let run = null;  // the run under way or last finished

// Everything the engine's worker needs, fetched once when the page loads:
// each run starts a worker from memory, so the page works on without a
// network (or a server) once it is loaded.
// The recorder's audio-thread module (capture-worklet.js) likewise.
const engineFiles = Promise.all(['engine.js', 'decode.js', 'worker.js', 'engine.wasm', 'capture-worklet.js'].map(async (name) => {
  const response = await fetch(name);
  if (!response.ok) throw new Error(name + ' could not be loaded (' + response.status + ')');
  return response.arrayBuffer();
})).then(([engine, decode, work, wasm, worklet]) => ({
  script: URL.createObjectURL(new Blob([engine, '\n', decode, '\n', work], { type: 'text/javascript' })),
  wasm,
  worklet: URL.createObjectURL(new Blob([worklet], { type: 'text/javascript' })),
}));
engineFiles.then(() => { window.tarnuReady = true; },
                 (e) => problem('The page is not complete: ' + e.message + '. Reload it.'));

async function newWorker() {
  const files = await engineFiles;
  const w = new Worker(files.script);
  w.postMessage({ wasm: files.wasm });  // a copy: the next run needs it too
  return w;
}

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'class') e.className = v; else if (k.startsWith('data-') || k === 'download' || k === 'href' || k === 'title') e.setAttribute(k, v); else e[k] = v;
  }
  for (const c of children) if (c != null) e.append(c);
  return e;
}

function form() { return document.querySelector('input[name=form]:checked').value; }

function link(bytes, name, kind, index, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type: type || 'application/octet-stream' }));
  run.urls.push(url);
  return el('a', { href: url, download: name, 'data-kind': kind, 'data-recording': String(index) }, name);
}

function problem(text) {
  const box = $('problems');
  box.hidden = false;
  box.append(el('p', {}, text));
}

// ---- What the browser reads ----
async function showForms() {
  const can = async (codec) => {
    try {
      return typeof AudioDecoder !== 'undefined' &&
        (await AudioDecoder.isConfigSupported({ codec, sampleRate: 48000, numberOfChannels: 2,
          description: codec === 'flac' ? flacProbeDescription() : undefined })).supported;
    } catch (e) { return false; }
  };
  const flac = await can('flac');
  const canPlay = (type) => document.createElement('audio').canPlayType(type) !== '';
  const forms = [
    ['WAV of any depth, AIFF, W64, RF64, CAF, AU, TZX tape images', true],
    ['FLAC', flac],
    ['MP3', canPlay('audio/mpeg')],
    ['Ogg Vorbis', canPlay('audio/ogg; codecs="vorbis"')],
    ['Ogg Opus', canPlay('audio/ogg; codecs="opus"')],
  ];
  const yes = forms.filter((f) => f[1]).map((f) => f[0]);
  const no = forms.filter((f) => !f[1]).map((f) => f[0]);
  $('forms').textContent = 'This browser reads: ' + yes.join('; ') + '.' +
    (no.length ? ' It cannot read: ' + no.join(', ') + ' (convert such a file to WAV first).' : '');
}
function flacProbeDescription() {
  const d = new Uint8Array(42);
  d.set([0x66, 0x4c, 0x61, 0x43, 0x80, 0, 0, 34, 0x10, 0, 0x10, 0]);
  d.set([0x0b, 0xb8, 0x03, 0xf0], 18);  // 48 kHz, 2 channels, 16 bits
  return d;
}

// ---- One run ----
async function start(files) {
  if (!files.length) return;
  stopWorker();
  if (run) for (const u of run.urls) URL.revokeObjectURL(u);
  run = { files, urls: [], results: [], reports: null, started: performance.now() };
  window.tarnuDone = false;
  $('problems').hidden = true;
  $('problems').replaceChildren();
  $('results').replaceChildren();
  $('batch').hidden = true;
  $('run').hidden = false;
  $('stop').disabled = false;
  screenClear($('screen'));
  const items = [];
  for (const file of files) {
    const item = { file };
    const kind = await sniff(file);
    if (kind.inPage) {
      setProgress(0, 'decoding ' + file.name + ' (' + kind.name + ') with the browser');
      try { Object.assign(item, await decodeInPage(file, kind)); item.decoded = item.blob; delete item.blob; }
      catch (e) { item.problem = e.message; }
    }
    items.push(item);
  }
  try {
    worker = await newWorker();
  } catch (e) {
    problem('The engine could not be started: ' + e.message);
    finish();
    return;
  }
  worker.onmessage = (e) => onMessage(e.data);
  worker.onerror = (e) => { problem('The engine stopped: ' + e.message); finish(); };
  const withWave = $('screen-on').checked && $('wave').checked;
  const pace = waveControls.start(withWave);
  worker.postMessage({ files: items, channel: Number($('channel').value), screen: $('screen-on').checked,
                      wave: withWave, pace: withWave ? pace : null });
}

function setProgress(fraction, text) {
  $('progress').value = fraction;
  $('progress-text').textContent = text;
}

function onMessage(m) {
  const n = run.files.length;
  switch (m.type) {
    case 'started': setProgress(m.index / n, 'converting ' + m.name + ' (' + (m.index + 1) + ' of ' + n + ')'); break;
    case 'status': $('progress-text').textContent = run.files[m.index].name + ': ' + m.text; break;
    case 'decode': setProgress((m.index + m.fraction * 0.5) / n, run.files[m.index].name + ': decoding, ' + Math.round(m.fraction * 100) + '%'); break;
    case 'progress': {
      const f = m.total > 0 ? Math.min(1, m.done / m.total) : 0;
      setProgress((m.index + f) / n, run.files[m.index].name + ': ' + Math.round(f * 100) + '% scanned');
      break;
    }
    case 'screen': waveControls.frame($('screen'), m.pixels); break;
    case 'lookback': waveControls.offer(m.pixels); break;
    case 'recording':
      run.results[m.index] = m.result;
      window.tarnuTimings = run.results.map((r) => r && { decode: r.decodeMilliseconds, engine: r.milliseconds, memory: r.engineMemory });
      showRecording(m.index, m.result);
      break;
    case 'finished': run.reports = m.reports; showBatch(m.summary); finish(); break;
    case 'fatal': problem(m.text); finish(); break;
  }
}

function stopWorker() {
  if (worker) worker.terminate();
  worker = null;
}

function finish() {
  stopWorker();
  $('stop').disabled = true;
  run.seconds = (performance.now() - run.started) / 1000;
  window.tarnuDone = true;
}

$('stop').onclick = () => {
  stopWorker();
  const done = run.results.filter(Boolean).length;
  setProgress($('progress').value, 'stopped');
  problem('Stopped: ' + done + ' of ' + run.files.length + ' recordings were finished and keep their downloads; the others give nothing.');
  finish();
};

// ---- Showing a recording ----
// Each record by its level, in the report's words; a record with a single
// good copy says which copy, as the report's record runs do.
const COPY_WORDS = { first: 'first copy', second: 'second copy' };
const SETTLED = new Set(['agree', 'one copy', 'rebuilt']);

function recordWords(r, k) {
  let text = 'record ' + (k + 1) + ': ' + r.level;
  if (r.level === 'missing') text += ' (not found)';
  else if (COPY_WORDS[r.source] && (r.level === 'one copy' || r.level === 'bad')) text += ' (' + COPY_WORDS[r.source] + ')';
  if (r.doubt) text += ': ' + r.doubt;
  else if (r.note) text += ': ' + r.note;
  if (r.disagree) text += ' (the copies disagree)';
  return text;
}

// `place`: the tape file's place among the recording's, from 0.
function recordMap(file, index, place) {
  const map = el('div', { class: 'map', 'data-recording': String(index), 'data-file': String(place) });
  const detail = el('div', { class: 'small' });
  file.records.forEach((r, k) => {
    const cell = el('span', { class: 'cell ' + r.level.replace(' ', '-'), 'data-level': r.level, title: recordWords(r, k) });
    if (!SETTLED.has(r.level))
      cell.onclick = () => {
        detail.replaceChildren(recordWords(r, k).replace(/^r/, 'R') +
          (r.position > 0 ? '; its first copy ' + ((r.position - 45) / 44100).toFixed(2) + ' s into the tape signal' : ''));
        if (r.stretch) detail.append(stretchCanvas(r.stretch));
      };
    map.append(cell);
  });
  return [map, detail];
}

// The tape signal of a bad record's two copies as the converter read it
// (canonical samples, 128 the centre line), each pixel column the lowest
// to the highest of its samples.
function stretchCanvas(samples) {
  const c = el('canvas', { class: 'stretch', width: 640, height: 128 });
  const g = c.getContext('2d');
  g.fillStyle = '#000';
  g.fillRect(0, 0, c.width, c.height);
  g.fillStyle = '#a00';
  g.fillRect(0, 64, c.width, 1);
  g.fillStyle = '#5f5';
  const per = samples.length / c.width;
  for (let x = 0; x < c.width; ++x) {
    let lo = 255, hi = 0;
    for (let i = Math.floor(x * per); i < Math.floor((x + 1) * per); ++i) { lo = Math.min(lo, samples[i]); hi = Math.max(hi, samples[i]); }
    if (hi < lo) continue;
    g.fillRect(x, 127 - (hi >> 1), 1, ((hi - lo) >> 1) + 1);
  }
  return c;
}

// Which channel was read, as convert's heading says it: each channel's
// program, or the one channel taken.
function channelWords(r) {
  if (r.files.some((f) => f.channel > 0)) return ', a program on each of ' + r.channels + ' channels';
  return r.channels > 1 ? ', channel ' + r.channel + ' of ' + r.channels : '';
}

// The recording's map as the engine drew it (the picture convert --map
// writes): its pixels as they are, one canvas pixel each.
function mapCanvas(map, index, folder) {
  const c = el('canvas', { class: 'recording-map', width: map.width, height: map.height, 'data-recording': String(index), 'data-folder': folder,
    title: 'The recording\'s map: its stretches by kind, each tape file\'s records by level' });
  c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(map.pixels.buffer, map.pixels.byteOffset, map.pixels.length), map.width, map.height), 0, 0);
  return c;
}

function showRecording(index, r) {
  const box = el('div', { class: 'recording', 'data-recording': String(index) });
  box.append(el('h2', {}, r.name + (r.folder ? ' \u2192 ' + r.folder + '/' : '')));
  if (r.decodedBy) box.append(el('p', { class: 'note' }, r.decodedBy));
  if (r.error) {
    box.append(el('p', { class: 'error' }, plainError(r)));
    $('results').append(box);
    return;
  }
  box.append(el('p', {}, Math.floor(r.seconds / 60) + ':' + String(Math.floor(r.seconds % 60)).padStart(2, '0') +
    ' scanned, ' + r.files.length + ' tape file' + (r.files.length === 1 ? '' : 's') +
    channelWords(r) + '.'));
  if (r.map) box.append(mapCanvas(r.map, index, r.folder));
  if (!r.files.length) {
    box.append(el('p', { class: 'error' }, 'No tape file was found in this recording: is it a TI-99/4A cassette, and is the tape signal loud enough?'));
    $('results').append(box);
    return;
  }
  const table = el('table', {}, el('tr', {}, el('th', {}, 'Tape file'), el('th', {}, 'Records'), el('th', {}, 'Record map'), el('th', {}, 'Download')));
  const downloads = el('span', { class: 'downloads' });
  r.files.forEach((f, k) => {
    const out = (r.outputs[form()] || [])[k];
    const row = el('tr', {},
      el('td', {}, f.tiName + (f.channel > 0 ? ' (channel ' + f.channel + ')' : '') + (f.complete ? '' : ' (incomplete)')),
      el('td', {}, String(f.records.length) + (f.recordsAnnounced !== f.records.length ? ' (header says ' + f.recordsAnnounced + ')' : '')),
      el('td', {}, ...recordMap(f, index, k)),
      el('td', { class: 'downloads' }, out ? link(out.bytes, out.name, form(), index) : ''));
    table.append(row);
  });
  box.append(table);
  for (const d of r.outputs.dsk || []) downloads.append(link(d.bytes, d.name, 'dsk', index));
  if (downloads.childNodes.length) box.append(el('p', {}, 'Disk image: ', downloads));
  for (const p of r.problems) box.append(el('p', { class: 'error' }, p));
  for (const p of r.notes) box.append(el('p', { class: 'note' }, p));
  r.files.forEach((f, k) => {
    if (!f.listing.lines) return;
    const fiad = (r.outputs.fiad || [])[k];
    const d = el('details', { open: r.files.length <= 2 }, el('summary', {}, 'Listing of ' + f.tiName + (f.listing.protected ? ' (saved protected)' : '')),
      el('pre', { class: 'listing', 'data-output': fiad ? fiad.name : '' }, f.listing.lines.join('\n')));
    box.append(d);
  });
  $('results').append(box);
}

// The engine's reason (already in plain words, without the file's name),
// with the browser's when it could not decode the file either.
function plainError(r) {
  let text = r.error.charAt(0).toUpperCase() + r.error.slice(1) + '.';
  if (r.decodeProblem) text += ' The browser could not decode it either: ' + r.decodeProblem + '.';
  return text;
}

function showBatch(summary) {
  $('batch').hidden = false;
  $('summary').textContent = summary.trim();
  const bytes = new TextEncoder().encode(run.reports[form()]);
  $('report-link').replaceChildren('Report: ', link(bytes, 'report.json', 'report', -1, 'application/json'));
  setProgress(1, 'done in ' + ((performance.now() - run.started) / 1000).toFixed(1) + ' s');
}

// The choice of form changes the links, not the decoding.
for (const r of document.querySelectorAll('input[name=form]'))
  r.onchange = () => {
    if (!run || !run.results.length) return;
    $('results').replaceChildren();
    run.results.forEach((res, i) => res && showRecording(i, res));
    if (run.reports) showBatch($('summary').textContent);
  };

// ---- Taking files ----
$('pick').onchange = (e) => start([...e.target.files]);
const drop = $('drop');
drop.ondragover = (e) => { e.preventDefault(); drop.classList.add('over'); };
drop.ondragleave = () => drop.classList.remove('over');
drop.ondrop = (e) => { e.preventDefault(); drop.classList.remove('over'); start([...e.dataTransfer.files]); };
showForms();
