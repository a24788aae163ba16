// Draws the sibling application's icon, public/tessil-app-icon.png: a woven
// square of warm threads on a deep ground, shown at 20 and 48 pixels.
// Usage (from web/, after `npm ci`): node scripts/make-tessil-icon.mjs
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createCanvas } from '@napi-rs/canvas';

const SIZE = 128;
const web = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const canvas = createCanvas(SIZE, SIZE);
const ctx = canvas.getContext('2d');

// Ground: an app-icon square with softened corners.
const radius = 28;
ctx.beginPath();
ctx.moveTo(radius, 0);
ctx.arcTo(SIZE, 0, SIZE, SIZE, radius);
ctx.arcTo(SIZE, SIZE, 0, SIZE, radius);
ctx.arcTo(0, SIZE, 0, 0, radius);
ctx.arcTo(0, 0, SIZE, 0, radius);
ctx.closePath();
const ground = ctx.createLinearGradient(0, 0, SIZE, SIZE);
ground.addColorStop(0, '#1f3b4d');
ground.addColorStop(1, '#0f1f2b');
ctx.fillStyle = ground;
ctx.fill();
ctx.clip();

// Threads: three warp and three weft bands passing over and under.
const bands = [34, 58, 82];
const width = 14;
ctx.lineCap = 'butt';
function band(x0, y0, x1, y1, colour) {
  ctx.strokeStyle = colour;
  ctx.lineWidth = width;
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.stroke();
}
for (const y of bands) band(22, y + 6, 106, y + 6, '#e8a65d');
for (const [i, x] of bands.entries()) {
  band(x + 6, 22, x + 6, 106, '#f3e6c8');
  // Where the warp passes under, the weft shows on top again.
  for (const [j, y] of bands.entries()) {
    if ((i + j) % 2 === 0) band(x - 1, y + 6, x + 13, y + 6, '#e8a65d');
  }
}

writeFileSync(path.join(web, 'public', 'tessil-app-icon.png'), canvas.toBuffer('image/png'));
console.log('public/tessil-app-icon.png');
