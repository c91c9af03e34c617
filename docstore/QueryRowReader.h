#pragma once

#include "docstore/Query.h"
#include "docstore/Statement.h"

#include <QtCore/QByteArray>

namespace docstore {

// SQL pieces and row reading shared by the query paths. Every row query selects, in this
// order: the key (JSON, or the text of a full-text row), the value, the document identifier,
// the sequence, and with prefetch the revision identifier, body and attachment flag of that
// sequence. Without `decodeKey` a JSON key is left invalid, without `decodeValue` the value.
namespace QueryRowReader {

QByteArray columns(bool keyIsText, bool prefetch);
QByteArray prefetchJoin(bool prefetch);
// With `valueMembers`, a value that is an object keeps only those members. Without
// `decodePrefetch` a prefetched body is kept as its text.
QueryRow read(const Statement& s, bool keyIsText, bool prefetch,
              const std::weak_ptr<Database>& database, bool decodeKey = true,
              bool decodeValue = true, const CanonicalJSON::KeySelection* valueMembers = nullptr,
              bool decodePrefetch = true);

} // namespace QueryRowReader

} // namespace docstore
