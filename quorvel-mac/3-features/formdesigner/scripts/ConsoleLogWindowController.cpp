#include "formdesigner/scripts/ConsoleLogWindowController.h"

#include "base/QVDatabaseDocument.h"

#include "foundation/Localization.h"

#include <QtCore/QEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QTextCursor>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

ConsoleLogWindowController::ConsoleLogWindowController(
    const std::shared_ptr<QVDatabaseDocument>& document, QWidget* parent)
    : QWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("ConsoleLogWindow"));
    const QString title =
        QStringLiteral("%1 - %2").arg(qv::localized("Console"), document ? document->displayName() : QString());
    setWindowTitle(title);
    resize(520, 340);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    auto* top = new QHBoxLayout;
    m_titleItem = new QLabel(title, this);
    m_titleItem->setObjectName(QStringLiteral("titleItem"));
    QFont bold = m_titleItem->font();
    bold.setBold(true);
    m_titleItem->setFont(bold);
    top->addWidget(m_titleItem, 1);
    m_clearButton = new QPushButton(qv::localized("Clear"), this);
    m_clearButton->setObjectName(QStringLiteral("clearLog"));
    connect(m_clearButton, &QPushButton::clicked, this, &ConsoleLogWindowController::clearLog);
    top->addWidget(m_clearButton);
    layout->addLayout(top);

    m_textView = new QPlainTextEdit(this);
    m_textView->setObjectName(QStringLiteral("consoleTextView"));
    m_textView->setReadOnly(true);
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(12);
    m_textView->setFont(fixed);
    layout->addWidget(m_textView, 1);

    if (document) {
        connect(document.get(), &QVDatabaseDocument::javaScriptConsoleLineAppended, this,
                &ConsoleLogWindowController::appendLine);
        connect(document.get(), &QVDatabaseDocument::javaScriptConsoleLogCleared, this,
                [this] { m_textView->clear(); });
    }
    reload();
}

QWidget* ConsoleLogWindowController::makeConsole(const std::shared_ptr<QVDatabaseDocument>& document)
{
    return document ? new ConsoleLogWindowController(document) : nullptr;
}

void ConsoleLogWindowController::clearLog()
{
    if (const auto document = m_document.lock())
        document->clearJavaScriptConsoleLog();
    else
        m_textView->clear();
}

void ConsoleLogWindowController::appendLine(const QString& text, bool isError)
{
    // Appended in its own colour: the lines before it keep theirs, and a long log is not
    // rebuilt for every line.
    QTextCharFormat format;
    const bool dark = palette().color(QPalette::Base).lightness() < 128;
    const QColor red = dark ? QColor(255, 105, 97) : QColor(204, 30, 30);
    format.setForeground(isError ? red : palette().color(QPalette::Text));
    QTextCursor cursor(m_textView->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, format);
    m_textView->moveCursor(QTextCursor::End);
    m_textView->ensureCursorVisible();
}

void ConsoleLogWindowController::reload()
{
    m_textView->clear();
    if (const auto document = m_document.lock())
        for (const auto& line : document->javaScriptConsoleLog())
            appendLine(line.text, line.isError);
}

void ConsoleLogWindowController::changeEvent(QEvent* event)
{
    // Output is drawn in the text colour of the appearance in use.
    if (event->type() == QEvent::PaletteChange)
        reload();
    QWidget::changeEvent(event);
}
