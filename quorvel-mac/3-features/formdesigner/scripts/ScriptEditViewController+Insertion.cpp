#include "formdesigner/scripts/ScriptEditViewController.h"

#include "formdesigner/scripts/SourceTextView.h"

#include "model/QVField.h"
#include "utilities/Utilities.h"

#include <QtGui/QTextBlock>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

#include <functional>

using Ops = ScriptTextOperations;

namespace {

QString identifierOf(const QString& name)
{
    return Utilities::jsonCleanedParameterName(name);
}

// The lines the selected rows of the field list make, in the order of the selection; a row
// outside the list makes none.
QString
scriptLinesForSelectedFields(const QList<int>& selectedRows,
                             const QList<std::shared_ptr<QVField>>& fields,
                             const std::function<QString(const std::shared_ptr<QVField>&)>& lineFor)
{
    QString text;
    for (const int row : selectedRows) {
        if (row < 0 || row >= fields.size())
            continue;
        text += lineFor(fields.at(row));
    }
    return text;
}

} // namespace

QPair<QString, QString> ScriptEditViewController::ownerAndSuffixForField(const std::shared_ptr<QVField>& field)
{
    static const QString index = QStringLiteral("[index]");
    if (!field)
        return {QStringLiteral("record"), {}};
    if (const auto table = field->tableField())
        return {identifierOf(table->name()), index};
    if (const auto parent = field->parentField()) {
        const QString type = parent->fieldType();
        if (type == u"form")
            return {identifierOf(parent->name()), index};
        if (type == u"from_form") {
            const QString link = parent->linkToFormType();
            const bool many = link == u"manyToMany" || link == u"join";
            return {identifierOf(parent->name()), many ? index : QString()};
        }
    }
    return {QStringLiteral("record"), {}};
}

void ScriptEditViewController::insertText(const QString& text)
{
    // As typed text: one undoable edit in place of the selection, coloured like the rest.
    QTextCursor cursor = m_scriptEditorView->textCursor();
    cursor.insertText(text);
    m_scriptEditorView->setTextCursor(cursor);
    m_scriptEditorView->ensureCursorVisible();
}

void ScriptEditViewController::addFieldToScript()
{
    m_scriptEditorView->setFocus();
    const QString text = scriptLinesForSelectedFields(
        m_selectedFieldIndexSet, m_fieldsForCalculation,
        [this](const std::shared_ptr<QVField>& field) {
            const QString variable = identifierOf(field->name());
            if (!isFieldScript())
                return Ops::fieldIDLine(variable, field->documentID());
            const auto [owner, suffix] = ownerAndSuffixForField(field);
            return Ops::fieldAccessLine(variable, owner, suffix, field->documentID());
        });
    if (!text.isEmpty())
        insertText(text);
}

void ScriptEditViewController::addFieldIDToScript()
{
    m_scriptEditorView->setFocus();
    const QString text = scriptLinesForSelectedFields(
        m_selectedFieldIndexSet, m_fieldsForCalculation, [](const std::shared_ptr<QVField>& field) {
            return field->name().isEmpty()
                       ? QString()
                       : Ops::fieldIDLine(identifierOf(field->name()), field->documentID());
        });
    if (!text.isEmpty())
        insertText(text);
}

void ScriptEditViewController::addSnippetToScript()
{
    const QModelIndexList chosen =
        m_snippetsTable->selectionModel() ? m_snippetsTable->selectionModel()->selectedRows() : QModelIndexList();
    if (chosen.isEmpty() || chosen.first().row() >= m_snippets.size())
        return;
    const QString code = m_snippets.at(chosen.first().row()).toMap().value(QStringLiteral("code")).toString();
    const int fieldRow = m_selectedFieldIndexSet.isEmpty() ? -1 : m_selectedFieldIndexSet.first();
    if (fieldRow < 0 || fieldRow >= m_fieldsForCalculation.size()) {
        insertText(code);
        return;
    }
    m_scriptEditorView->setFocus();
    const auto& child = m_fieldsForCalculation.at(fieldRow);
    const auto parent = child->tableField() ? child->tableField() : child->parentField();
    std::optional<QString> parentName, parentID;
    if (parent) {
        parentName = identifierOf(parent->name());
        parentID = parent->documentID();
    }
    insertText(Ops::snippetCode(code, parentName, parentID, identifierOf(child->name()), child->documentID()));
}

// --- Go to line and comments ---

void ScriptEditViewController::showLineNumberPopoverWindow()
{
    m_lineNumberSearchField->clear();
    // Over the middle of the code, a little above its centre.
    QWidget* code = m_scriptEditorView;
    const QPoint centre = code->mapToGlobal(code->rect().center());
    const QSize size = m_lineNumberPopoverWindow->sizeHint();
    m_lineNumberPopoverWindow->resize(size);
    m_lineNumberPopoverWindow->move(centre.x() - size.width() / 2,
                                    centre.y() + 100 - m_lineNumberSearchField->height() - size.height());
    m_lineNumberPopoverWindow->setParent(view()->window(), m_lineNumberPopoverWindow->windowFlags());
    m_lineNumberPopoverWindow->show();
    m_lineNumberPopoverWindow->raise();
    m_lineNumberPopoverWindow->activateWindow();
    m_lineNumberSearchField->setFocus();
}

void ScriptEditViewController::lineNumberSearched()
{
    const auto range = Ops::rangeOfLineNumber(m_scriptEditorView->toPlainText(), m_lineNumberSearchField->text());
    if (!range)
        return; // the panel stays open for another number
    m_lineNumberPopoverWindow->hide();
    m_scriptEditorView->setFocus();
    QTextCursor cursor(m_scriptEditorView->document());
    cursor.setPosition(range->location);
    cursor.setPosition(range->end(), QTextCursor::KeepAnchor);
    m_scriptEditorView->setTextCursor(cursor);
    m_scriptEditorView->ensureCursorVisible();
}

void ScriptEditViewController::commentSelection()
{
    const QTextCursor current = m_scriptEditorView->textCursor();
    const Ops::Range selection{current.selectionStart(), current.selectionEnd() - current.selectionStart()};
    const auto toggle = Ops::toggleComments(m_scriptEditorView->toPlainText(), selection);
    QTextCursor cursor(m_scriptEditorView->document());
    cursor.setPosition(toggle.replaced.location);
    cursor.setPosition(toggle.replaced.end(), QTextCursor::KeepAnchor);
    cursor.insertText(toggle.text);
    cursor.setPosition(toggle.selection.location);
    cursor.setPosition(toggle.selection.end(), QTextCursor::KeepAnchor);
    m_scriptEditorView->setTextCursor(cursor);
}
