#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "utilities/Base64Additions.h"
#include "utilities/IcuSupport.h"

#include <QtGui/QTextDocument>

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
    const QVariant archive = values.value(attributedValueKey(field->documentID()));
    if (archive.typeId() != QMetaType::QString)
        return nullptr;
    if (auto text = QVLayoutItem::styledTextFromArchivedData(
            Base64Additions::decodeBase64ForString(archive.toString())))
        return text;
    // A damaged archive never loses the note: its plain text stands in.
    const QVariant plain = values.value(field->documentID());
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
                                    const std::shared_ptr<QVField>& field)
{
    if (!text || !field || field->documentID().isEmpty())
        return;
    const QString key = field->documentID();
    mutableValues();
    // Compared as read back from the archive: rich text does not come back byte for byte.
    // Without a stored text there is nothing to compare with (a record being filled).
    if (const auto current = attributedValueForField(field)) {
        QTextDocument incoming;
        incoming.setHtml(text->toHtml());
        if (current->toHtml() == incoming.toHtml())
            return;
    }
    const QByteArray archive = QVLayoutItem::archivedStyledText(*text);
    if (archive.isEmpty())
        return;
    QString plain = text->toPlainText();
    plain.remove(QChar(QChar::ObjectReplacementCharacter));
    m_mutableValues->insert(attributedValueKey(key), Base64Additions::encodeBase64ForData(archive));
    m_mutableValues->insert(key, plain);
    commitMutableValues();
    setDateModified(IcuSupport::now());
}
