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
