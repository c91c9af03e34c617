// Prints docstore ÷ PouchDB for every operation both measured.
// Usage: node compare.js <pouchdb output> <Google Benchmark JSON file>...
'use strict';

const fs = require('fs');

const [pouchFile, ...benchFiles] = process.argv.slice(2);
const toMs = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 };

const docstore = new Map();
for (const file of benchFiles) {
  let report;
  try {
    report = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    continue;
  }
  for (const b of report.benchmarks || []) {
    const match = /^BM_Docstore([A-Za-z0-9]+)/.exec(b.run_name || b.name);
    if (!match) continue;
    // The median when repetitions ran, the single run otherwise.
    if (b.run_type === 'aggregate' && b.aggregate_name !== 'median') continue;
    if (b.run_type === 'iteration' && docstore.has(match[1])) continue;
    docstore.set(match[1], b.real_time * toMs[b.time_unit]);
  }
}

console.log('operation           docstore ms    PouchDB ms   docstore/PouchDB');
for (const line of fs.readFileSync(pouchFile, 'utf8').split('\n')) {
  const match = /^(\S+) ([0-9.]+) ms$/.exec(line.trim());
  if (!match) continue;
  const [, name, pouch] = match;
  const ours = docstore.get(name);
  const cell = (v, w) => (v === undefined ? '-' : v.toFixed(3)).padStart(w);
  const ratio = ours === undefined ? '-' : (ours / Number(pouch)).toFixed(4);
  console.log(`${name.padEnd(16)}${cell(ours, 14)}${cell(Number(pouch), 14)}   ${ratio.padStart(16)}`);
}
