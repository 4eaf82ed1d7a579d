// The page in a real browser: Debian's Chromium, headless, driven by
// playwright-core. The recordings are given to the page's file input as a
// user would pick them; every download is then checked byte for byte
// against what the native `tarnu-kit convert` writes for the same
// recordings (and the tape files of tests/data against their owners' FIAD
// files), the disk images with the kit's own reader, the record maps and
// the summary against convert's report and summary line, the canvas for the
// converter's screen, and each recording's map against convert --map's.
// One screenshot goes into the output folder.
//
//   node web/browser-test.mjs --site build-web/site --kit build/kit/tarnu-kit \
//        --out build-web/test [--modules DIR] RECORDING...
//   ... --timing RECORDING   only converts, and prints the time and the memory
//   --wave: with the wave display on; --no-screen: without the screen;
//   --faults: also files made in the output folder: two that are not tapes,
//     one with records lost to dropouts, and a stereo one with a program on
//     each channel (both read; then one channel, chosen under "Channel");
//   --screenshot FILE: then the page after decoding the recording with
//     dropouts and the example, a bad record clicked (docs/web.png)
//   --record FILE: then "Record from line-in", the browser's fake sound
//     input playing FILE (as 16-bit stereo, the right channel silent) for
//     its length and 14 s more (--record-seconds N): the tape file is
//     written while the next one (the file played again) is read; the tape
//     files the page offers must be convert's of the capture it offers
//     (WAV and FLAC); --record-screenshot FILE: the page while recording
//     (docs/web-record.png). The recordings dropped may then be none.
import { createServer } from 'node:http';
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';

const args = process.argv.slice(2);
const opt = { site: 'build-web/site', kit: 'build/kit/tarnu-kit', out: 'build-web/test', modules: null, timing: false };
const recordings = [];
for (let i = 0; i < args.length; ++i) {
  const a = args[i];
  if (a === '--timing') opt.timing = true;
  else if (a === '--no-screen') opt.noScreen = true;
  else if (a === '--wave') opt.wave = true;
  else if (a === '--faults') opt.faults = true;
  else if (a.startsWith('--')) opt[a.slice(2)] = args[++i];
  else recordings.push(path.resolve(a));
}
if (!recordings.length && !opt.record) throw new Error('no recordings given');
const here = path.dirname(new URL(import.meta.url).pathname);
// The report's levels, as the page names them; a record not found at all
// is "missing" on the map.
const LEVELS = ['agree', 'one copy', 'rebuilt', 'conflict', 'bad', 'missing'];
const faultDir = path.resolve(opt.out, 'faults');
// A real recording with short dropouts over three seconds: records lost
// in both copies, whose stretch the page shows when one is clicked.
function damagedRecording() {
  fs.mkdirSync(faultDir, { recursive: true });
  const real = fs.readFileSync(path.resolve(here, '../tests/data/tape-slalom.wav'));
  for (let k = 0; k < 3 * 44100; k += 9000) real.fill(128, 44 + 20 * 44100 + k, 44 + 20 * 44100 + k + 400);
  const damaged = path.join(faultDir, 'dropouts.wav');
  fs.writeFileSync(damaged, real);
  return damaged;
}
// Two files that are not tapes, made here: a text file named as a WAV and
// five seconds of silence. The page must say so in plain words, and its
// report must be convert's for them too.
const faults = [];
if (opt.faults) {
  const dir = faultDir;
  fs.mkdirSync(dir, { recursive: true });
  const text = path.join(dir, 'not-a-recording.wav');
  fs.writeFileSync(text, 'These are notes about a tape, not a recording of it.\n');
  const n = 5 * 44100;
  const header = Buffer.alloc(44);
  header.write('RIFF', 0); header.writeUInt32LE(36 + n, 4); header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16); header.writeUInt16LE(1, 20); header.writeUInt16LE(1, 22);
  header.writeUInt32LE(44100, 24); header.writeUInt32LE(44100, 28); header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34); header.write('data', 36); header.writeUInt32LE(n, 40);
  const silence = path.join(dir, 'silence.wav');
  fs.writeFileSync(silence, Buffer.concat([header, Buffer.alloc(n, 128)]));
  const damaged = damagedRecording();
  // Two tapes, one on each channel (8-bit, 44,100 Hz): the page reads both,
  // as convert does, or the one channel chosen.
  const left = fs.readFileSync(path.resolve(here, '../tests/data/tape-slalom.wav')).subarray(44);
  const right = fs.readFileSync(path.resolve(here, '../tests/data/tape-math-functions.wav')).subarray(44);
  const frames = Math.max(left.length, right.length);
  const both = Buffer.alloc(44 + 2 * frames, 128);
  header.copy(both);
  both.writeUInt32LE(36 + 2 * frames, 4); both.writeUInt16LE(2, 22); both.writeUInt32LE(88200, 28);
  both.writeUInt16LE(2, 32); both.writeUInt32LE(2 * frames, 40);
  for (let i = 0; i < left.length; ++i) both[44 + 2 * i] = left[i];
  for (let i = 0; i < right.length; ++i) both[45 + 2 * i] = right[i];
  const stereo = path.join(dir, 'stereo.wav');
  fs.writeFileSync(stereo, both);
  faults.push({ file: text, says: /not a recording/i }, { file: silence, says: /No tape file was found/ },
              { file: damaged, stretch: true }, { file: stereo, channel: 2 });
  for (const f of faults) recordings.push(f.file);
}
const require = createRequire(path.resolve(opt.modules || opt.out, 'node_modules') + '/');
const { chromium } = require('playwright-core');
fs.mkdirSync(opt.out, { recursive: true });

