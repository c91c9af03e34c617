#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "model/UniformStyledText.h"
#include "utilities/Base64Additions.h"
#include "utilities/IcuSupport.h"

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
QVFormEntry::attributedValueForField(const std::shared_ptr<QVField>& field)
{
    if (!field)
        return nullptr;
    const QVariantMap values = mutableValues();
    const QVariant stored = values.value(attributedValueKey(field->documentID()));
    if (stored.typeId() != QMetaType::QString)
        return nullptr;
    const QVariant plain = values.value(field->documentID());
    const QVariant archive = QVLayoutItem::styledTextArchiveFromData(
        Base64Additions::decodeBase64ForString(stored.toString()));
    if (plain.typeId() == QMetaType::QString)
        if (auto text = UniformStyledText::read(QVLayoutItem::styledHtmlOfArchive(archive),
                                                plain.toString()))
            return text;
    if (auto text = QVLayoutItem::styledTextFromArchive(archive))
        return text;
    // A damaged archive never loses the note: its plain text stands in.
    if (plain.typeId() != QMetaType::QString)
        return nullptr;
    auto text = std::make_unique<QTextDocument>();
    text->setPlainText(plain.toString());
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

void QVFormEntry::setAttributedText(const QTextDocument* text,
                                    const std::shared_ptr<QVField>& field, const QString* plainText)
{
    if (!text || !field || field->documentID().isEmpty())
        return;
    const QString key = field->documentID();
    const QVariant stored = mutableValues().value(attributedValueKey(key));
    // A text of one paragraph format and one character format, however long, is written as
    // compact html, alone: its plain text is stored beside it.
    const std::optional<QString> uniform = UniformStyledText::html(*text);
    const QString storedHtml =
        stored.typeId() == QMetaType::QString
            ? QVLayoutItem::styledHtmlOfArchive(QVLayoutItem::styledTextArchiveFromData(
                  Base64Additions::decodeBase64ForString(stored.toString())))
            : QString();
    if (uniform && *uniform == storedHtml)
        return;
    // Read back, a long text costs seconds, and one that differs from the stored one in html
    // of the same kind is all but surely another text.
    const bool longUniform = uniform && UniformStyledText::isUniformHtml(storedHtml) &&
                             text->characterCount() > kComparedStyledLength;
    if (!longUniform) {
        // Compared as read back from the archive: rich text does not come back byte for byte.
        // Without a stored text there is nothing to compare with (a record being filled).
        if (const auto current = attributedValueForField(field)) {
            QTextDocument incoming;
            incoming.setHtml(text->toHtml());
            if (current->toHtml() == incoming.toHtml())
                return;
        }
    }
    const QByteArray archive = uniform ? QVLayoutItem::archivedStyledHtml(*uniform)
                                       : QVLayoutItem::archivedStyledText(*text);
    if (archive.isEmpty())
        return;
    QString plain = plainText ? *plainText : text->toPlainText();
    if (!plainText)
        plain.remove(QChar(QChar::ObjectReplacementCharacter));
    m_mutableValues->insert(attributedValueKey(key), Base64Additions::encodeBase64ForData(archive));
    m_mutableValues->insert(key, plain);
    commitMutableValues();
    setDateModified(IcuSupport::now());
}
