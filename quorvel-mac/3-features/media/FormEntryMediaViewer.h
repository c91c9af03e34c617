#pragma once

#include <memory>

class QVField;
class QVFormEntry;

// The photo viewer of a record list: one per list, for one record and field at a time.
class FormEntryMediaViewer
{
public:
    virtual ~FormEntryMediaViewer() = default;
    virtual std::shared_ptr<QVFormEntry> record() const = 0;
    virtual std::shared_ptr<QVField> field() const = 0;
    // Brings the viewer's window to the front.
    virtual void makeKeyAndOrderFront() = 0;
};
