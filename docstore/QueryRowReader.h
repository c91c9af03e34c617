#pragma once

#include "docstore/Query.h"
#include "docstore/Statement.h"

#include <QtCore/QByteArray>

namespace docstore {

// SQL pieces and row reading shared by the query paths. Every row query selects, in this
// order: the key (JSON, or the text of a full-text row), the value, the document identifier,
// the sequence, and with prefetch the revision identifier and body of that sequence.
namespace QueryRowReader {

QByteArray columns(bool keyIsText, bool prefetch);
QByteArray prefetchJoin(bool prefetch);
QueryRow read(const Statement& s, bool keyIsText, bool prefetch,
              const std::weak_ptr<Database>& database);

} // namespace QueryRowReader

} // namespace docstore
