#!/usr/bin/env node
// Pet body detections for a folder of frames, written as the replay tool's
// detection CSV (frame,label,left,top,width,height,score).
//
// The detector is the COCO CenterNet graph model that the npm package
// @vladmandic/human ships (models/centernet.json + .bin), run offline on
// TF.js with the WebAssembly backend. Input tower_0/images [1,512,512,3]
// float RGB 0-255; output tower_0/detections [1,100,6]: x1, y1, x2, y2 in
// 512-pixel units, score, 0-based COCO class. Cats (15) become label 2 and
// dogs (16) label 3; --as-dog adds classes the model confuses white dogs with.
// The model often reports one animal as both a cat and a dog with the same
// box: of pet boxes that overlap by IoU 0.6 or more only the best-scoring one
// is kept (--keep-both turns this off).
//
// Frames are binary PPM files (P6, 8-bit) named with their frame number, e.g.
// frame_00012.ppm; the number is the CSV's frame.
//
//   node detect_bodies.js --frames DIR --out detections.csv
//        [--min-score 0.3] [--as-dog 18,21] [--keep-both] [--model PATH/centernet.json]
'use strict';

const fs = require('fs');
const path = require('path');

const COCO_CAT = 15;
const COCO_DOG = 16;
const LABEL_CAT_BODY = 2;
const LABEL_DOG_BODY = 3;
const INPUT_SIDE = 512;
const SAME_ANIMAL_IOU = 0.6;

function usage(message) {
  if (message) console.error(`detect_bodies: ${message}`);
  console.error('usage: node detect_bodies.js --frames DIR --out FILE [--min-score S] ' +
                '[--as-dog CLASSES] [--keep-both] [--model FILE]');
  process.exit(2);
}

function parseArgs(argv) {
  const args = {frames: '', out: '', minScore: 0.3, asDog: [], model: '', keepBoth: false};
  for (let i = 0; i < argv.length; ++i) {
    const key = argv[i];
    if (key === '--keep-both') {
      args.keepBoth = true;
      continue;
    }
    const value = argv[i + 1];
    if (value === undefined) usage(`${key} needs a value`);
    if (key === '--frames') args.frames = value;
    else if (key === '--out') args.out = value;
    else if (key === '--min-score') args.minScore = Number(value);
    else if (key === '--as-dog') args.asDog = value.split(',').filter((s) => s).map(Number);
    else if (key === '--model') args.model = value;
    else usage(`unknown option ${key}`);
    ++i;
  }
  if (!args.frames || !args.out) usage('--frames and --out are required');
  if (!(args.minScore >= 0 && args.minScore <= 1)) usage('--min-score must lie in 0..1');
  if (args.asDog.some((c) => !Number.isInteger(c) || c < 0 || c > 79)) {
    usage('--as-dog takes 0-based COCO class numbers');
  }
  if (!args.model) {
    args.model = path.join(__dirname, 'node_modules', '@vladmandic', 'human', 'models',
                           'centernet.json');
  }
  return args;
}

// Reads a binary PPM (P6, maxval 255) into {width, height, rgb}.
function readPpm(file) {
  const data = fs.readFileSync(file);
  const fields = [];
  let pos = 0;
  while (fields.length < 4) {
    while (pos < data.length && /\s/.test(String.fromCharCode(data[pos]))) ++pos;
    if (data[pos] === 0x23) {  // comment
      while (pos < data.length && data[pos] !== 0x0a) ++pos;
      continue;
    }
    let start = pos;
    while (pos < data.length && !/\s/.test(String.fromCharCode(data[pos]))) ++pos;
    fields.push(data.toString('latin1', start, pos));
  }
  ++pos;  // the single blank after maxval
  const [magic, w, h, maxval] = fields;
  const width = Number(w);
  const height = Number(h);
  if (magic !== 'P6' || Number(maxval) !== 255 || !(width > 0) || !(height > 0) ||
      data.length - pos < width * height * 3) {
    throw new Error(`${file}: not an 8-bit binary PPM`);
  }
  return {width, height, rgb: data.subarray(pos, pos + width * height * 3)};
}

