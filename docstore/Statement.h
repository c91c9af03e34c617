#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <QtCore/QVarLengthArray>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace docstore {

// A connection's cached statement. The connection empties the slot when it finalizes the
// statement (closing, compacting, re-keying), so a Statement still holding the slot sees that
// instead of touching a freed statement.
struct StatementSlot
{
    sqlite3_stmt* stmt = nullptr;
};

// A borrowed prepared statement from a connection's cache. Binding indexes start at 1, column
// indexes at 0. The statement is reset and its bindings cleared when this object dies, so a
// cached statement never keeps a read transaction open. One kept past the connection's
// finalizing its statements becomes invalid: it steps to no row and reads nothing.
class Statement
{
public:
    Statement() = default;
    explicit Statement(std::shared_ptr<StatementSlot> slot) : m_slot(std::move(slot)) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isValid() const { return stmt() != nullptr; }

    Statement& bind(int index, qlonglong value);
    Statement& bind(int index, int value) { return bind(index, qlonglong(value)); }
    Statement& bind(int index, bool value) { return bind(index, qlonglong(value ? 1 : 0)); }
    Statement& bind(int index, const QString& text);
    Statement& bindText(int index, const QByteArray& utf8);
    // Binds without a copy: `utf8` must stay alive and unchanged while this handle steps the
    // statement (the handle clears its bindings when it goes).
    Statement& bindTextUncopied(int index, const QByteArray& utf8);
    Statement& bindTextUncopied(int index, const char* utf8, qsizetype size);
    Statement& bindBlob(int index, const QByteArray& data);
    Statement& bindNull(int index);

    // Steps once: true with a row; false when done or on error (see lastResult()).
    bool step();
    // Runs to completion; true when it finished without error.
    bool exec();
    int lastResult() const { return m_lastResult; }

    qlonglong int64(int column) const;
    bool boolean(int column) const { return int64(column) != 0; }
    QString text(int column) const;
    QByteArray blob(int column) const;
    // The column's bytes without a copy, valid until the next step or reset.
    QByteArrayView blobView(int column) const;
    bool isNull(int column) const;

    void reset();

private:
    void release();
    sqlite3_stmt* stmt() const { return m_slot ? m_slot->stmt : nullptr; }

    std::shared_ptr<StatementSlot> m_slot;
    int m_lastResult = 0;
    bool m_stepped = false; // stepped since the last reset
};

// The UTF-8 form of a short text (an identifier), kept on the stack when it fits, for binding
// uncopied: it must outlive the steps of the statement it is bound to.
class Utf8Text
{
public:
    explicit Utf8Text(QStringView text);
    const char* data() const { return m_bytes.constData(); }
    qsizetype size() const { return m_bytes.size(); }

private:
    QVarLengthArray<char, 128> m_bytes;
};

} // namespace docstore
