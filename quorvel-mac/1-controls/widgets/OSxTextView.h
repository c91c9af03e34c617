#pragma once

#include <QtWidgets/QTextEdit>

class OSxTextView;

// Hears three things from a rich text view; every call is optional.
class OSxTextViewDelegate
{
public:
    virtual ~OSxTextViewDelegate() = default;
    virtual void textViewDidChangeSelection(OSxTextView*) {}
    // An editing command typed in the view ("insertTab:", "insertNewline:", ...). True
    // consumes it; false lets the view perform it.
    virtual bool doCommandBySelector(OSxTextView*, const QString& /*command*/) { return false; }
    virtual void textDidEndEditing(OSxTextView*) {}
};

// A frameless rich text view that takes pictures: pasted and dropped images go into the text,
// and every picture wider than the line shows at 96 % of its width. Selection changes, editing
// commands and the end of editing go on to `nextDelegate`.
class OSxTextView : public QTextEdit
{
    Q_OBJECT
public:
    explicit OSxTextView(QWidget* parent = nullptr);

    // Not owned; the owner clears it before it goes away.
    OSxTextViewDelegate* nextDelegate() const { return m_nextDelegate; }
    void setNextDelegate(OSxTextViewDelegate* delegate) { m_nextDelegate = delegate; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool runCommand(const QString& command);
    void selectionMoved();

    OSxTextViewDelegate* m_nextDelegate = nullptr;
    int m_lastAnchor = -1;
    int m_lastPosition = -1;
};
