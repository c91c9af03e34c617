#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "model/UniformStyledText.h"
#include "utilities/Base64Additions.h"
#include "utilities/IcuSupport.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace {

// Styled texts up to this length are compared as read back before they are stored again.
constexpr int kComparedStyledLength = 100000;

} // namespace

QString QVFormEntry::attributedValueKey(const QString& fieldID)
{
    return fieldID + QStringLiteral("-attr");
}

std::unique_ptr<QTextDocument>
QVFormEntry::attributedValueForField(const std::shared_ptr<QVField>& field,
                                     const UniformStyledText::ShownText& shown, bool* fromShownText)
{
    if (fromShownText)
        *fromShownText = false;
    if (!field)
        return nullptr;
    const QVariantMap values = mutableValues();
    const QVariant stored = values.value(attributedValueKey(field->documentID()));
    if (stored.typeId() != QMetaType::QString)
        return nullptr;
    const QVariant plain = values.value(field->documentID());
    const QByteArray data = Base64Additions::decodeBase64ForString(stored.toString());
    // Html of ASCII alone is compared where it lies in the archive: a long note's is not made
    // text of twice its size first.
    const std::optional<QLatin1StringView> ascii = QVLayoutItem::styledAsciiHtmlOfArchivedData(data);
    if (ascii && plain.typeId() == QMetaType::QString)
        if (auto text = UniformStyledText::read(*ascii, plain.toString(), shown, fromShownText))
            return text;
    const QVariant archive = QVLayoutItem::styledTextArchiveFromData(data);
    if (!ascii && plain.typeId() == QMetaType::QString)
        if (auto text = UniformStyledText::read(QVLayoutItem::styledHtmlOfArchive(archive),
                                                plain.toString(), shown, fromShownText))
            return text;
    if (auto text = QVLayoutItem::styledTextFromArchive(archive))
        return text;
    // A damaged archive never loses the note: its plain text stands in.
    if (plain.typeId() != QMetaType::QString)
        return nullptr;
    auto text = std::make_unique<QTextDocument>();
    if (!shown) {
        text->setPlainText(plain.toString());
        return text;
    }
    // As setPlainText() sets it: nothing to undo, in the text's own character format.
    text->setUndoRedoEnabled(false);
    QTextCursor cursor(text.get());
    cursor.beginEditBlock();
    const bool otherwise = shown(cursor, plain.toString(), cursor.charFormat());
    cursor.endEditBlock();
    text->setUndoRedoEnabled(true);
    if (fromShownText)
        *fromShownText = otherwise;
    return text;
}

std::unique_ptr<QTextDocument>
QVFormEntry::attributedValueStartForField(const std::shared_ptr<QVField>& field, qsizetype length, bool* cut)
{
    if (cut)
        *cut = false;
    if (!field)
        return nullptr;
    const QVariantMap values = mutableValues();
    const QVariant archive = values.value(attributedValueKey(field->documentID()));
    if (archive.typeId() != QMetaType::QString)
        return nullptr;
    if (auto text = QVLayoutItem::styledTextStartFromArchivedData(
            Base64Additions::decodeBase64ForString(archive.toString()), length, cut))
        return text;
    const QVariant plain = values.value(field->documentID());
    if (plain.typeId() != QMetaType::QString)
        return nullptr;
    auto text = std::make_unique<QTextDocument>();
    text->setPlainText(plain.toString().left(length + 1));
    QVLayoutItem::truncateStyledText(*text, length, cut);
    return text;
}

QString QVFormEntry::storedPlainText(QString rawText)
{
    // What toPlainText makes of the raw text (paragraph and line separators and frame marks as
    // line breaks, no-break spaces as spaces) less the object replacement characters, in one
    // pass over one copy.
    QChar* out = rawText.data();
    const QChar* in = out;
    const QChar* const end = in + rawText.size();
    for (; in != end; ++in) {
        switch (in->unicode()) {
        case 0xfdd0: // a frame's start
        case 0xfdd1: // a frame's end
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            *out++ = u'\n';
            break;
        case QChar::Nbsp:
            *out++ = u' ';
            break;
        case QChar::ObjectReplacementCharacter:
            break;
        default:
            *out++ = *in;
        }
    }
    rawText.truncate(out - rawText.constData());
    return rawText;
}

void QVFormEntry::setAttributedText(const QTextDocument* text,
                                    const std::shared_ptr<QVField>& field, const QString* plainText,
                                    const std::optional<QString>* uniformHtml)
{
    if (!text || !field || field->documentID().isEmpty())
        return;
    const QString key = field->documentID();
    const QVariant stored = mutableValues().value(attributedValueKey(key));
    // Read out of the document once: the html and the plain text are both made of it.
    const QString raw = uniformHtml && plainText ? QString() : text->toRawText();
    // A text of one paragraph format and one character format, however long, is written as
    // compact html, alone: its plain text is stored beside it.
    const std::optional<QString> uniform =
        uniformHtml ? *uniformHtml : UniformStyledText::html(*text, raw);
    QString encoded;
    if (uniform && text->characterCount() > kComparedStyledLength) {
        // The same html makes the same archive: a long text is compared as written. Reading the
        // stored one back would cost as much again as writing this one, and one stored in
        // another form is written again in this one, which holds the same text.
        encoded = Base64Additions::encodeBase64ForData(QVLayoutItem::archivedStyledHtml(*uniform));
        if (stored.typeId() == QMetaType::QString && stored.toString() == encoded)
            return;
    } else {
        const QString storedHtml =
            stored.typeId() == QMetaType::QString
                ? QVLayoutItem::styledHtmlOfArchive(QVLayoutItem::styledTextArchiveFromData(
                      Base64Additions::decodeBase64ForString(stored.toString())))
                : QString();
        if (uniform && *uniform == storedHtml)
            return;
        // Compared as read back from the archive: rich text does not come back byte for byte.
        // Without a stored text there is nothing to compare with (a record being filled).
        if (const auto current = attributedValueForField(field)) {
            QTextDocument incoming;
            incoming.setHtml(text->toHtml());
            if (current->toHtml() == incoming.toHtml())
                return;
        }
        const QByteArray archive = uniform ? QVLayoutItem::archivedStyledHtml(*uniform)
                                           : QVLayoutItem::archivedStyledText(*text);
        if (!archive.isEmpty())
            encoded = Base64Additions::encodeBase64ForData(archive);
    }
    if (encoded.isEmpty())
        return;
    m_mutableValues->insert(attributedValueKey(key), encoded);
    m_mutableValues->insert(key, plainText ? *plainText : storedPlainText(raw));
    commitMutableValues();
    setDateModified(IcuSupport::now());
}