let failures = 0, compared = 0;
function check(ok, what) {
  if (!ok) { failures++; console.log('FAIL: ' + what); }
}

// ---- The page's own folder on localhost, nothing else ----
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const site = path.resolve(opt.site);
const server = createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path.join(site, name === '/' ? 'index.html' : name);
  if (!file.startsWith(site) || !fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
  // Cross-origin isolated, as tools/web --serve serves it: the page then
  // shares memory with its worker, which the wave's pace control needs.
  res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                       'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = 'http://127.0.0.1:' + server.address().port + '/';

function which(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir, name);
    if (fs.existsSync(p)) return p;
  }
  return null;
}
const executablePath = which('chromium') || which('chromium-browser');
if (!executablePath) throw new Error('chromium is not on PATH (tools/install-deps installs it)');
// A profile of its own on disk, as a user's browser has: the page's
// private file system then lies on disk, not in memory as in the
// browser's incognito contexts.
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnu-web-profile-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath,
  headless: true,
  viewport: { width: 1000, height: 1400 },
  args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
         '--disable-quic', '--disable-gpu', '--enable-precise-memory-info', ...fakeSoundInput()],
});
let exitCode = 0;
try {
  const page = context.pages()[0] || await context.newPage();
  const foreign = [];
  // Once the page is loaded the network is gone: every request fails.
  let offline = false;
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(base) && offline) {
      foreign.push('(after loading) ' + url);
      return route.abort();
    }
    if (url.startsWith(base) || url.startsWith('blob:') || url.startsWith('data:')) return route.continue();
    foreign.push(url);
    return route.abort();
  });
  const consoleErrors = [];
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  await page.goto(base);
  await page.waitForFunction(() => window.tarnuReady === true, null, { timeout: 60000 });
  offline = true;
  const waitDone = async () => {
    await page.waitForFunction(() => window.tarnuDone === true, null, { timeout: 10 * 60 * 1000 });
  };
  // Every record map: for each recording and tape file, its cells' levels.
  const recordMaps = async () => page.evaluate(() => {
    const maps = {};
    for (const m of document.querySelectorAll('.map'))
      maps[m.dataset.recording + '/' + m.dataset.file] = [...m.querySelectorAll('.cell')].map((c) => c.dataset.level);
    return maps;
  });
  const downloads = async () => page.evaluate(async () => {
    const out = [];
    for (const a of document.querySelectorAll('a[download]')) {
      const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
      let s = '';
      for (const b of bytes) s += String.fromCharCode(b);
      out.push({ name: a.getAttribute('download'), kind: a.dataset.kind, recording: Number(a.dataset.recording), b64: btoa(s) });
    }
    return out;
  });
  if (recordings.length) {
    const started = Date.now();
    if (opt.noScreen) await page.uncheck('#screen-on');
    if (opt.wave) {
      await page.check('#wave');
      // The wave at full speed for the run of every recording; the pace
      // itself is tried on the example below.
      await page.evaluate(() => { document.getElementById('pace').value = '0'; });
    }
    await page.setInputFiles('#pick', recordings);
    // Memory while it works: the page's JavaScript heap, and the resident
    // size of the browser's processes (the worker runs in the page's).
    let peak = 0, peakProcess = 0, peakAll = 0;
    const peakByKind = {};
    const sampleProcesses = () => {
      const rows = spawnSync('ps', ['-C', path.basename(executablePath), '-o', 'rss=,args='], { encoding: 'utf8' })
        .stdout.split('\n').filter(Boolean).map((l) => {
          const m = l.trim().match(/^(\d+)\s+(.*)$/);
          const type = (m[2].match(/--type=([a-z-]+)/) || [null, 'browser'])[1];
          return { rss: Number(m[1]), type };
        });
      for (const r of rows) peakByKind[r.type] = Math.max(peakByKind[r.type] || 0, r.rss);
      if (process.env.TARNU_MEMORY_LOG)
        console.log(((Date.now() - started) / 1000).toFixed(1) + ' s: ' + rows.map((r) => r.type + ' ' + (r.rss / 1024).toFixed(0)).join(', '));
      peakProcess = Math.max(peakProcess, ...rows.map((r) => r.rss));
      peakAll = Math.max(peakAll, rows.reduce((a, r) => a + r.rss, 0));
    };
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    for (;;) {
      const done = await page.evaluate(() => window.tarnuDone === true);
      const metrics = (await cdp.send('Performance.getMetrics')).metrics;
      const heap = metrics.find((m) => m.name === 'JSHeapUsedSize');
      if (heap) peak = Math.max(peak, heap.value);
      sampleProcesses();
      if (done) break;
      if (Date.now() - started > 30 * 60 * 1000) throw new Error('the page did not finish in 30 minutes');
      await new Promise((r) => setTimeout(r, 200));
    }
    const seconds = (Date.now() - started) / 1000;
    check(consoleErrors.length === 0, 'the page reported errors: ' + consoleErrors.join(' | '));
    check(foreign.length === 0, 'the page fetched from elsewhere or after loading: ' + foreign.join(' '));

    console.log('browser test: ' + recordings.length + ' recording(s) converted in the page in ' + seconds.toFixed(1) + ' s; ' +
                'memory at most: page heap ' + (peak / 1e6).toFixed(0) + ' MB, largest browser process ' +
                (peakProcess / 1024).toFixed(0) + ' MB, all browser processes ' + (peakAll / 1024).toFixed(0) + ' MB (' +
                Object.entries(peakByKind).map(([k, v]) => k + ' ' + (v / 1024).toFixed(0)).join(', ') + ')');

    // The canvas shows the converter's screen: something other than black.
    const lit = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) ++n;
      return { n, w: c.width, h: c.height };
    });
    for (const f of faults) {
      const index = recordings.indexOf(f.file);
      if (f.channel) {
        const text = await page.evaluate((i) => document.querySelector('.recording[data-recording="' + i + '"]').textContent, index);
        check(text.includes('a program on each of 2 channels'), path.basename(f.file) + ': the page does not say that both channels were read');
        continue;
      }
      if (f.stretch) {
        // Clicking a bad record's cell shows its stretch of the tape signal.
        const shown = await page.evaluate((i) => {
          const cell = document.querySelector('.recording[data-recording="' + i + '"] .cell.bad');
          if (!cell) return -1;
          cell.click();
          const c = cell.closest('td').querySelector('canvas.stretch');
          if (!c) return 0;
          const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          let green = 0;
          for (let p = 0; p < d.length; p += 4) if (d[p + 1] > 200 && d[p] < 128) ++green;
          return green;
        }, index);
        check(shown > 1000, path.basename(f.file) + ': no stretch shown for a bad record (' + shown + ')');
        continue;
      }
      const text = await page.evaluate((i) => {
        const box = document.querySelector('.recording[data-recording="' + i + '"] .error');
        return box ? box.textContent : '';
      }, index);
      check(f.says.test(text), path.basename(f.file) + ': the page says "' + text + '"');
    }
    const timings = await page.evaluate(() => window.tarnuTimings);
    console.log('browser test: of which reading and decoding by the browser ' +
                (timings.reduce((a, t) => a + (t ? t.decode : 0), 0) / 1000).toFixed(1) + ' s, the engine ' +
                (timings.reduce((a, t) => a + (t ? t.engine : 0), 0) / 1000).toFixed(1) + ' s; the engine\'s memory ' +
                (Math.max(...timings.map((t) => (t ? t.memory : 0))) / 1048576).toFixed(0) + ' MB');
    check(lit.w === 640 && lit.h === 350 && (opt.noScreen || lit.n > 100), 'the screen canvas was not drawn (' + lit.n + ' lit pixels)');
    if (opt.wave && opt.faults) await lookBack(page);
    await page.screenshot({ path: path.join(opt.out, 'page.png'), fullPage: true });

    if (!opt.timing) {
      const got = { fiad: await downloads() };
      const listings = await page.evaluate(() =>
        Object.fromEntries([...document.querySelectorAll('pre.listing')].map((p) => [p.dataset.output, p.textContent])));
      checkListings(got.fiad, listings);
      got.maps = await recordMaps();
      got.summary = await page.evaluate(() => document.getElementById('summary').textContent);
      const legend = await page.evaluate(() => document.getElementById('legend').textContent);
      for (const word of LEVELS) check(legend.includes(' ' + word + ' ('), 'the legend does not name the level "' + word + '"');
      await page.check('input[name=form][value=tifiles]');
      got.tifiles = await downloads();
      compareWithConvert(got, recordings);
      await compareMaps(page);
      check(compared > 0, 'nothing was compared');

      // One channel of the stereo recording, chosen under "Channel": the
      // page's files are then convert --channel's.
      const stereo = faults.find((f) => f.channel);
      if (stereo) {
        await page.check('input[name=form][value=fiad]');
        await page.selectOption('#channel', String(stereo.channel));
        await page.setInputFiles('#pick', [stereo.file]);
        await waitDone();
        const heading = await page.evaluate(() => document.querySelector('.recording').textContent);
        check(heading.includes('channel ' + stereo.channel + ' of 2'), 'the page does not say which channel it read: ' + heading);
        const again = { fiad: await downloads(), maps: await recordMaps(),
                        summary: await page.evaluate(() => document.getElementById('summary').textContent) };
        await page.check('input[name=form][value=tifiles]');
        again.tifiles = await downloads();
        const before = compared;
        compareWithConvert(again, [stereo.file], ['--channel', String(stereo.channel)]);
        check(compared > before, 'nothing was compared after reading one channel');
      }
    }
    if (opt.wave && !opt.timing) await pacedExample(page, waitDone, downloads, recordMaps);
  }
  if (opt.screenshot) {
    // The page as docs/web.png shows it: a recording with records lost to
    // dropouts beside the example, the wave on, a bad record clicked.
    await page.check('input[name=form][value=fiad]');
    await page.selectOption('#channel', '0');
    await page.check('#screen-on');
    await page.check('#wave');
    await page.setInputFiles('#pick', [damagedRecording(), path.resolve(here, '../examples/demo.wav')]);
    await waitDone();
    await page.evaluate(() => {
      const cell = document.querySelector('.cell.bad');
      if (cell) cell.click();
      // The time taken differs from run to run: the picture changes only
      // when the page does.
      document.getElementById('progress-text').textContent = 'done';
    });
    await page.screenshot({ path: path.resolve(opt.screenshot), fullPage: true });
    console.log('browser test: the page as it looks is in ' + opt.screenshot);
  }
  if (opt.record) {
    await recordFromLineIn(page, downloads, true);
    await recordFromLineIn(page, downloads, false);
    await checkLevelWarnings(page);
    check(consoleErrors.length === 0, 'the page reported errors while recording: ' + consoleErrors.join(' | '));
    check(foreign.length === 0, 'the page fetched from elsewhere or after loading while recording: ' + foreign.join(' '));
  }
} catch (e) {
  console.log('FAIL: ' + (e && e.stack ? e.stack : e));
  failures++;
} finally {
  await context.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

// The look back at a bad record, after a run that held one (the recording
// with dropouts): offered, shown on the canvas, gone at a click.
async function lookBack(page) {
  // Yellow pixels on the look back's caption row (24: y = 322 to 335).
  const captionYellow = async () => page.evaluate(() => {
    const d = document.getElementById('screen').getContext('2d').getImageData(0, 322, 640, 14).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] === 255 && d[i + 1] === 255 && d[i + 2] === 85) ++n;
    return n;
  });
  const offered = await page.evaluate(() => !document.getElementById('look-back').hidden);
  check(offered, 'no look back offered after a recording with records bad in both copies');
  if (!offered) return;
  const before = await captionYellow();
  await page.click('#look-back');
  const shown = await captionYellow();
  await page.click('#screen');
  const after = await captionYellow();
  check(shown > 200 && before < 50 && after === before,
        'the look back does not show on the canvas, or stays (yellow caption pixels ' + before + ', ' + shown + ', ' + after + ')');
}

