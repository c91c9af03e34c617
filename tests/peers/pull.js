// Pulls a CouchDB-protocol database into an in-memory PouchDB twice and prints, as JSON, what
// each pull wrote and what arrived: {"first", "second", "docs": [{id, rev, conflicts,
// attachments: {name: base64}}]}, or {"error": status}. Arguments: url [user password].
const PouchDB = require('pouchdb-core')
  .plugin(require('pouchdb-adapter-memory'))
  .plugin(require('pouchdb-adapter-http'))
  .plugin(require('pouchdb-replication'));

const [url, username, password] = process.argv.slice(2);

(async () => {
  const out = {};
  try {
    const remote = new PouchDB(url, {
      skip_setup: true,
      auth: username ? { username, password } : undefined,
    });
    const local = new PouchDB('pulled', { adapter: 'memory' });
    out.first = (await local.replicate.from(remote)).docs_written;
    out.second = (await local.replicate.from(remote)).docs_written;
    const all = await local.allDocs({ include_docs: true, conflicts: true, attachments: true });
    out.docs = all.rows.map((row) => ({
      id: row.id,
      rev: row.value.rev,
      conflicts: row.doc._conflicts || [],
      attachments: Object.fromEntries(
        Object.entries(row.doc._attachments || {}).map(([name, a]) => [name, a.data])),
    }));
  } catch (e) {
    out.error = e.status || String(e.message || e);
  }
  process.stdout.write(JSON.stringify(out));
})();
