#pragma once

namespace docstore {

// On CPUs with wide AES instructions, Qt's seeded string hashing (every QHash with QString keys,
// and the metatype registry) returns with the upper halves of the vector registers still in
// use. Until something clears them, the SSE code the process runs afterwards (QByteArray
// appends, the JSON writer and parser) is slowed down by merging with that stale state: writing
// a document's JSON took twice as long. The store clears the state after its own hash lookups,
// on its write path and in the JSON codec. A no-op where the CPU has no AVX.
void clearUpperVectorState();

} // namespace docstore
