// The converter's screen on a canvas: 640 x 350 pixels, each one of the 16
// console colours, as the engine's framebuffer holds them.
'use strict';

const PALETTE = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xaa], [0x00, 0xaa, 0x00], [0x00, 0xaa, 0xaa],
  [0xaa, 0x00, 0x00], [0xaa, 0x00, 0xaa], [0xaa, 0x55, 0x00], [0xaa, 0xaa, 0xaa],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xff], [0x55, 0xff, 0x55], [0x55, 0xff, 0xff],
  [0xff, 0x55, 0x55], [0xff, 0x55, 0xff], [0xff, 0xff, 0x55], [0xff, 0xff, 0xff],
];

function screenClear(canvas) {
  const g = canvas.getContext('2d');
  g.fillStyle = '#000';
  g.fillRect(0, 0, canvas.width, canvas.height);
}

function screenDraw(canvas, pixels) {
  const g = canvas.getContext('2d');
  const image = g.createImageData(640, 350);
  const d = image.data;
  for (let i = 0; i < 640 * 350; ++i) {
    const c = PALETTE[pixels[i] & 15];
    d[4 * i] = c[0]; d[4 * i + 1] = c[1]; d[4 * i + 2] = c[2]; d[4 * i + 3] = 255;
  }
  g.putImageData(image, 0, 0);
}

// ---- The wave's pace and the look back, on the canvas ----
//
// The engine runs in the worker without a break from the first sample of a
// recording to the last, so it takes no messages meanwhile: the pace is
// written into memory shared with the worker, which reads it at every frame
// and sleeps (Atomics.wait) until its samples are due or the pace changes.
// Such memory needs the page served cross-origin isolated (tools/web
// --serve does so); elsewhere the wave goes at full speed.
//   [0] the pace: 1, 2, 4 ... 64 times the tape's own speed, 0 full speed
//   [1] 1 while paused
//   [2] counts the changes, so that the worker's wait ends at each
const waveControls = (() => {
  const shared = typeof SharedArrayBuffer !== 'undefined' && self.crossOriginIsolated === true;
  const buffer = shared ? new SharedArrayBuffer(3 * 4) : null;
  const control = buffer ? new Int32Array(buffer) : null;
  let paused = false, lookBack = null, lookingBack = false, live = null;

  function changed() {
    if (!control) return;
    Atomics.add(control, 2, 1);
    Atomics.notify(control, 2);
  }
  function setPace(factor) {
    if (!control) return;
    Atomics.store(control, 0, factor);
    changed();
  }
  function hold(on) {
    if (!control) return;
    Atomics.store(control, 1, on ? 1 : 0);
    changed();
  }
  function paceValue() { return Number(document.getElementById('pace').value); }

  // A run begins: the controls show when the wave does.
  function start(on) {
    paused = false;
    lookBack = null;
    lookingBack = false;
    live = null;
    document.getElementById('wave-controls').hidden = !on;
    document.getElementById('look-back').hidden = true;
    document.getElementById('pause').textContent = 'Pause';
    document.getElementById('pace').disabled = !control;
    document.getElementById('pause').disabled = !control;
    document.getElementById('pace-note').textContent = control ? '' :
      'The pace needs the page served cross-origin isolated (as tools/web --serve serves it); here the wave goes at full speed.';
    setPace(paceValue());
    hold(false);
    return buffer;
  }
  // A frame of the live screen; not drawn over a look back.
  function frame(canvas, pixels) {
    live = pixels;
    if (!lookingBack) screenDraw(canvas, pixels);
  }
  // The look back at the last record both of whose copies failed.
  function offer(pixels) {
    lookBack = pixels;
    document.getElementById('look-back').hidden = false;
  }
  function show() {
    if (!lookBack || lookingBack) return;
    lookingBack = true;
    hold(true);  // frozen: the engine waits meanwhile
    screenDraw(document.getElementById('screen'), lookBack);
    document.getElementById('look-back').textContent = 'Back to the wave';
  }
  function back() {
    if (!lookingBack) return;
    lookingBack = false;
    hold(paused);
    const c = document.getElementById('screen');
    if (live) screenDraw(c, live); else screenClear(c);
    document.getElementById('look-back').textContent = 'Look back at the bad record (B)';
  }

  document.getElementById('pace').onchange = () => setPace(paceValue());
  document.getElementById('pause').onclick = () => {
    paused = !paused;
    document.getElementById('pause').textContent = paused ? 'Go on' : 'Pause';
    if (!lookingBack) hold(paused);
  };
  document.getElementById('look-back').onclick = () => (lookingBack ? back() : show());
  document.getElementById('screen').onclick = () => back();
  // B shows the look back, and the next key returns from it.
  document.addEventListener('keydown', (e) => {
    if (e.target && /^(INPUT|SELECT|TEXTAREA|BUTTON)$/.test(e.target.tagName)) return;
    if (lookingBack) { back(); e.preventDefault(); return; }
    if ((e.key === 'b' || e.key === 'B') && lookBack) { show(); e.preventDefault(); }
  });
  return { start, frame, offer, show, back, shared: !!control, lookingBack: () => lookingBack };
})();
