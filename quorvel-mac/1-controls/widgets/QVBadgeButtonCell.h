#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtCore/QRectF>
#include <QtCore/QString>

class QPainter;
class QPalette;

// Paints the record-count pill of a sidebar row. The colours follow the sidebar theme, the
// row's selection, and whether the palette around it is dark.
class QVBadgeButtonCell
{
public:
    enum class Case
    {
        DarkSelected,
        DarkNormal,
        LightSelected,
        LightNormalOnDarkPalette,
        LightNormal,
    };
    struct Colours
    {
        QColor fill;
        QColor stroke;
        QColor text;
    };

    QVBadgeButtonCell();

    QFont badgeFont() const { return m_badgeFont; }
    void setBadgeFont(const QFont& font) { m_badgeFont = font; }
    bool isDarkTheme() const { return m_isDarkTheme; }
    void setIsDarkTheme(bool dark) { m_isDarkTheme = dark; }
    // 1 is the emphasised style of a selected row; anything else the normal one.
    int backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(int style) { m_backgroundStyle = style; }

    static Case caseFor(bool darkTheme, int backgroundStyle, const QPalette& palette);
    static Colours coloursFor(Case c, const QPalette& palette);
    // A palette counts as dark when its window colour is dark.
    static bool isDarkPalette(const QPalette& palette);

    void draw(QPainter* painter, const QRectF& frame, const QString& title,
              const QPalette& palette) const;
    // The width a pill needs for `title`.
    double widthForTitle(const QString& title) const;

private:
    QFont m_badgeFont;
    bool m_isDarkTheme = false;
    int m_backgroundStyle = 0;
};
