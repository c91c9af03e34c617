// A CouchDB-protocol peer for the replication tests: express-pouchdb on in-memory PouchDB,
// behind a middleware that fails or rewrites chosen requests, and can drop its listening
// socket for a while (a server restart that keeps the data).
//
// Usage: node peer.js [port]   (0 or none: a free port). Prints "listening <port>" when ready.
//
// Control routes (never forwarded to the databases):
//   POST /_peer/faults  [{method, path (regular expression over the path), skip, times,
//                         status, body (JSON answer), raw (answer text as given), cut (with
//                         raw: drop the connection after it), destroy (drop the connection),
//                         trickle (ms: answer one space every ms, never ending),
//                         restart (downMs: restart the listener, as /_peer/restart)}]
//   GET  /_peer/log     ["METHOD /path", ...] of every forwarded request since the last reset
//   POST /_peer/reset   clears the faults and the log
//   POST /_peer/restart {downMs}: closes the listening socket and every connection, listens
//                       again on the same port after downMs
'use strict';

const express = require('express');
const http = require('http');
const PouchDB = require('pouchdb-core')
  .plugin(require('pouchdb-adapter-memory'))
  .plugin(require('pouchdb-mapreduce'))
  .plugin(require('pouchdb-replication'))
  .defaults({ adapter: 'memory' });

const port = parseInt(process.argv[2] || '0', 10);
let faults = [];
let log = [];

const app = express();
app.use((req, res, next) => {
  if (!req.path.startsWith('/_peer/')) return next();
  let raw = '';
  req.on('data', (chunk) => { raw += chunk; });
  req.on('end', () => {
    const body = raw ? JSON.parse(raw) : {};
    if (req.path === '/_peer/faults') {
      faults = faults.concat(body.map((f) => ({ skip: 0, times: 1, ...f, seen: 0 })));
      return res.json({ ok: true });
    }
    if (req.path === '/_peer/log') return res.json(log);
    if (req.path === '/_peer/reset') { faults = []; log = []; return res.json({ ok: true }); }
    if (req.path === '/_peer/restart') {
      restart(body.downMs || 0);
      return res.json({ ok: true });
    }
    res.status(404).json({ error: 'not_found' });
  });
});
app.use((req, res, next) => {
  log.push(`${req.method} ${req.path}`);
  for (const fault of faults) {
    if (fault.times <= 0) continue;
    if (fault.method && fault.method !== req.method) continue;
    if (fault.path && !new RegExp(fault.path).test(req.path)) continue;
    fault.seen += 1;
    if (fault.seen <= fault.skip) continue;
    fault.times -= 1;
    if (fault.restart !== undefined) {
      restart(fault.restart);
      return req.socket.destroy();
    }
    if (fault.destroy) return req.socket.destroy();
    if (fault.trickle !== undefined) {
      // Leading spaces are valid JSON: the answer seems under way, but never ends.
      res.status(fault.status || 200).type('application/json');
      res.flushHeaders();
      const timer = setInterval(() => res.write(' '), fault.trickle);
      req.socket.on('close', () => clearInterval(timer));
      return undefined;
    }
    if (fault.raw !== undefined) {
      // Text as it is, damaged JSON included; with cut, the connection drops after it.
      res.status(fault.status || 200).type('application/json');
      if (!fault.cut) return res.send(fault.raw);
      return res.write(fault.raw, () => req.socket.destroy());
    }
    return res.status(fault.status || 500).json(fault.body || { error: 'injected' });
  }
  next();
});
app.use('/', require('express-pouchdb')(PouchDB, { inMemoryConfig: true, logPath: '/dev/null' }));

const server = http.createServer(app);
const sockets = new Set();
server.on('connection', (socket) => {
  sockets.add(socket);
  socket.on('close', () => sockets.delete(socket));
});
let boundPort = port;

function restart(downMs) {
  setImmediate(() => {
    server.close();
    for (const socket of sockets) socket.destroy();
    setTimeout(() => server.listen(boundPort, '127.0.0.1'), downMs);
  });
}

server.listen(port, '127.0.0.1', () => {
  boundPort = server.address().port;
  console.log(`listening ${boundPort}`);
});
