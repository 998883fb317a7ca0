// Unpacks a WOFF 1.0 font into the plain TrueType/OpenType font it wraps, so the application can
// load its bundled icon font without unpacking it at every start.
// Usage: node woff_to_ttf.mjs INPUT.woff OUTPUT.ttf   (run `npm ci` in this folder first)
import { readFileSync, writeFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error('usage: node woff_to_ttf.mjs INPUT.woff OUTPUT.ttf');
  process.exit(2);
}
const woff = readFileSync(input);
if (woff.toString('latin1', 0, 4) !== 'wOFF') throw new Error(`${input} is not a WOFF font`);
const flavor = woff.readUInt32BE(4);
const numTables = woff.readUInt16BE(12);

const tables = [];
for (let i = 0; i < numTables; ++i) {
  const at = 44 + i * 20;
  const tag = woff.readUInt32BE(at);
  const offset = woff.readUInt32BE(at + 4);
  const compLength = woff.readUInt32BE(at + 8);
  const origLength = woff.readUInt32BE(at + 12);
  const checksum = woff.readUInt32BE(at + 16);
  const stored = woff.subarray(offset, offset + compLength);
  const data = compLength < origLength ? inflateSync(stored) : Buffer.from(stored);
  if (data.length !== origLength) throw new Error(`table ${i} unpacks to the wrong length`);
  tables.push({ tag, checksum, data });
}

// The sfnt header's binary-search fields.
let entrySelector = 0;
while (2 ** (entrySelector + 1) <= numTables) ++entrySelector;
const searchRange = 2 ** entrySelector * 16;

const header = Buffer.alloc(12 + numTables * 16);
header.writeUInt32BE(flavor, 0);
header.writeUInt16BE(numTables, 4);
header.writeUInt16BE(searchRange, 6);
header.writeUInt16BE(entrySelector, 8);
header.writeUInt16BE(numTables * 16 - searchRange, 10);
let offset = header.length;
const parts = [header];
tables.forEach((table, i) => {
  const at = 12 + i * 16;
  header.writeUInt32BE(table.tag, at);
  header.writeUInt32BE(table.checksum, at + 4);
  header.writeUInt32BE(offset, at + 8);
  header.writeUInt32BE(table.data.length, at + 12);
  const padded = Buffer.alloc((table.data.length + 3) & ~3);
  table.data.copy(padded);
  parts.push(padded);
  offset += padded.length;
});
writeFileSync(output, Buffer.concat(parts));
