#pragma once

#include <QtCore/QString>

#include <memory>

class QVPickList;

// Told by the pick-list picker each time its choice changes; `value` is the new field value as
// text (the one chosen value, or the chosen values joined by ", ").
class PickListSelectValueDelegate
{
public:
    virtual ~PickListSelectValueDelegate() = default;
    virtual void didSelectPickListValue(const std::shared_ptr<QVPickList>& pickList,
                                        const QString& value) = 0;
};
