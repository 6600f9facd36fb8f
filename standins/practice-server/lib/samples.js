'use strict';
// Sample files of every kind that a practice stores: small pictures written
// by hand (BMP, GIF, TIFF, WebP), JPEG and DICOM made with DCMTK from a BMP,
// a JPEG carrying an EXIF orientation, and a small PDF document.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

// pixel(x, y) returns [r, g, b] in every writer below.

function makeBmp(width, height, pixel) {
  const row = Math.ceil((width * 3) / 4) * 4;
  const size = 54 + row * height;
  const b = Buffer.alloc(size);
  b.write('BM', 0, 'ascii');
  b.writeUInt32LE(size, 2);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(width, 18);
  b.writeInt32LE(height, 22);
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  b.writeUInt32LE(row * height, 34);
  b.writeInt32LE(2835, 38);
  b.writeInt32LE(2835, 42);
  for (let y = 0; y < height; y++) {
    const o = 54 + (height - 1 - y) * row; // bottom-up
    for (let x = 0; x < width; x++) {
      const [r, g, bl] = pixel(x, y);
      b[o + x * 3] = bl; b[o + x * 3 + 1] = g; b[o + x * 3 + 2] = r;
    }
  }
  return b;
}

// A GIF of up to four colours. The LZW stream sends a clear code after every
// two pixels, so the code size stays at three bits and no table is needed.
function makeGif(width, height, palette, index) {
  const colours = Buffer.alloc(12);
  palette.slice(0, 4).forEach(([r, g, b], i) => { colours[i * 3] = r; colours[i * 3 + 1] = g; colours[i * 3 + 2] = b; });
  const head = Buffer.alloc(13);
  head.write('GIF89a', 0, 'ascii');
  head.writeUInt16LE(width, 6);
  head.writeUInt16LE(height, 8);
  head[10] = 0x80 | 0x10 | 0x01; // global table of 4 colours
  const desc = Buffer.alloc(10);
  desc[0] = 0x2c;
  desc.writeUInt16LE(width, 5);
  desc.writeUInt16LE(height, 7);

  const CLEAR = 4, END = 5;
  const bytes = [];
  let acc = 0, bits = 0;
  const put = (code) => {
    acc |= code << bits; bits += 3;
    while (bits >= 8) { bytes.push(acc & 0xff); acc >>= 8; bits -= 8; }
  };
  let n = 0;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (n % 2 === 0) put(CLEAR);
      put(index(x, y));
      n++;
    }
  }
  put(END);
  if (bits > 0) bytes.push(acc & 0xff);
  const blocks = [Buffer.from([2])];
  for (let i = 0; i < bytes.length; i += 255) {
    const part = bytes.slice(i, i + 255);
    blocks.push(Buffer.from([part.length]), Buffer.from(part));
  }
  blocks.push(Buffer.from([0]));
  return Buffer.concat([head, colours, desc, ...blocks, Buffer.from([0x3b])]);
}

// An uncompressed RGB TIFF, one strip, little-endian.
function makeTiff(width, height, pixel) {
  const pixels = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) pixels.set(pixel(x, y), (y * width + x) * 3);
  }
  const entries = [
    [256, 3, 1, width], [257, 3, 1, height], [258, 3, 3, null], [259, 3, 1, 1], [262, 3, 1, 2],
    [273, 4, 1, null], [277, 3, 1, 3], [278, 3, 1, height], [279, 4, 1, pixels.length], [284, 3, 1, 1],
  ];
  const ifdAt = 8;
  const ifdSize = 2 + entries.length * 12 + 4;
  const bitsAt = ifdAt + ifdSize;
  const dataAt = bitsAt + 6;
  const b = Buffer.alloc(dataAt + pixels.length);
  b.write('II', 0, 'ascii');
  b.writeUInt16LE(42, 2);
  b.writeUInt32LE(ifdAt, 4);
  b.writeUInt16LE(entries.length, ifdAt);
  entries.forEach(([tag, type, count, value], i) => {
    const o = ifdAt + 2 + i * 12;
    b.writeUInt16LE(tag, o);
    b.writeUInt16LE(type, o + 2);
    b.writeUInt32LE(count, o + 4);
    if (tag === 258) b.writeUInt32LE(bitsAt, o + 8);
    else if (tag === 273) b.writeUInt32LE(dataAt, o + 8);
    else if (type === 3) b.writeUInt16LE(value, o + 8);
    else b.writeUInt32LE(value, o + 8);
  });
  b.writeUInt32LE(0, ifdAt + 2 + entries.length * 12);
  b.writeUInt16LE(8, bitsAt); b.writeUInt16LE(8, bitsAt + 2); b.writeUInt16LE(8, bitsAt + 4);
  pixels.copy(b, dataAt);
  return b;
}