// The pace: the page is cross-origin isolated, so the pace control works;
// the example at 8x, paused a while on the way (the scan stands still
// meanwhile), gives convert's files.
async function pacedExample(page, waitDone, downloads, recordMaps) {
  const isolated = await page.evaluate(() => self.crossOriginIsolated === true && !document.getElementById('pace').disabled);
  check(isolated, 'the page is not cross-origin isolated, or the pace control is off');
  const demo = path.resolve(here, '../examples/demo.wav');
  await page.check('input[name=form][value=fiad]');
  await page.selectOption('#channel', '0');
  await page.evaluate(() => { document.getElementById('pace').value = '8'; });
  const started = Date.now();
  await page.setInputFiles('#pick', [demo]);
  await page.waitForFunction(() => document.getElementById('progress').value > 0.2, null, { timeout: 60000 });
  await page.click('#pause');
  await new Promise((r) => setTimeout(r, 300));
  const held = await page.evaluate(() => document.getElementById('progress').value);
  await new Promise((r) => setTimeout(r, 800));
  const still = await page.evaluate(() => document.getElementById('progress').value);
  check(held === still && held < 1, 'the scan went on while paused (' + held + ', ' + still + ')');
  await page.click('#pause');
  await waitDone();
  console.log('browser test: the example (22 s of tape) at 8x with a pause of 1.1 s took ' +
              ((Date.now() - started) / 1000).toFixed(1) + ' s');
  const got = { fiad: await downloads(), maps: await recordMaps(),
                summary: await page.evaluate(() => document.getElementById('summary').textContent) };
  await page.check('input[name=form][value=tifiles]');
  got.tifiles = await downloads();
  const before = compared;
  compareWithConvert(got, [demo]);
  check(compared > before, 'nothing was compared after the paced run');
  await page.evaluate(() => { document.getElementById('pace').value = '0'; });
}

