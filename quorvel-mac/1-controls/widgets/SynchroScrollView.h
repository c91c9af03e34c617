#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>

// A scroll area that follows another one sideways (a list's footer under its table). Only the
// horizontal position is followed; the view followed may go away at any time.
class SynchroScrollView : public QScrollArea
{
    Q_OBJECT
public:
    explicit SynchroScrollView(QWidget* parent = nullptr);

    void setSynchronizedScrollView(QAbstractScrollArea* other);
    void stopSynchronizing();
    QAbstractScrollArea* synchronizedScrollView() const { return m_other; }

private:
    void follow(int x);

    QPointer<QAbstractScrollArea> m_other;
    QMetaObject::Connection m_connection;
};