// A lossless WebP of one colour: every prefix code is a simple code of one
// symbol, so the pixels take no bits at all.
function makeWebp(width, height, [r, g, b]) {
  const bits = [];
  const put = (value, n) => { for (let i = 0; i < n; i++) bits.push((value >> i) & 1); };
  put(0x2f, 8);
  put(width - 1, 14);
  put(height - 1, 14);
  put(0, 1); // no alpha
  put(0, 3); // version
  put(0, 1); // no transform
  put(0, 1); // no colour cache
  put(0, 1); // no meta prefix codes
  const simple = (symbol) => { put(1, 1); put(0, 1); put(1, 1); put(symbol, 8); };
  simple(g); simple(r); simple(b); simple(255); simple(0);
  while (bits.length % 8) bits.push(0);
  const data = Buffer.alloc(bits.length / 8);
  bits.forEach((bit, i) => { data[i >> 3] |= bit << (i & 7); });
  const chunkSize = data.length;
  const pad = chunkSize % 2;
  const out = Buffer.alloc(20 + chunkSize + pad);
  out.write('RIFF', 0, 'ascii');
  out.writeUInt32LE(12 + chunkSize + pad, 4);
  out.write('WEBP', 8, 'ascii');
  out.write('VP8L', 12, 'ascii');
  out.writeUInt32LE(chunkSize, 16);
  data.copy(out, 20);
  return out;
}

// A DICOM file made from a BMP by img2dcm.
function makeDicom(width, height, pixel, scratch) {
  const bmp = path.join(scratch, 'sample.bmp');
  const dcm = path.join(scratch, 'sample.dcm');
  fs.writeFileSync(bmp, makeBmp(width, height, pixel));
  execFileSync('img2dcm', ['-i', 'BMP', bmp, dcm], { stdio: 'pipe', timeout: 30000 });
  return fs.readFileSync(dcm);
}

// A baseline JPEG: the picture through DICOM and back with DCMTK.
function makeJpeg(width, height, pixel, scratch) {
  const dcm = path.join(scratch, 'jpeg-source.dcm');
  const jpg = path.join(scratch, 'sample.jpg');
  fs.writeFileSync(dcm, makeDicom(width, height, pixel, scratch));
  execFileSync('dcmj2pnm', ['+oj', '+Jq', '95', dcm, jpg], { stdio: 'pipe', timeout: 30000 });
  return fs.readFileSync(jpg);
}

// The JPEG with an EXIF block (APP1) saying how it is to be turned for display.
function withExifOrientation(jpeg, orientation) {
  const tiff = Buffer.alloc(26);
  tiff.write('MM', 0, 'ascii');
  tiff.writeUInt16BE(42, 2);
  tiff.writeUInt32BE(8, 4);
  tiff.writeUInt16BE(1, 8); // one entry
  tiff.writeUInt16BE(0x0112, 10);
  tiff.writeUInt16BE(3, 12);
  tiff.writeUInt32BE(1, 14);
  tiff.writeUInt16BE(orientation, 18);
  tiff.writeUInt32BE(0, 22);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'binary'), tiff]);
  const marker = Buffer.alloc(4);
  marker[0] = 0xff; marker[1] = 0xe1;
  marker.writeUInt16BE(body.length + 2, 2);
  return Buffer.concat([jpeg.subarray(0, 2), marker, body, jpeg.subarray(2)]);
}

// A one-page PDF with a line of text.
function makePdf(text) {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const stream = `BT /F1 18 Tf 72 760 Td (${text}) Tj ET`;
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((o, i) => { offsets.push(out.length); out += `${i + 1} 0 obj\n${o}\nendobj\n`; });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += String(o).padStart(10, '0') + ' 00000 n \n';
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

function scratchDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'practice-samples-'));
}

module.exports = { makeBmp, makeGif, makeTiff, makeWebp, makeDicom, makeJpeg, withExifOrientation, makePdf, scratchDir };
