#pragma once

#include "printing/PrintRowSupport.h"
#include "printing/PrintText.h"

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QFont>

#include <memory>
#include <optional>
#include <utility>

class QPainter;
class QTextDocument;
class QVDatabaseDocument;
class QVField;
class QVForm;
class QVFormEntry;
class QVSearch;
class QVUserDefaults;

// One field of one record in the details print: a box with the field's name in a shaded label
// column and its value beside it; sections, link and table fields have a label across the box,
// link and table fields list their records below it as a small column list. The box measures
// its own full height when made, so the print view can stack boxes and continue one that is
// taller than the rest of a page on the next (drawPart). Not a widget: it draws into any
// painter.
class QVPrintRecordDetailsView
{
public:
    // `document` gives the font sizes and list fonts of its settings; measuring and drawing
    // both use them, so it is given here and never later.
    QVPrintRecordDetailsView(std::shared_ptr<QVForm> form, std::shared_ptr<QVSearch> search,
                             std::shared_ptr<QVFormEntry> record, std::shared_ptr<QVField> field,
                             const QRectF& frame, QVDatabaseDocument* document);
    // The same with the document's settings given directly (none: the defaults).
    QVPrintRecordDetailsView(std::shared_ptr<QVForm> form, std::shared_ptr<QVSearch> search,
                             std::shared_ptr<QVFormEntry> record, std::shared_ptr<QVField> field,
                             const QRectF& frame, std::shared_ptr<QVUserDefaults> settings);
    ~QVPrintRecordDetailsView();

    // Draws the whole box with its top left at rect's.
    void drawRecordUseBounds(QPainter& painter, bool useBounds, const QRectF& rect);
    void draw(QPainter& painter) { drawRecordUseBounds(painter, true, m_frame); }
    // How drawPart leaves the painter's clip.
    enum class BandClip
    {
        // Saved and restored: the band's clip intersects any the painter has.
        Restored,
        // For a page with no clip of its own drawing boxes one after another: the band's clip
        // replaces the one before and stays set, for the next band to replace and the page to
        // take away when it is done.
        Replaced,
    };
    // Draws the band [fromY, fromY + height) of the box with its top at `at`: a box taller
    // than a page is printed in such bands, page after page.
    void drawPart(QPainter& painter, const QPointF& at, double fromY, double height,
                  BandClip bandClip = BandClip::Restored);
    // Where a band that may reach `limit` should end so that no line of text or sub-list row
    // is cut in two: the bottom of the last whole line above it (`limit` itself when nothing
    // ends between `from` and it).
    double pageBreakBefore(double from, double limit);

    QRectF frame() const { return m_frame; }
    void setFrameOrigin(const QPointF& origin) { m_frame.moveTopLeft(origin); }
    std::shared_ptr<QVField> field() const { return m_field; }
    std::shared_ptr<QVFormEntry> record() const { return m_record; }
    const QList<std::shared_ptr<QVFormEntry>>& linkedFormEntries() const { return m_linkedFormEntries; }
    double valueFontSize() const { return m_valueFontSize; }
    double labelFontSize() const { return m_labelFontSize; }
    bool shadeRowBackground() const { return m_shadeRowBackground; }
    void setShadeRowBackground(bool on) { m_shadeRowBackground = on; }
    void setImageCache(std::shared_ptr<PrintRows::ImageCache> cache) { m_imageCache = std::move(cache); }

    // Wide boxes: a label across the box and no value column.
    static bool isWideField(const QString& fieldType);
    // The value column's left edge and width for a box `width` wide.
    static double valueColumnX(double width);
    static double valueColumnWidth(double width);

    // Measures the box again (after a change of the record); the origin and width stay.
    void adjustFrameSizeForContent();
    // The summary of the first record linked through a "from form" field.
    std::unique_ptr<QTextDocument> linkFromFormValueText();

private:
    const QFont& valueFont() const { return m_valueFont; }
    const QFont& labelFont() const { return m_labelFont; }
    QFont listFont(const char* nameKey, const char* sizeKey) const;
    double fontSizeSetting(const QString& key) const;
    bool isManyToMany() const;
    std::unique_ptr<QTextDocument> noteDocument();
    QImage imageForValue(double side);
    QString webLinkTarget(const QString& text) const;
    // The band at `at`, its clip set with `clipOperation`; the painter's state is the caller's
    // to give back.
    void drawBand(QPainter& painter, const QPointF& at, double fromY, double height,
                  Qt::ClipOperation clipOperation);
    // The box at the painter's origin, antialiased; the painter's state is the caller's to keep.
    void drawBox(QPainter& painter);
    void drawValue(QPainter& painter, double width, double height, double valueX, double valueWidth);
    void drawSubList(QPainter& painter, double width);

    std::shared_ptr<QVForm> m_form;
    std::shared_ptr<QVSearch> m_search;
    std::shared_ptr<QVFormEntry> m_record;
    std::shared_ptr<QVField> m_field;
    std::shared_ptr<QVUserDefaults> m_settings;
    std::shared_ptr<PrintRows::ImageCache> m_imageCache;
    QList<std::shared_ptr<QVFormEntry>> m_linkedFormEntries;
    QRectF m_frame;
    double m_valueFontSize = 10;
    double m_labelFontSize = 10;
    // Resolved when the box is measured: each page draws with what was measured.
    QFont m_valueFont;
    QFont m_labelFont;
    // The field's type, name and label colour, read from the model once and not per page.
    QString m_fieldType;
    QString m_fieldName;
    QColor m_labelColour;
    // The value as text of a plain field, as measured, and drawn from that measuring.
    std::shared_ptr<PrintText::Measured> m_valueText;
    bool m_shadeRowBackground = false;
    // The band drawPart is drawing, in box coordinates; none for the whole box.
    std::optional<std::pair<double, double>> m_band;
};
