#include "widgets/QVTextField.h"

#include "grid/SGAutoCompleteWindow.h"
#include "foundation/TextFolding.h"

#include <QtCore/QRectF>

#include <algorithm>

QStringList QVTextField::matchingCompletions(const QStringList& completions, const QString& typed)
{
    const QString prefix = qv::foldedCaseAndAccents(typed);
    QStringList matches;
    for (const QString& value : completions) {
        if (qv::foldedCaseAndAccents(value).startsWith(prefix))
            matches << value;
    }
    return matches;
}

QRectF QVTextField::completionListRect(const QRectF& bounds, int matchCount)
{
    return QRectF(bounds.x(), bounds.y() + bounds.height() + 1, kCompletionListWidth,
                  std::min(kCompletionRowHeight * matchCount, kCompletionListMaxHeight));
}

void QVTextField::showCompletions()
{
    if (m_isCompleting)
        return;
    m_isCompleting = true;
    const QStringList matches = matchingCompletions(m_completions, text());
    if (matches.isEmpty()) {
        m_isCompleting = false;
        closeCompletionList();
        return;
    }
    const QRectF local = completionListRect(rect(), int(matches.size()));
    QWidget* top = window();
    QRect frame = local.toAlignedRect();
    frame.moveTopLeft(top == this ? frame.topLeft() : mapTo(top, frame.topLeft()));
    if (!m_autoCompleteWindow) {
        m_autoCompleteWindow = new SGAutoCompleteWindow(top);
        m_autoCompleteWindow->setSelectionDelegate(this);
    }
    m_autoCompleteWindow->setGeometry(frame);
    m_autoCompleteWindow->setCompletions(matches);
    m_autoCompleteWindow->show();
    m_autoCompleteWindow->raise(); // above the window's other children, like a pop-up menu
    m_isCompleting = false;
}

void QVTextField::closeCompletionList()
{
    if (!m_autoCompleteWindow)
        return;
    m_autoCompleteWindow->setSelectionDelegate(nullptr);
    m_autoCompleteWindow->hide();
    m_autoCompleteWindow->deleteLater();
    m_autoCompleteWindow = nullptr;
}

bool QVTextField::doCommandBySelector(const QString& command)
{
    if (!m_autoCompleteWindow)
        return false;
    if (command == QLatin1String("moveDown:")) {
        m_autoCompleteWindow->moveRowDown();
        return true;
    }
    if (command == QLatin1String("moveUp:")) {
        m_autoCompleteWindow->moveRowUp();
        return true;
    }
    if (command == QLatin1String("insertTab:") || command == QLatin1String("insertNewline:")) {
        closeCompletionList();
        return true;
    }
    return false;
}

void QVTextField::didSelectValue(const QString& value)
{
    // The chosen value replaces the whole value, also one edited a part at a time, as an edit
    // Undo takes back. What was typed may be longer than the value it matched (a decomposed
    // accent against a composed one): never select past the end.
    const qsizetype start = std::clamp<qsizetype>(m_fieldEditorLength, 0, value.size());
    m_wholeSelected = false;
    // The owner hears of the edit; the list stays as it is, and so does what was typed.
    const int typed = m_fieldEditorLength;
    const bool completing = m_isCompleting;
    m_isCompleting = true;
    editValue(0, valueSize(), value, start, value.size());
    m_isCompleting = completing;
    m_fieldEditorLength = typed;
}
