/*
 * Runs a prepared statement borrowed from a connection's cache: values are bound, rows stepped
 * through, columns read, and the statement handed back clean. Access goes through stmt(), which
 * turns null once the connection empties the shared slot, so later calls do nothing or return an
 * empty result instead of reaching a finalized statement. m_stepped records whether a reset is
 * still owed on release. Utf8Text supplies short text as UTF-8 for the bindings that do not copy.
 */
#include "docstore/Statement.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace docstore {

Statement::~Statement()
{
    release();
}

Statement::Statement(Statement&& other) noexcept
    : m_slot(std::move(other.m_slot)), m_lastResult(other.m_lastResult),
      m_stepped(std::exchange(other.m_stepped, false))
{}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far goes back reset and unbound before its slot is overwritten.
        // Without the self-check, assigning an object to itself would release the statement it is
        // meant to keep.
        release();
        m_slot = std::move(other.m_slot);
        m_lastResult = other.m_lastResult;
        m_stepped = std::exchange(other.m_stepped, false);
    }
    return *this;
}

void Statement::release()
{
    // exec() already reset the statement; only its bindings are left to clear.
    if (sqlite3_stmt* s = stmt()) {
        if (m_stepped)
            sqlite3_reset(s);
        // A reset leaves bindings in place, so this call is what drops pointers to a caller's
        // uncopied text before the cached statement is used again.
        sqlite3_clear_bindings(s);
    }
    m_stepped = false;
    m_slot.reset();
}

void Statement::reset()
{
    if (sqlite3_stmt* s = stmt()) {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    m_stepped = false;
}

Statement& Statement::bind(int index, qlonglong value)
{
    if (sqlite3_stmt* s = stmt())
        sqlite3_bind_int64(s, index, value);
    return *this;
}

Statement& Statement::bind(int index, const QString& text)
{
    return bindText(index, text.toUtf8());
}

Statement& Statement::bindText(int index, const QByteArray& utf8)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The QString overload of bind()
    // depends on that, because its UTF-8 temporary dies as soon as the call returns.
    if (sqlite3_stmt* s = stmt())
        sqlite3_bind_text(s, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindTextUncopied(int index, const QByteArray& utf8)
{
    if (sqlite3_stmt* s = stmt())
        sqlite3_bind_text(s, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    return *this;
}

Statement& Statement::bindTextUncopied(int index, const char* utf8, qsizetype size)
{
    if (sqlite3_stmt* s = stmt())
        sqlite3_bind_text(s, index, utf8, int(size), SQLITE_STATIC);
    return *this;
}

Statement& Statement::bindBlob(int index, const QByteArray& data)
{
    if (sqlite3_stmt* s = stmt())
        sqlite3_bind_blob(s, index, data.constData(), int(data.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    if (sqlite3_stmt* s = stmt())
        sqlite3_bind_null(s, index);
    return *this;
}

bool Statement::step()
{
    sqlite3_stmt* s = stmt();
    // With no statement the result is SQLITE_MISUSE, so exec() reports failure rather than
    // completion.
    m_lastResult = s ? sqlite3_step(s) : SQLITE_MISUSE;
    m_stepped = s != nullptr;
    return m_lastResult == SQLITE_ROW;
}

bool Statement::exec()
{
    while (step()) {
    }
    const bool ok = m_lastResult == SQLITE_DONE;
    // Resetting here ends the statement's read or write at once, even if this object lives on.
    // Bindings survive, so a repeated exec() needs only the changed values bound again.
    if (sqlite3_stmt* s = stmt())
        sqlite3_reset(s);
    m_stepped = false;
    return ok;
}

qlonglong Statement::int64(int column) const
{
    sqlite3_stmt* s = stmt();
    return s ? sqlite3_column_int64(s, column) : 0;
}

QString Statement::text(int column) const
{
    sqlite3_stmt* s = stmt();
    if (!s)
        return {};
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    // The length is asked for after the text, since fetching the text may convert the value to
    // UTF-8 and change its byte count. A NULL column gives an empty string; isNull() tells the two
    // apart.
    return QString::fromUtf8(p, sqlite3_column_bytes(s, column));
}

QByteArray Statement::blob(int column) const
{
    sqlite3_stmt* s = stmt();
    if (!s)
        return {};
    const void* p = sqlite3_column_blob(s, column);
    return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(s, column));
}

QByteArrayView Statement::blobView(int column) const
{
    sqlite3_stmt* s = stmt();
    if (!s)
        return {};
    const void* p = sqlite3_column_blob(s, column);
    return QByteArrayView(static_cast<const char*>(p), sqlite3_column_bytes(s, column));
}

bool Statement::isNull(int column) const
{
    sqlite3_stmt* s = stmt();
    return !s || sqlite3_column_type(s, column) == SQLITE_NULL;
}

} // namespace docstore

namespace docstore {

Utf8Text::Utf8Text(QStringView text)
{
    // Identifiers are nearly always ASCII: narrowed here without a conversion buffer.
    const char16_t* u = text.utf16();
    const qsizetype n = text.size();
    m_bytes.resize(n);
    for (qsizetype i = 0; i < n; ++i) {
        // The first unit outside ASCII abandons the narrowing and converts the whole text again:
        // "aé" has two units but needs three bytes, so the buffer is resized too.
        if (u[i] >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            m_bytes.resize(utf8.size());
            std::memcpy(m_bytes.data(), utf8.constData(), size_t(utf8.size()));
            return;
        }
        m_bytes[i] = char(u[i]);
    }
}

} // namespace docstore
