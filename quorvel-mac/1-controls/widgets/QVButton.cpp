/*
 * Takes focus by Tab and by click, and applies or clears an optional cursor.
 */
#include "widgets/QVButton.h"

QVButton::QVButton(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void QVButton::setButtonCursor(std::optional<QCursor> cursor)
{
    m_cursor = std::move(cursor);
    if (m_cursor)
        setCursor(*m_cursor);
    else
        unsetCursor();
}
