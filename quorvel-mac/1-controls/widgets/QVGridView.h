#pragma once

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QWidget>

// A grid of controls that can take keyboard focus itself, so Tab stops on it.
class QVGridView : public QWidget
{
    Q_OBJECT
public:
    explicit QVGridView(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        new QGridLayout(this);
    }
    QGridLayout* gridLayout() const { return static_cast<QGridLayout*>(layout()); }
};
