#pragma once

#include <QtGui/QCursor>
#include <QtWidgets/QPushButton>

#include <optional>

// A push button that takes keyboard focus and can show its own pointer over its whole area
// (the pointing hand on link-like buttons).
class QVButton : public QPushButton
{
    Q_OBJECT
public:
    explicit QVButton(QWidget* parent = nullptr);

    std::optional<QCursor> buttonCursor() const { return m_cursor; }
    // Null restores the inherited pointer.
    void setButtonCursor(std::optional<QCursor> cursor);

private:
    std::optional<QCursor> m_cursor;
};
