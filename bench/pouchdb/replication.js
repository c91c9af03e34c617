// PouchDB's side of replication_bench: the same replications done by PouchDB's own replicator
// (in-memory local databases, the HTTP adapter for the server), timed here so that node's
// start-up and the filling of the local database stay out of the figure. Uses the packages of
// tests/peers (pouchdb-server's own PouchDB 7.3).
//
//   node replication.js push <database URL> <count> <attachment KB>
//       fills a local database with <count> documents of one attachment each (not timed), then
//       pushes it into the server's database, which must not exist yet
//   node replication.js pull <database URL>
//       pulls the server's database into an empty local one
//   node replication.js serve <key.pem> <cert.pem>
//       express-pouchdb in memory over HTTPS on a free port of 127.0.0.1 (pouchdb-server's own
//       request handling behind the same TLS as our listener); prints "listening <port>"
//
// push and pull print one JSON line: {"ms", "cpu_ms" (this process), "written", "peak_kb"}.
'use strict';

const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const peers = require('module').createRequire(
  path.join(__dirname, '..', '..', 'tests', 'peers', 'package.json'));

const PouchDB = peers('pouchdb-core')
  .plugin(peers('pouchdb-adapter-memory'))
  .plugin(peers('pouchdb-adapter-http'))
  .plugin(peers('pouchdb-replication'));

const [mode, ...args] = process.argv.slice(2);

// The documents replication_bench writes into our store: the same identifiers, fields and
// attachment sizes (random content, so nothing compresses).
function benchDocument(i, kb) {
  return {
    _id: 'doc-' + String(i).padStart(6, '0'),
    type: 'form-1',
    number: i,
    title: `Record ${i}`,
    _attachments: {
      'file.bin': { content_type: 'application/octet-stream',
                    data: crypto.randomBytes(kb * 1024).toString('base64') },
    },
  };
}

function peakKB() {
  const status = fs.readFileSync('/proc/self/status', 'utf8');
  const match = /VmHWM:\s+(\d+)/.exec(status);
  return match ? Number(match[1]) : -1;
}

async function timed(work) {
  const cpu = process.cpuUsage();
  const start = process.hrtime.bigint();
  const result = await work();
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  const used = process.cpuUsage(cpu);
  return { ms, cpu_ms: (used.user + used.system) / 1000, written: result.docs_written,
           peak_kb: peakKB() };
}

async function push(url, count, kb) {
  const local = new PouchDB('source', { adapter: 'memory' });
  for (let first = 0; first < count; first += 500) {
    const docs = [];
    for (let i = first; i < Math.min(count, first + 500); ++i) docs.push(benchDocument(i, kb));
    await local.bulkDocs(docs);
  }
  const remote = new PouchDB(url);
  return timed(() => local.replicate.to(remote));
}

async function pull(url) {
  const remote = new PouchDB(url, { skip_setup: true });
  const local = new PouchDB('target', { adapter: 'memory' });
  return timed(() => local.replicate.from(remote));
}

function serve(keyFile, certFile) {
  const express = peers('express');
  const https = require('https');
  const ServerPouch = PouchDB.defaults({ adapter: 'memory' });
  const app = express();
  app.use('/', peers('express-pouchdb')(ServerPouch, { inMemoryConfig: true, logPath: '/dev/null' }));
  const server = https.createServer({ key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) }, app);
  server.listen(0, '127.0.0.1', () => console.log(`listening ${server.address().port}`));
}

(async () => {
  try {
    let result;
    if (mode === 'push')
      result = await push(args[0], Number(args[1]), Number(args[2]));
    else if (mode === 'pull')
      result = await pull(args[0]);
    else if (mode === 'serve')
      return serve(args[0], args[1]);
    else
      throw new Error('usage: node replication.js push|pull|serve ...');
    process.stdout.write(JSON.stringify(result) + '\n');
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: String(e.status || e.message || e) }) + '\n');
    process.exitCode = 1;
  }
})();