// ---- The truth: native convert on the same recordings, by the same names ----
function nativeOutputs(format, list, extra) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnu-web-' + format + '-'));
  const names = list.map((r) => path.basename(r));
  for (const r of list) fs.symlinkSync(r, path.join(dir, path.basename(r)));
  const run = spawnSync(path.resolve(opt.kit), ['convert', '--format', format, '--report', 'report.json', '-j', '1', ...extra, ...names],
                        { cwd: dir, encoding: 'utf8' });
  const lines = run.stdout.split('\n').filter((l) => l !== '');
  const summary = lines.length ? lines[lines.length - 1] : '';
  const files = new Map();
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (entry.isDirectory())
      for (const f of fs.readdirSync(path.join(dir, entry.name))) files.set(f, fs.readFileSync(path.join(dir, entry.name, f)));
  }
  const report = fs.readFileSync(path.join(dir, 'report.json'));
  return { dir, files, report, summary };
}

function checkRecordMaps(maps, report) {
  const json = JSON.parse(report.toString('utf8'));
  json.recordings.forEach((rec, i) => {
    rec.tape_files.forEach((f, place) => {
      const want = f.record_levels.map((l, k) => (f.record_sources[k] === 'missing' ? 'missing' : l.replace('_', ' ')));
      const shown = maps[i + '/' + place];
      check(JSON.stringify(shown) === JSON.stringify(want),
            rec.recording + ' tape file ' + f.number + ': the record map shows ' + JSON.stringify(shown) +
            ', convert\'s report ' + JSON.stringify(want));
      ++compared;
    });
  });
}

