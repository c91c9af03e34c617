#pragma once

#include "widgets/QVTexturedBox.h"

// The note panel of the lock screen: the same nine-part frame as QVTexturedBox.
class QVNoteView : public QVTexturedBox
{
    Q_OBJECT
public:
    explicit QVNoteView(QWidget* parent = nullptr) : QVTexturedBox(parent) {}
};
