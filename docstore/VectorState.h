#pragma once

namespace docstore {

// Qt's string hashing (QHash with a QString key) runs AES code on 256-bit vector registers and
// returns with their upper halves still in use. Until something clears them, every SSE
// instruction the process runs afterwards (QByteArray appends, the JSON writer, SQLite's copies)
// is slowed down by the merge with that stale state: writing a document's JSON takes about twice
// as long. The store clears the state on its write path and after its own hash lookups. A no-op
// where the CPU has no AVX.
void clearUpperVectorState();

} // namespace docstore