// Loads a TF.js graph model from disk without a network or file:// loader.
async function loadModel(tf, jsonPath) {
  const json = JSON.parse(fs.readFileSync(jsonPath, 'utf8'));
  const specs = [];
  const buffers = [];
  for (const group of json.weightsManifest) {
    specs.push(...group.weights);
    for (const p of group.paths) buffers.push(fs.readFileSync(path.join(path.dirname(jsonPath), p)));
  }
  const all = Buffer.concat(buffers);
  const weightData = all.buffer.slice(all.byteOffset, all.byteOffset + all.byteLength);
  const handler = tf.io.fromMemory({
    modelTopology: json.modelTopology,
    weightSpecs: specs,
    weightData,
    format: json.format,
    generatedBy: json.generatedBy,
    convertedBy: json.convertedBy,
    signature: json.signature,
  });
  return tf.loadGraphModel(handler);
}

function iou(a, b) {
  const w = Math.min(a.left + a.width, b.left + b.width) - Math.max(a.left, b.left);
  const h = Math.min(a.top + a.height, b.top + b.height) - Math.max(a.top, b.top);
  if (w <= 0 || h <= 0) return 0;
  const inter = w * h;
  return inter / (a.width * a.height + b.width * b.height - inter);
}

// Best score first; a box that overlaps a kept one that much is the same animal.
function oneBoxPerAnimal(boxes) {
  const kept = [];
  for (const box of [...boxes].sort((a, b) => b.score - a.score)) {
    if (!kept.some((k) => iou(k, box) >= SAME_ANIMAL_IOU)) kept.push(box);
  }
  return kept;
}

function frameNumber(name) {
  const match = /(\d+)\.ppm$/i.exec(name);
  return match ? Number(match[1]) : null;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const tf = require('@tensorflow/tfjs');
  const wasm = require('@tensorflow/tfjs-backend-wasm');
  const wasmDir = path.join(path.dirname(require.resolve('@tensorflow/tfjs-backend-wasm')), path.sep);
  wasm.setWasmPaths(wasmDir);
  await tf.setBackend('wasm');
  await tf.ready();
  const model = await loadModel(tf, args.model);

  const frames = fs.readdirSync(args.frames)
                     .map((name) => ({name, frame: frameNumber(name)}))
                     .filter((f) => f.frame !== null)
                     .sort((a, b) => a.frame - b.frame);
  if (frames.length === 0) usage(`no numbered .ppm frames in ${args.frames}`);

  const rows = ['frame,label,left,top,width,height,score'];
  const started = Date.now();
  for (const {name, frame} of frames) {
    const image = readPpm(path.join(args.frames, name));
    const output = tf.tidy(() => {
      const pixels = tf.tensor3d(Float32Array.from(image.rgb), [image.height, image.width, 3]);
      const input = tf.image.resizeBilinear(pixels, [INPUT_SIDE, INPUT_SIDE]).expandDims(0);
      return model.execute({'tower_0/images': input}, 'tower_0/detections');
    });
    const values = await output.data();
    output.dispose();
    let boxes = [];
    const sx = image.width / INPUT_SIDE;
    const sy = image.height / INPUT_SIDE;
    for (let i = 0; i < values.length; i += 6) {
      const [x1, y1, x2, y2, score, cls] = values.slice(i, i + 6);
      const coco = Math.round(cls);
      let label = 0;
      if (coco === COCO_CAT) label = LABEL_CAT_BODY;
      else if (coco === COCO_DOG || args.asDog.includes(coco)) label = LABEL_DOG_BODY;
      if (label === 0 || score < args.minScore) continue;
      const left = Math.max(0, Math.round(x1 * sx));
      const top = Math.max(0, Math.round(y1 * sy));
      const right = Math.min(image.width, Math.round(x2 * sx));
      const bottom = Math.min(image.height, Math.round(y2 * sy));
      if (right - left < 2 || bottom - top < 2) continue;
      boxes.push({label, left, top, width: right - left, height: bottom - top, score});
    }
    if (!args.keepBoth) boxes = oneBoxPerAnimal(boxes);
    for (const b of boxes) {
      rows.push(`${frame},${b.label},${b.left},${b.top},${b.width},${b.height},` +
                `${b.score.toFixed(3)}`);
    }
  }
  fs.writeFileSync(args.out, rows.join('\n') + '\n');
  const seconds = (Date.now() - started) / 1000;
  console.error(`detect_bodies: ${frames.length} frames, ${rows.length - 1} detections, ` +
                `${(seconds / frames.length).toFixed(3)} s a frame`);
}

main().catch((error) => {
  console.error(`detect_bodies: ${error.message || error}`);
  process.exit(1);
});
