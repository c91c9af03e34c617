#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QValidator>

#include <limits>

// Limits a text field to `maxLength` UTF-16 units. An edit that would make the text too long
// is not refused outright: what was typed or pasted is cut to the room left, at a boundary
// between user-perceived characters, so no surrogate pair or combining sequence is split.
//
// As a QValidator on a line edit it returns that replacement and its caret. It learns the text
// before each edit from its own last verdict, so one validator serves one field.
class QVLimitTextLengthFormatter : public QValidator
{
    Q_OBJECT
public:
    explicit QVLimitTextLengthFormatter(QObject* parent = nullptr);

    qint64 maxLength() const { return m_maxLength; }
    void setMaxLength(qint64 maxLength) { m_maxLength = maxLength; }

    // A copy of a text value; a null text for anything else.
    QString stringForObjectValue(const QVariant& value) const;
    // Always accepted.
    QString objectValueForString(const QString& text) const { return text; }

    struct Edit
    {
        QString text;
        int caret = 0;
    };
    // The edit of `original` whose selection (`location`, `length`) is replaced by `inserted`:
    // accepted unchanged (true, *replacement untouched) when the result fits; otherwise false
    // with the text whose inserted part is cut to fit and the caret after it.
    bool isPartialStringValid(const QString& original, int location, int length,
                              const QString& inserted, Edit* replacement) const;

    State validate(QString& input, int& pos) const override;
    // Tells the validator the text its field holds now, when it was set without validation.
    void setCurrentText(const QString& text) { m_lastText = text; }

private:
    qint64 m_maxLength = std::numeric_limits<qint32>::max();
    mutable QString m_lastText;
};

// The same formatter under the name plain-text fields use.
class BPPlainTextFormatter : public QVLimitTextLengthFormatter
{
    Q_OBJECT
public:
    using QVLimitTextLengthFormatter::QVLimitTextLengthFormatter;
};
