#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class QMessageBox;

// Keeps an alert raised by typing from being answered or passed over by more typing: the
// alert takes Return, Escape and the keys that move between or press its buttons by name
// (Tab, the arrows, shortcuts with Ctrl or Alt); Space presses nothing. Every other key typed
// at it is refused with a beep and shown under its text, so that what was typed is not lost
// without a trace. Lives as a child of its box; main thread only.
class AlertKeyGuard : public QObject
{
public:
    // Watches `box` and the widgets it holds now (its buttons, its texts).
    static void guard(QMessageBox* box);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AlertKeyGuard(QMessageBox* box);
    void refuse(const QString& text);

    QMessageBox* m_box;
    QString m_informative;
    QString m_refused;
};
