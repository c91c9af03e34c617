#pragma once

#include "widgets/CWColorWellDelegate.h"

#include <QtCore/QMap>
#include <QtCore/QString>

// The built-in palette of 6 columns and 5 rows: four rows of colours and a grey scale whose
// last cell is empty.
class CWColorGridViewDefaultDelegate : public CWColorWellDelegate
{
public:
    CWColorGridViewDefaultDelegate();

    unsigned numberOfRowsInColorWell(CWColorWell* well) override;
    unsigned numberOfColumnsInColorWell(CWColorWell* well) override;
    QColor colorAtColumn(CWColorWell* well, unsigned column, unsigned row) override;

    // "(column,row)", the key of a cell in a palette dictionary.
    static QString keyForCell(unsigned column, unsigned row);
    const QMap<QString, QColor>& colorMatrix() const { return m_colorMatrix; }

private:
    void generateColors();

    QMap<QString, QColor> m_colorMatrix;
};
