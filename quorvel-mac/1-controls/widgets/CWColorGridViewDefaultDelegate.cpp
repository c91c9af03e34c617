/*
 * Fills a map with a fixed palette once, at construction, and answers each colour request by
 * looking up the cell's text key. The row and column counts are constants that have to agree with
 * the loops that fill the map.
 */
#include "widgets/CWColorGridViewDefaultDelegate.h"

CWColorGridViewDefaultDelegate::CWColorGridViewDefaultDelegate()
{
    generateColors();
}

QString CWColorGridViewDefaultDelegate::keyForCell(unsigned column, unsigned row)
{
    return QStringLiteral("(%1,%2)").arg(column).arg(row);
}

void CWColorGridViewDefaultDelegate::generateColors()
{
    struct Rgb
    {
        float r, g, b;
    };
    static const Rgb colours[4][6] = {
        {{0.807f, 0.845f, 0.886f}, {0.864f, 0.889f, 0.849f}, {0.987f, 0.902f, 0.731f},
         {0.915f, 0.629f, 0.521f}, {0.875f, 0.492f, 0.473f}, {0.629f, 0.602f, 0.701f}},
        {{0.587f, 0.673f, 0.767f}, {0.527f, 0.589f, 0.480f}, {0.854f, 0.705f, 0.422f},
         {0.889f, 0.465f, 0.306f}, {0.662f, 0.166f, 0.194f}, {0.426f, 0.388f, 0.527f}},
        {{0.236f, 0.365f, 0.518f}, {0.237f, 0.341f, 0.182f}, {0.570f, 0.397f, 0.182f},
         {0.820f, 0.263f, 0.105f}, {0.493f, 0.074f, 0.103f}, {0.303f, 0.269f, 0.393f}},
        {{0.176f, 0.262f, 0.364f}, {0.150f, 0.229f, 0.108f}, {0.287f, 0.201f, 0.126f},
         {0.633f, 0.218f, 0.014f}, {0.349f, 0.000f, 0.013f}, {0.199f, 0.178f, 0.253f}},
    };
    for (unsigned row = 0; row < 4; ++row)
        for (unsigned column = 0; column < 6; ++column) {
            // The table is indexed row first but the key is column first: colours[1][2] is stored
            // under "(2,1)".
            const Rgb& c = colours[row][column];
            m_colorMatrix.insert(keyForCell(column, row), QColor::fromRgbF(c.r, c.g, c.b, 1));
        }
    // The fifth row, index 4, runs from white at column 0 to black at column 4.
    const float greys[5] = {1.0f, 0.6f, 0.4f, 0.2f, 0.0f};
    for (unsigned column = 0; column < 5; ++column)
        m_colorMatrix.insert(keyForCell(column, 4),
                             QColor::fromRgbF(greys[column], greys[column], greys[column], 1));
    // (5,4) stays out of the dictionary: the empty cell.
}

unsigned CWColorGridViewDefaultDelegate::numberOfRowsInColorWell(CWColorWell*)
{
    // Four rows of colours and one of greys; the grid view asks for no cell beyond these counts,
    // so a row added to the map alone would stay invisible.
    return 5;
}

unsigned CWColorGridViewDefaultDelegate::numberOfColumnsInColorWell(CWColorWell*)
{
    return 6;
}

QColor CWColorGridViewDefaultDelegate::colorAtColumn(CWColorWell*, unsigned column, unsigned row)
{
    // value() gives an invalid QColor for a missing key and, unlike operator[], adds no entry.
    return m_colorMatrix.value(keyForCell(column, row));
}
