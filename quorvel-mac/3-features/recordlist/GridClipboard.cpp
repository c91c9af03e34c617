/*
 * Carries grid cells to the system clipboard and fetches text back from it. Copying turns each
 * cell's value into a field, joins the fields with FormEntryTabularText and offers the result in
 * several formats at once. Pasting only fetches the text; splitting it into fields is left to the
 * caller.
 */
#include "recordlist/GridClipboard.h"

#include "recordlist/FormEntryTabularText.h"

#include "foundation/PropertyList.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace {

const QString kGridTabularType = QStringLiteral("text/tab-separated-values");
const QString kGridColumnClassType = QStringLiteral("pasteboardTypeColumnClass");

} // namespace

void GridClipboard::copyCells(const qv::IndexSet& columns, const qv::IndexSet& rows,
                              const std::function<QString(qsizetype column)>& cellClassName,
                              const std::function<QVariant(qsizetype column, qsizetype row)>& value)
{
    if (columns.isEmpty() || rows.isEmpty())
        return;
    // Built from the same column list as each line below, so the nth class name belongs to the nth
    // field.
    QVariantList classes;
    for (const qsizetype column : columns.toList())
        classes.append(cellClassName(column));
    QList<QStringList> lines;
    for (const qsizetype row : rows.toList()) {
        QStringList line;
        for (const qsizetype column : columns.toList())
            line.append(FormEntryTabularText::fieldText(value(column, row)));
        lines.append(line);
    }
    // Fields holding tabs, quotes or line breaks are quoted, so a paste gives them back whole.
    const QString text = FormEntryTabularText::write(lines);
    auto* data = new QMimeData;
    data->setData(kGridTabularType, text.toUtf8());
    data->setText(text);
    data->setData(kGridColumnClassType, qv::PropertyList::toData(classes, qv::PropertyList::Format::Xml));
    // The clipboard takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

QString GridClipboard::pastedText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    QString text;
    if (data->hasFormat(kGridTabularType))
        text = QString::fromUtf8(data->data(kGridTabularType));
    // Also reached when the tabular format is present but holds no text.
    if (text.isEmpty())
        text = data->text();
    return text;
}
