// The work of docstore_bench and docstore_views_bench done with PouchDB on LevelDB, with the same
// document shapes and counts. Prints one line per operation: "<name> <median ms> ms", where
// <name> matches the BM_Docstore<name> benchmark it is compared with.
//
// Usage: node bench.js [repetitions]   (default 5; the 100,000-document insert runs once, as one
// bulkDocs call costs minutes here: its time grows with the square of the batch; the index build
// runs min(repetitions, 3) times)
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const PouchDB = require('pouchdb');

const kInsertCount = 100000;
const kReadCount = 10000;
const kDocuments = 100000;
const kGroups = 50;
const repetitions = Math.max(1, parseInt(process.argv[2] || '5', 10));

const pad = (n, width) => String(n).padStart(width, '0');
const docID = (i) => 'rec-' + pad(i, 8);

// docstore_bench's document.
function sampleDocument(i) {
  const values = {};
  for (let f = 0; f < 12; ++f) values['fld-' + f] = `value ${i} of field ${f} ....`;
  return {
    _id: docID(i),
    type: 'form-1',
    number: i,
    ratio: i * 0.5,
    values,
    dateCreated: '2026-12-12T03:22:18.000Z',
  };
}

// docstore_views_bench's document.
const groupOf = (i) => 'group-' + pad(i % kGroups, 2);
const textOf = (i) =>
  `record ${i} about topic${i % 1000} filed under ${groupOf(i)} with note${i % 37}`;
function viewDocument(i) {
  return {
    _id: docID(i),
    type: 'form-1',
    group: groupOf(i),
    n: i,
    text: textOf(i),
    dateCreated: '2026-12-12T03:22:18.000Z',
  };
}

let scratch = 0;
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'pouchdb-bench-'));
function freshDatabase() {
  return new PouchDB(path.join(root, 'db' + ++scratch));
}

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  const mid = v.length >> 1;
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

async function timed(fn) {
  const start = process.hrtime.bigint();
  await fn();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

async function measure(name, times, setup, fn) {
  const samples = [];
  for (let r = 0; r < times; ++r) {
    const context = setup ? await setup(r) : undefined;
    samples.push(await timed(() => fn(context, r)));
  }
  console.log(`${name} ${median(samples).toFixed(3)} ms`);
}

// One bulkDocs call of `batch` documents at a time (all of them when batch is 0).
async function bulkInsert(db, count, make, batch = 0) {
  const step = batch > 0 ? batch : count;
  for (let start = 0; start < count; start += step) {
    const docs = [];
    for (let i = start; i < Math.min(count, start + step); ++i) docs.push(make(i));
    const results = await db.bulkDocs(docs);
    if (results.some((r) => r.error)) throw new Error('bulkDocs failed');
  }
}

// Untimed filling goes in batches small enough to stay clear of the quadratic cost.
const kFillBatch = 1000;

async function documentBenchmarks() {
  // The documents are built inside the timed part, as the docstore benchmark does.
  await measure('Insert', 1, () => freshDatabase(), (db) =>
    bulkInsert(db, kInsertCount, sampleDocument));

  const db = freshDatabase();
  await bulkInsert(db, kReadCount, sampleDocument, kFillBatch);
  await measure('Read', repetitions, null, async () => {
    let sum = 0;
    for (let i = 0; i < kReadCount; ++i) sum += (await db.get(docID(i))).number;
    if (sum !== (kReadCount * (kReadCount - 1)) / 2) throw new Error('wrong sum');
  });
  // The docstore writes its 10,000 updates in one transaction: here they go in one bulkDocs.
  await measure('Update', repetitions, null, async (_, round) => {
    const docs = [];
    for (let i = 0; i < kReadCount; ++i) {
      const doc = await db.get(docID(i));
      doc.round = round + 1;
      docs.push(doc);
    }
    const results = await db.bulkDocs(docs);
    if (results.some((r) => r.error)) throw new Error('update failed');
  });
}

// The view of docstore_views_bench: [group, n] keys with n as the value, counted by _count.
// (Its full-text rows have no PouchDB equivalent and are left out, which favours PouchDB.)
function designDocument(version) {
  return {
    _id: '_design/records',
    views: {
      records: {
        map: `function (doc) { /* v${version} */
          if (doc.type === 'form-1') emit([doc.group, doc.n], doc.n);
        }`,
        reduce: '_count',
      },
    },
  };
}

async function viewBenchmarks() {
  const db = freshDatabase();
  await bulkInsert(db, kDocuments, viewDocument, kFillBatch);
  let version = 0;
  // A changed design document builds its index from nothing, as a new view version does.
  await measure('Index100k', Math.min(repetitions, 3), null, async () => {
    const ddoc = designDocument(++version);
    try {
      ddoc._rev = (await db.get(ddoc._id))._rev;
    } catch (e) {
      if (e.status !== 404) throw e;
    }
    await db.put(ddoc);
    await db.query('records', { limit: 0, reduce: false });
  });
  await measure('Range1000', repetitions * 20, null, async () => {
    const result = await db.query('records', {
      reduce: false,
      startkey: ['group-07', 7000],
      endkey: ['group-07', {}],
      limit: 1000,
    });
    if (result.rows.length !== 1000) throw new Error('wrong row count');
  });
  await measure('CountByGroup', repetitions, null, async () => {
    const result = await db.query('records', { group_level: 1 });
    if (result.rows.length !== kGroups) throw new Error('wrong group count');
  });
}

(async () => {
  try {
    await documentBenchmarks();
    await viewBenchmarks();
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