function compareWithConvert(got, list, extra = []) {
  for (const form of ['fiad', 'tifiles']) {
    const truth = nativeOutputs(form, list, extra);
    const dsk = form === 'fiad' ? nativeOutputs('dsk', list, extra) : null;
    if (form === 'fiad') {
      checkRecordMaps(got.maps, truth.report);
      check(got.summary === truth.summary, 'the page\'s summary "' + got.summary + '" is not convert\'s "' + truth.summary + '"');
      ++compared;
    }
    const seen = new Set();
    for (const d of got[form]) {
      const bytes = Buffer.from(d.b64, 'base64');
      if (d.kind === 'report') {
        check(bytes.equals(truth.report), form + ': the report differs from convert --report');
        ++compared;
        fs.writeFileSync(path.join(opt.out, 'report-' + form + '.json'), bytes);
        continue;
      }
      const want = d.kind === 'dsk' ? (dsk ? dsk.files.get(d.name) : null) : truth.files.get(d.name);
      if (d.kind === 'dsk' && !dsk) continue;
      seen.add(d.kind + '/' + d.name);
      check(want !== undefined && want !== null, form + ': ' + d.name + ' is offered by the page but convert writes no such file');
      if (want) check(bytes.equals(want), form + ': ' + d.name + ' differs from what convert writes');
      if (want) ++compared;
      if (d.kind === 'dsk') checkDisk(d.name, bytes);
      if (d.kind === 'fiad') checkOwnersFiad(d.name, list[d.recording], bytes);
    }
    for (const name of truth.files.keys())
      check(seen.has(form + '/' + name), form + ': convert writes ' + name + ' but the page offers no download of it');
    if (dsk) for (const name of dsk.files.keys()) check(seen.has('dsk/' + name), 'convert writes ' + name + ' but the page offers no disk image of that name');
    fs.rmSync(truth.dir, { recursive: true });
    if (dsk) fs.rmSync(dsk.dir, { recursive: true });
  }
}

// Each recording's map in the page, pixel for pixel the picture that
// `convert --map` writes for it.
async function compareMaps(page) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnu-web-map-'));
  for (const r of recordings) fs.symlinkSync(r, path.join(dir, path.basename(r)));
  spawnSync(path.resolve(opt.kit), ['convert', '--map', '-j', '1', '-q', ...recordings.map((r) => path.basename(r))],
            { cwd: dir, encoding: 'utf8' });
  const shown = await page.evaluate(() => [...document.querySelectorAll('canvas.recording-map')].map((c) => c.dataset.folder));
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name, entry.name + '-map.png');
    if (!entry.isDirectory() || !fs.existsSync(file)) continue;
    check(shown.includes(entry.name), entry.name + ': convert --map draws its map, the page shows none');
    if (!shown.includes(entry.name)) continue;
    const differs = await page.evaluate(async ({ folder, b64 }) => {
      const c = [...document.querySelectorAll('canvas.recording-map')].find((m) => m.dataset.folder === folder);
      const img = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0))], { type: 'image/png' }));
      if (img.width !== c.width || img.height !== c.height)
        return 'it is ' + c.width + ' x ' + c.height + ', convert\'s ' + img.width + ' x ' + img.height;
      const o = new OffscreenCanvas(img.width, img.height);
      const g = o.getContext('2d');
      g.drawImage(img, 0, 0);
      const a = g.getImageData(0, 0, img.width, img.height).data;
      const b = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let k = 0; k < a.length; ++k) n += a[k] !== b[k];
      return n ? n + ' bytes of its pixels differ' : '';
    }, { folder: entry.name, b64: fs.readFileSync(file).toString('base64') });
    check(differs === '', entry.name + ': the page\'s map differs from convert --map\'s: ' + differs);
    ++compared;
  }
  fs.rmSync(dir, { recursive: true });
}

// The listing shown in the page against `tarnu-kit list` of the same FIAD
// file: a program has the kit's lines, anything else none.
function checkListings(fiads, listings) {
  for (const d of fiads) {
    if (d.kind !== 'fiad') continue;
    const file = path.join(opt.out, d.name);
    fs.writeFileSync(file, Buffer.from(d.b64, 'base64'));
    const r = spawnSync(path.resolve(opt.kit), ['list', file], { encoding: 'utf8' });
    const lines = (text) => text.split('\n').map((l) => l.trimEnd()).filter((l) => l !== '');
    if (r.status === 0) {
      check(listings[d.name] !== undefined, d.name + ': the kit lists a program, the page shows no listing');
      if (listings[d.name] !== undefined)
        check(JSON.stringify(lines(listings[d.name])) === JSON.stringify(lines(r.stdout)), d.name + ': the page\'s listing differs from tarnu-kit list');
      else continue;
      ++compared;
    } else {
      check(listings[d.name] === undefined, d.name + ': the page lists what the kit cannot list');
    }
  }
}

