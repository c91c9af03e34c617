#pragma once

#include <QtCore/QList>

#include <memory>

class QTextDocument;

// Styled-text formatting (class operations; any thread, on documents the caller owns).
class StringWithFormat
{
public:
    StringWithFormat() = delete;

    // A new styled text: each "%@" of `format`, from the left, is replaced by the next of
    // `arguments` with the argument's own character styles. Every search starts at the
    // beginning, so a "%@" brought in by one argument is taken by the next. Arguments beyond
    // the placeholders are ignored; placeholders beyond the arguments stay.
    static std::unique_ptr<QTextDocument>
    stringWithFormat(const QTextDocument& format, const QList<const QTextDocument*>& arguments);
};
