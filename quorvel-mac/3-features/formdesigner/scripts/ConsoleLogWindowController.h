#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

class QVDatabaseDocument;

// The console window of a document: "Console - <document>", the document's console text in a
// fixed-pitch font (output in the text colour, errors in red), following it line by line, and
// Clear, which empties the document's console. The workspace makes it through its console
// factory (installed at launch) and shows it as a tool window of the document window.
class ConsoleLogWindowController : public QWidget
{
    Q_OBJECT
public:
    explicit ConsoleLogWindowController(const std::shared_ptr<QVDatabaseDocument>& document,
                                        QWidget* parent = nullptr);

    // The workspace's console factory: a console for `document`, null without one.
    static QWidget* makeConsole(const std::shared_ptr<QVDatabaseDocument>& document);

    std::shared_ptr<QVDatabaseDocument> databaseDocument() const { return m_document.lock(); }
    QLabel* titleItem() const { return m_titleItem; }
    QPlainTextEdit* textView() const { return m_textView; }
    QPushButton* clearButton() const { return m_clearButton; }
    void clearLog();

protected:
    void changeEvent(QEvent* event) override;

private:
    void appendLine(const QString& text, bool isError);
    void reload();

    std::weak_ptr<QVDatabaseDocument> m_document;
    QPointer<QLabel> m_titleItem;
    QPointer<QPlainTextEdit> m_textView;
    QPointer<QPushButton> m_clearButton;
};
