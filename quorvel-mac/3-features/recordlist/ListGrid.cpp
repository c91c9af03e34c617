#include "recordlist/ListGrid.h"

#include "grid/SGFooterPopupButtonCell.h"
#include "grid/SGFooterTextCell.h"
#include "grid/SGPopupButtonCell.h"
#include "model/QVField.h"
#include "model/QVPickList.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/MyArrayExtensions.h"

#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtGui/QFontDatabase>

namespace ListGrid {

QVariantList pickListValues(QVPickList& pickList)
{
    QVariantList values;
    for (const QVariant& entry : pickList.mutableValues())
        values.append(entry.toMap().value(QStringLiteral("value")));
    return MyArrayExtensions::removeNullValues(values);
}

std::shared_ptr<SGPopupButtonCell> makePickListCell(const QVariantList& values)
{
    auto cell = std::make_shared<SGPopupButtonCell>();
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(12);
    cell->setFont(font);
    QStringList items;
    for (const QVariant& value : values)
        items.append(value.toString());
    cell->setItems(items);
    return cell;
}

FooterCells makeFooterCells()
{
    QFont bold = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    bold.setBold(true);
    FooterCells cells;
    cells.text = std::make_shared<SGFooterTextCell>();
    cells.text->setFont(bold);
    cells.number = std::make_shared<SGFooterTextCell>();
    cells.number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cells.number->setFont(bold);
    cells.popup = std::make_shared<SGFooterPopupButtonCell>();
    cells.popup->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cells.popup->setFont(bold);
    return cells;
}

bool takesTypedValues(const QVField* field)
{
    if (!field)
        return true;
    const QString type = field->fieldType();
    if (type == u"number")
        return !field->autoIncrement();
    static const QSet<QString> readOnly = {
        QStringLiteral("photo"),   QStringLiteral("date_created"), QStringLiteral("date_modified"),
        QStringLiteral("calc"),    QStringLiteral("script"),       QStringLiteral("note"),
        QStringLiteral("section"), QStringLiteral("draw"),         QStringLiteral("signature"),
        QStringLiteral("audio"),   QStringLiteral("form"),         QStringLiteral("from_form"),
        QStringLiteral("table"),   QStringLiteral("file")};
    return !readOnly.contains(type);
}

std::optional<QVariant> pictureEntry(const QVariant& value, const QVField& field)
{
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        if (list.isEmpty())
            return std::nullopt;
        return list.first();
    }
    if (FieldValueCodec::isText(value) && field.fieldType() != u"photo")
        return value;
    return std::nullopt;
}

QString capitalisedWords(const QString& text)
{
    QStringList words = text.split(QLatin1Char(' '));
    const QLocale locale;
    for (QString& word : words)
        if (!word.isEmpty())
            word = locale.toUpper(word.left(1)) + word.mid(1);
    return words.join(QLatin1Char(' '));
}

} // namespace ListGrid
