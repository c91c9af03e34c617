#pragma once

#include "base/QVResponder.h"

#include <QtCore/QPointer>

class QWidget;

// The Edit menu's text commands (undo, redo, cut, copy, paste, delete, select all) for a
// focused text field or text view, which answers them the way its own keys do. A text field
// that cannot undo or redo leaves those to the window, whose undo history comes next.
class TextEditingResponder final : public QVResponder
{
public:
    // The responder for `focus` when it edits text, else null. One responder serves the one
    // focused widget of the chain being built; it holds the widget weakly.
    static TextEditingResponder* forWidget(QWidget* focus);

    bool validateCommand(const QString& id, CommandState& state) override;
    bool performCommand(const QString& id) override;

private:
    QPointer<QWidget> m_widget;
};
