#include "formdesigner/scripts/ScriptEditViewController.h"

#include "foundation/TextFolding.h"
#include "formdesigner/scripts/SourceTextView.h"

#include "base/QVSelection.h"
#include "model/FieldType.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include "foundation/Localization.h"

#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QStyledItemDelegate>

namespace {

bool isGroupType(const QString& type)
{
    return type == u"from_form" || type == u"form" || type == u"table";
}

QString typeDisplayName(const QVField& field)
{
    const auto type = field.theFieldType();
    return type && !type->displayName().isEmpty() ? type->displayName() : field.fieldType();
}

// Field rows: a type icon, the name (wrapped) and a check mark for the fields the edited
// script reads; group rows (links and tables) as headers over the fields reached through them.
class FieldRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kGroupHeight = 24;
    static constexpr int kMinimumHeight = 28;
    static constexpr int kIconSize = 16;
    static constexpr int kMarkWidth = 18;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.data(ScriptEditViewController::kIsGroupRole).toBool())
            return {option.rect.width(), kGroupHeight};
        const int width = std::max(40, widthOf(option) - textLeft() - kMarkWidth - 6);
        const QRect text = option.fontMetrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                                           index.data().toString());
        return {option.rect.width(), std::max(kMinimumHeight, text.height() + 10)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette& palette = opt.palette;
        painter->save();
        if (selected)
            painter->fillRect(opt.rect, palette.color(QPalette::Highlight));
        else if (index.data(ScriptEditViewController::kIsGroupRole).toBool())
            painter->fillRect(opt.rect, palette.color(QPalette::AlternateBase));
        const QColor textColour = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QRect rect = opt.rect.adjusted(6, 0, -6, 0);
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        if (!icon.isNull())
            icon.paint(painter, QRect(rect.left(), rect.center().y() - kIconSize / 2, kIconSize, kIconSize));
        QRect textRect = rect.adjusted(kIconSize + 6, 0, -kMarkWidth, 0);
        QFont font = opt.font;
        if (index.data(ScriptEditViewController::kIsGroupRole).toBool())
            font.setBold(true);
        painter->setFont(font);
        painter->setPen(textColour);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::TextWordWrap, index.data().toString());
        if (index.data(ScriptEditViewController::kIsReferencedRole).toBool()) {
            painter->setPen(selected ? textColour : palette.color(QPalette::Highlight));
            painter->drawText(QRect(rect.right() - kMarkWidth, rect.top(), kMarkWidth, rect.height()),
                              Qt::AlignCenter, QStringLiteral("✓"));
        }
        painter->restore();
    }

private:
    static int textLeft() { return 6 + kIconSize + 6; }
    static int widthOf(const QStyleOptionViewItem& option)
    {
        const auto* view = qobject_cast<const QListView*>(option.widget);
        return view ? view->viewport()->width() : option.rect.width();
    }
};

// Snippet rows: the title, and the summary under it.
class SnippetRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), 50};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        painter->save();
        if (selected)
            painter->fillRect(option.rect, palette.color(QPalette::Highlight));
        const QRect rect = option.rect.adjusted(8, 6, -8, -6);
        QFont title = option.font;
        title.setBold(true);
        painter->setFont(title);
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QFontMetrics titleMetrics(title);
        painter->drawText(rect.adjusted(0, 0, 0, -rect.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, rect.width()));
        QFont summary = option.font;
        summary.setPointSizeF(std::max(8.0, summary.pointSizeF() - 1));
        painter->setFont(summary);
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        const QFontMetrics summaryMetrics(summary);
        painter->drawText(rect.adjusted(0, rect.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          summaryMetrics.elidedText(index.data(ScriptEditViewController::kSummaryRole).toString(),
                                                    Qt::ElideRight, rect.width()));
        painter->restore();
    }
};

} // namespace

QString ScriptEditViewController::editedFieldID() const
{
    return m_field ? m_field->documentID() : QString();
}

void ScriptEditViewController::buildFieldList()
{
    if (!m_fieldModel) {
        m_fieldModel = new QStandardItemModel(this);
        m_availableFieldsTable->setModel(m_fieldModel);
        m_availableFieldsTable->setItemDelegate(new FieldRowDelegate(m_availableFieldsTable));
        connect(m_availableFieldsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            QList<int> rows;
            for (const QModelIndex& index : m_availableFieldsTable->selectionModel()->selectedRows())
                rows.append(index.row());
            std::sort(rows.begin(), rows.end());
            m_selectedFieldIndexSet = rows;
        });
    }
    // A sub-field of a table reads its table's fields; any other script the form's fields and
    // those reached through its links and tables.
    const auto tableField = m_field ? m_field->tableField() : nullptr;
    if (tableField) {
        m_sourceFields = tableField->fieldsForCalculation();
    } else {
        const auto form = m_selection ? m_selection->selectedForm() : nullptr;
        m_sourceFields = form ? form->fieldsForScript() : QList<std::shared_ptr<QVField>>();
    }
    const QString ownID = editedFieldID();
    m_fieldsForCalculation.clear();
    for (const auto& field : m_sourceFields)
        if (field && (ownID.isEmpty() || field->documentID() != ownID))
            m_fieldsForCalculation.append(field);
    updateCompletions();
    rebuildFieldRows();
}

