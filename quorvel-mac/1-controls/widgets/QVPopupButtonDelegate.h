#pragma once

#include "foundation/NotificationCenter.h"

class QObject;

// Asked before a pop-up button or a row's pop-up cell opens. The record list answers YES only
// for the row that is already selected, so a first click selects the row instead.
class QVPopupButtonDelegate
{
public:
    virtual ~QVPopupButtonDelegate() = default;
    virtual bool popupButtonShouldPopup(QObject* sender) = 0;
    // Told before the focus notification of a button on a layout is posted.
    virtual void controlDidBecomeFirstResponder(const qv::Notification&) {}
};
