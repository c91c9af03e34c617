#pragma once

#include <QtCore/QString>

// Receives the completion the user picked in the completion window.
class SGAutoSelectDelegate
{
public:
    virtual ~SGAutoSelectDelegate() = default;
    virtual void didSelectValue(const QString& value) = 0;
};