void ScriptEditViewController::updateCompletions()
{
    QStringList words;
    for (const auto& field : m_fieldsForCalculation)
        if (!field->name().isEmpty())
            words.append(Utilities::jsonCleanedParameterName(field->name()));
    std::stable_sort(words.begin(), words.end(), [](const QString& a, const QString& b) {
        return StringExtensions::localizedStandardCompare(a, b) < 0;
    });
    m_scriptEditorView->setCompletions(words);
}

void ScriptEditViewController::filterFields(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        buildFieldList();
        return;
    }
    const QString ownID = editedFieldID();
    const QString wanted = qv::foldedCaseAndAccents(text);
    m_fieldsForCalculation.clear();
    for (const auto& field : m_sourceFields) {
        if (!field)
            continue;
        const bool named = field->documentID() != ownID && qv::foldedCaseAndAccents(field->name()).contains(wanted);
        if (named || field->documentID() == text)
            m_fieldsForCalculation.append(field);
    }
    rebuildFieldRows();
}

void ScriptEditViewController::rebuildFieldRows()
{
    m_fieldModel->clear();
    m_selectedFieldIndexSet.clear();
    const QStringList referenced =
        m_field ? m_field->valueForKey(QStringLiteral("scriptReferencedFields")).toStringList() : QStringList();
    QString groupName;
    for (const auto& field : m_fieldsForCalculation) {
        auto* item = new QStandardItem(field->name());
        item->setEditable(false);
        const QImage icon = field->fieldTypeIcon();
        if (!icon.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(icon)));
        const bool group = isGroupType(field->fieldType());
        item->setData(group, kIsGroupRole);
        item->setData(!group && m_field && referenced.contains(field->documentID()), kIsReferencedRole);
        const auto table = field->tableField();
        const QString owner = table ? table->name() : (field->form() ? field->form()->name() : QString());
        item->setToolTip((table ? qv::localized("Table: %1\nID: %2") : qv::localized("Form: %1\nID: %2"))
                             .arg(owner, field->documentID()));
        if (group) {
            groupName = field->name();
            item->setData(field->name(), Qt::AccessibleTextRole);
        } else if (field->parentField()) {
            item->setData(QStringLiteral("%1, %2, %3").arg(groupName, field->name(), typeDisplayName(*field)),
                          Qt::AccessibleTextRole);
        } else {
            item->setData(QStringLiteral("%1, %2").arg(field->name(), typeDisplayName(*field)),
                          Qt::AccessibleTextRole);
        }
        m_fieldModel->appendRow(item);
    }
}

std::shared_ptr<QVField> ScriptEditViewController::parentFieldForField(int row) const
{
    for (int i = std::min(row, int(m_fieldsForCalculation.size())) - 1; i >= 0; --i)
        if (isGroupType(m_fieldsForCalculation.at(i)->fieldType()))
            return m_fieldsForCalculation.at(i);
    return nullptr;
}

void ScriptEditViewController::fillSnippetRows()
{
    if (!m_snippetModel) {
        m_snippetModel = new QStandardItemModel(this);
        m_snippetsTable->setModel(m_snippetModel);
        m_snippetsTable->setItemDelegate(new SnippetRowDelegate(m_snippetsTable));
    }
    m_snippetModel->clear();
    for (const QVariant& entry : m_snippets) {
        const QVariantMap snippet = entry.toMap();
        auto* item = new QStandardItem(snippet.value(QStringLiteral("title")).toString());
        item->setEditable(false);
        item->setData(snippet.value(QStringLiteral("summary")).toString(), kSummaryRole);
        item->setToolTip(snippet.value(QStringLiteral("summary")).toString());
        item->setData(QStringLiteral("%1, %2").arg(item->text(), snippet.value(QStringLiteral("summary")).toString()),
                      Qt::AccessibleTextRole);
        m_snippetModel->appendRow(item);
    }
}

void ScriptEditViewController::selectFieldRows(const QList<int>& rows)
{
    QItemSelection selection;
    for (const int row : rows) {
        const QModelIndex index = m_fieldModel->index(row, 0);
        if (index.isValid())
            selection.select(index, index);
    }
    m_availableFieldsTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void ScriptEditViewController::selectSnippetRow(int row)
{
    const QModelIndex index = m_snippetModel->index(row, 0);
    if (index.isValid())
        m_snippetsTable->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    else
        m_snippetsTable->selectionModel()->clearSelection();
}