// The disk image as the kit reads it: a disk, its files where the page put them.
function checkDisk(name, bytes) {
  const file = path.join(opt.out, name);
  fs.writeFileSync(file, bytes);
  const r = spawnSync(path.resolve(opt.kit), ['info', '--json', file], { encoding: 'utf8' });
  check(r.status === 0, name + ': tarnu-kit info cannot read the disk image: ' + r.stderr);
  if (r.status === 0) check(/PROGRAM|DIS\/|INT\//.test(r.stdout), name + ': the kit finds no file on the disk image');
}

// A tape file of tests/data against its owner's FIAD file: the data up to
// the end of file.
function checkOwnersFiad(name, rec, bytes) {
  const owner = rec.replace(/\.wav$/, '.fiad');
  if (!/tape-[^/]*\.wav$/.test(rec) || !fs.existsSync(owner)) return;
  const want = fs.readFileSync(owner);
  const sectors = want.readUInt16BE(14), eof = want[16];
  const length = (sectors - 1) * 256 + (eof === 0 ? 256 : eof);
  check(bytes.subarray(128, 128 + length).equals(want.subarray(128, 128 + length)),
        name + ': its data differs from the owner\'s FIAD file ' + path.basename(owner));
}

// ---- Recording from the sound input ----

// The recording to play on the fake sound input, as Chromium's fake
// device reads it best: 16-bit stereo at its own rate, the tape on the
// left and the right channel silent (the page must say that it carries
// nothing). Chromium plays the file over and over.
function fakeSoundInput() {
  if (!opt.record) return [];
  const src = readWav(path.resolve(opt.record));
  const frames = src.samples.length / src.channels;
  const out = Buffer.alloc(44 + 4 * frames);
  out.write('RIFF', 0); out.writeUInt32LE(36 + 4 * frames, 4); out.write('WAVEfmt ', 8);
  out.writeUInt32LE(16, 16); out.writeUInt16LE(1, 20); out.writeUInt16LE(2, 22);
  out.writeUInt32LE(src.rate, 24); out.writeUInt32LE(src.rate * 4, 28); out.writeUInt16LE(4, 32);
  out.writeUInt16LE(16, 34); out.write('data', 36); out.writeUInt32LE(4 * frames, 40);
  for (let i = 0; i < frames; ++i) out.writeInt16LE(src.samples[i * src.channels], 44 + 4 * i);
  fs.mkdirSync(path.resolve(opt.out, 'capture'), { recursive: true });
  const file = path.resolve(opt.out, 'capture', 'sound-input.wav');
  fs.writeFileSync(file, out);
  opt.recordPlayed = { file, rate: src.rate, frames, left: Int16Array.from({ length: frames }, (_, i) => src.samples[i * src.channels]) };
  return ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--use-file-for-fake-audio-capture=' + file];
}

// A PCM WAV (8 or 16 bits) as 16-bit samples.
function readWav(file) {
  const b = fs.readFileSync(file);
  if (b.toString('latin1', 0, 4) !== 'RIFF' || b.toString('latin1', 8, 12) !== 'WAVE') throw new Error(file + ' is not a WAV file');
  let at = 12, fmt = null;
  while (at + 8 <= b.length) {
    const id = b.toString('latin1', at, at + 4), size = b.readUInt32LE(at + 4);
    if (id === 'fmt ') fmt = { channels: b.readUInt16LE(at + 10), rate: b.readUInt32LE(at + 12), bits: b.readUInt16LE(at + 22) };
    if (id === 'data') {
      if (!fmt || (fmt.bits !== 8 && fmt.bits !== 16)) throw new Error(file + ': only 8- and 16-bit PCM is played on the fake sound input');
      const data = b.subarray(at + 8, at + 8 + size);
      const samples = fmt.bits === 8 ? Int16Array.from(data, (v) => (v - 128) << 8)
                                     : new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + (data.length & ~1)));
      return { ...fmt, samples };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(file + ' has no samples');
}

// `brief`: stopped after two seconds, before any tape file: the page has
// none to offer, but the capture all the same.
async function recordFromLineIn(page, downloads, brief) {
  const played = opt.recordPlayed;
  const seconds = brief ? 2 : Number(opt['record-seconds'] || played.frames / played.rate + 14);
  await page.check('input[name=form][value=fiad]');
  await page.selectOption('#channel', '0');
  await page.click('#record');
  await page.waitForFunction(() => !document.getElementById('record-stop').disabled ||
                             !document.getElementById('record-problems').hidden, null, { timeout: 30000 });
  // What the page shows while the tape plays, looked at every 200 ms.
  const seen = { meter: 0, cells: 0, warnings: new Set(), files: 0, renderer: 0 };
  let shot = false;
  const started = Date.now();
  while (Date.now() - started < seconds * 1000) {
    const now = await page.evaluate(() => ({
      meter: Math.max(0, ...[...document.querySelectorAll('#meters .meter-peak')].map((m) => m.getBoundingClientRect().width)),
      // Cells of the tape file being read, from a preview of it.
      cells: document.getElementById('reading-cells').dataset.from === 'preview' ? document.querySelectorAll('#reading-cells .cell').length : 0,
      shown: document.querySelectorAll('#reading-cells .cell').length,
      warnings: [...document.querySelectorAll('#level-warnings .warning')].map((w) => w.dataset.kind),
      files: document.querySelectorAll('#record-files .map').length,
      problems: document.getElementById('record-problems').textContent,
    }));
    check(now.problems === '', 'the recorder says: ' + now.problems);
    if (now.problems) return;
    seen.meter = Math.max(seen.meter, now.meter);
    seen.cells = Math.max(seen.cells, now.cells);
    seen.files = Math.max(seen.files, now.files);
    for (const w of now.warnings) seen.warnings.add(w);
    // The page's process (the worker runs in it), in kB.
    const rss = spawnSync('ps', ['-C', path.basename(executablePath), '-o', 'rss=,args='], { encoding: 'utf8' }).stdout
      .split('\n').filter((l) => l.includes('--type=renderer')).map((l) => Number(l.trim().split(/\s+/)[0]));
    seen.renderer = Math.max(seen.renderer, ...rss);
    // The picture: the first tape file written, the next one being read.
    if (!shot && !brief && opt['record-screenshot'] && now.files > 0 && now.shown > 5) {
      await page.screenshot({ path: path.resolve(opt['record-screenshot']), fullPage: true });
      console.log('browser test: the page while recording is in ' + opt['record-screenshot']);
      shot = true;
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  // The engine's spool lies in the browser's private file system, not in
  // its memory: there, and as long as the capture (16 bits a sample).
  const spool = await page.evaluate(async () => {
    try {
      const root = await navigator.storage.getDirectory();
      return (await (await root.getFileHandle('capture-spool.wav')).getFile()).size;
    } catch (e) { return String(e); }
  });
  const sofar = await page.evaluate(() => capture.frames * capture.channels * 2);
  check(typeof spool === 'number' && spool > 0.9 * sofar && spool < sofar + (1 << 20),
        'the engine\'s spool is not in the private file system as long as the capture (' + spool + ' bytes; ' + sofar + ' captured)');
  await page.click('#record-stop');
  await page.waitForFunction(() => window.tarnuCaptureDone === true, null, { timeout: 5 * 60 * 1000 });
  const problems = await page.evaluate(() => document.getElementById('record-problems').textContent);
  check(problems === '', 'the recorder says: ' + problems);
  await page.screenshot({ path: path.join(opt.out, 'page-recorded.png'), fullPage: true });
  check(seen.meter > 0, 'no level was shown while recording');
  if (brief) {
    const said = await page.evaluate(() => document.querySelector('#results .error')?.textContent || '');
    check(/No tape file was found/.test(said), 'a capture stopped before any tape file: the page says "' + said + '"');
  } else {
    check(seen.cells > 0, 'no record cells of the tape file being read were shown while recording');
    check(seen.files > 0, 'no tape file was offered while recording');
    check(seen.warnings.has('nothing'), 'the silent right channel was not called out (warnings seen: ' + [...seen.warnings].join(', ') + ')');
    check(!opt['record-screenshot'] || shot, 'no moment to take the picture of the page recording came');
  }

  const got = await downloads();
  const wav = got.find((d) => d.kind === 'capture-wav'), flac = got.find((d) => d.kind === 'capture-flac');
  check(wav && flac, 'the capture is not offered as WAV and FLAC');
  if (!wav || !flac) return;
  const dir = path.resolve(opt.out, 'capture');
  const wavFile = path.join(dir, wav.name), flacFile = path.join(dir, flac.name);
  fs.writeFileSync(wavFile, Buffer.from(wav.b64, 'base64'));
  fs.writeFileSync(flacFile, Buffer.from(flac.b64, 'base64'));
  const captured = readWav(wavFile);
  const engineMemory = await page.evaluate(() => window.tarnuCaptureMemory);
  const busy = await page.evaluate(() => window.tarnuCaptureBusy);
  console.log('browser test: captured ' + (captured.samples.length / captured.channels / captured.rate).toFixed(1) + ' s at ' +
              captured.rate + ' Hz, ' + captured.channels + ' channel(s); WAV ' + (fs.statSync(wavFile).size >> 10) + ' kB, FLAC ' +
              (fs.statSync(flacFile).size >> 10) + ' kB; the engine\'s memory ' + (engineMemory / 1048576).toFixed(0) +
              ' MB, the page\'s process at most ' + (seen.renderer / 1024).toFixed(0) + ' MB; the engine busy ' +
              (busy / 1000).toFixed(1) + ' s of it');
  checkFlacSamples(flacFile, captured);

  // The identity: the page's tape files (and report) are those convert
  // writes for the capture it offers, saved under the name it gives.
  const files = got.filter((d) => d.kind === 'fiad');
  const report = got.find((d) => d.kind === 'report');
  check(brief || files.length > 0, 'the capture gave no tape file');
  for (const [form, input] of [['WAV', wavFile], ['FLAC', flacFile]]) {
    const truth = nativeOutputs('fiad', [input], []);
    for (const d of files) {
      const want = truth.files.get(d.name);
      check(want !== undefined, 'capture: ' + d.name + ' is offered by the page, but convert of the ' + form + ' writes no such file');
      if (want) check(Buffer.from(d.b64, 'base64').equals(want), 'capture: ' + d.name + ' differs from convert of the ' + form);
      if (want) ++compared;
    }
    for (const name of truth.files.keys())
      check(files.some((d) => d.name === name), 'capture: convert of the ' + form + ' writes ' + name + ', the page offers no such file');
    if (form === 'WAV') {
      check(report && Buffer.from(report.b64, 'base64').equals(truth.report), 'capture: the report differs from convert --report of the WAV');
      ++compared;
    }
    fs.rmSync(truth.dir, { recursive: true });
  }
  compareWithCapture(wavFile, files, await page.evaluate(() => [...document.querySelectorAll('#record-advice li')].map((l) => l.textContent)));
  if (!brief) compareWithOriginal(captured, files);
}

// The page's level meter on made-up input, judged by the figures the
// engine gave the last capture (tarnu-kit capture's): which warnings each
// input raises, after four seconds of it.
async function checkLevelWarnings(page) {
  const cases = [
    { name: 'a tape at -6 dBFS on the left, the right silent', left: 0.5, right: 0, want: ['nothing:1'] },
    { name: 'both channels at -50 dBFS (quiet, yet readable)', left: 0.003, right: 0.003, want: [] },
    { name: 'both channels at -70 dBFS', left: 0.0003, right: 0.0003, want: ['low:0', 'low:1'] },
    { name: 'the left at full scale', left: 1, right: 0.5, want: ['clip:0'] },
    { name: 'the left clipping, the right silent', left: 0.995, right: 0, want: ['clip:0', 'nothing:1'] },
  ];
  for (const c of cases) {
    const got = await page.evaluate(({ left, right }) => {
      const m = new LevelMeter(44100, 2);
      m.figures = capture.meter.figures;
      for (let b = 0; b < 44; ++b) {
        const block = new Float32Array(2 * 4096);
        // A square wave, as the tape's: the peak is the level.
        for (let i = 0; i < 4096; ++i) { const s = (i >> 4) & 1 ? 1 : -1; block[2 * i] = s * left; block[2 * i + 1] = s * right; }
        m.add(block);
      }
      return m.state().warnings.map((w) => w.kind + ':' + w.channel).sort();
    }, c);
    check(JSON.stringify(got) === JSON.stringify(c.want), 'level meter, ' + c.name + ': warns ' + JSON.stringify(got) + ', not ' + JSON.stringify(c.want));
  }
}

// tarnu-kit capture playing the page's capture as its sound input: the
// same tape files, and the same words on what to play again.
function compareWithCapture(wavFile, files, advice) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnu-web-capture-'));
  const name = path.basename(wavFile, '.wav');
  const run = spawnSync(path.resolve(opt.kit), ['capture', '--from', wavFile, '--speed', 'max', '--name', name, '-o', dir],
                        { encoding: 'utf8' });
  // 1: a tape file is not whole (the capture ends inside one).
  check(run.status === 0 || run.status === 1, 'tarnu-kit capture --from the page\'s capture failed (' + run.status + '): ' + run.stderr);
  const said = run.stdout.split('\n').filter((l) => / play again from /.test(l));
  const shown = advice.filter((l) => / play again from /.test(l));
  check(JSON.stringify(shown) === JSON.stringify(said),
        'the page says to play again ' + JSON.stringify(shown) + ', tarnu-kit capture ' + JSON.stringify(said));
  ++compared;
  const written = fs.existsSync(path.join(dir, name)) ? fs.readdirSync(path.join(dir, name)) : [];
  check(written.length === files.length, 'tarnu-kit capture writes ' + written.length + ' tape files, the page offers ' + files.length);
  for (const d of files) {
    const file = path.join(dir, name, d.name);
    check(fs.existsSync(file) && fs.readFileSync(file).equals(Buffer.from(d.b64, 'base64')),
          'capture: ' + d.name + ' is not what tarnu-kit capture writes');
    ++compared;
  }
  fs.rmSync(dir, { recursive: true });
}

// The FLAC holds exactly the WAV's samples (the reference decoder, which
// also checks the stream's MD5 and CRCs).
function checkFlacSamples(flacFile, captured) {
  const r = spawnSync('flac', ['-d', '-s', '-c', '--force-raw-format', '--endian=little', '--sign=signed', flacFile], { maxBuffer: 1 << 30 });
  check(r.status === 0, 'flac cannot decode the page\'s FLAC: ' + (r.stderr || '').toString());
  if (r.status !== 0) return;
  const want = Buffer.from(captured.samples.buffer, captured.samples.byteOffset, captured.samples.byteLength);
  check(r.stdout.equals(want), 'the page\'s FLAC does not hold the samples of its WAV (' + r.stdout.length + ' bytes against ' + want.length + ')');
  ++compared;
}

// Whether the fake sound input passed the file through sample for
// sample: the played file's first stretch of signal found as it is in the
// capture's left channel. Only then must the tape files be convert's of
// the file played, too.
function compareWithOriginal(captured, files) {
  const played = opt.recordPlayed;
  const left = Int16Array.from({ length: captured.samples.length / captured.channels }, (_, i) => captured.samples[i * captured.channels]);
  const first = played.left.findIndex((v) => Math.abs(v) > 1000);
  const probe = played.left.subarray(first, first + 256);
  let exact = -1;
  if (captured.rate === played.rate)
    for (let i = 0; i + probe.length <= left.length && exact < 0; ++i)
      if (left[i] === probe[0] && probe.every((v, k) => left[i + k] === v)) exact = i;
  if (exact < 0) {
    console.log('browser test: the fake sound input does not pass the file through sample for sample (' + played.rate +
                ' Hz played, ' + captured.rate + ' Hz captured): the capture is compared with convert of itself only');
    return;
  }
  const truth = nativeOutputs('fiad', [opt.record], []);
  for (const d of files) {
    const want = truth.files.get(d.name);
    if (want) check(Buffer.from(d.b64, 'base64').equals(want), 'capture: ' + d.name + ' differs from convert of the file played');
  }
  fs.rmSync(truth.dir, { recursive: true });
}

if (failures) { console.log('browser test: ' + failures + ' failure(s)'); exitCode = 1; }
else console.log('browser test: passed' + (opt.timing ? '' : ', ' + compared + ' downloads and listings the same as convert\'s and the kit\'s'));
process.exit(exitCode);
