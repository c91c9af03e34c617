#pragma once

// Told after fields were copied into a table.
class TableFieldsSelectorDelegate
{
public:
    virtual ~TableFieldsSelectorDelegate() = default;
    virtual void didCopyFields() = 0;
};
