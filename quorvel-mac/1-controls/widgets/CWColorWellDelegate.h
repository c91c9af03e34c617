#pragma once

#include <QtGui/QColor>

class CWColorWell;

// The palette a colour well's grid shows. An invalid colour marks an empty cell, which is
// neither drawn nor chosen.
class CWColorWellDelegate
{
public:
    virtual ~CWColorWellDelegate() = default;

    virtual unsigned numberOfRowsInColorWell(CWColorWell* well) = 0;
    virtual unsigned numberOfColumnsInColorWell(CWColorWell* well) = 0;
    // Column and row count from 0; row 0 is the top row.
    virtual QColor colorAtColumn(CWColorWell* well, unsigned column, unsigned row) = 0;
};
