#pragma once

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QVError;
class QVFormLayout;

// The page a layout is drawn on, without widgets, so the screen and the printer size it the
// same way: a "screen" layout's page grows to hold its items and otherwise fits the pane; a
// "printer" layout's page is its paper in its orientation; a "labels" layout's page is one
// label in the label's own units. It also keeps the printer and paper choice the layout
// inspector's controls show, and changes the layout when one of them is chosen.
//
// Main thread only.
class LayoutPage
{
public:
    // Points per label unit: 72 for "inches", else millimetres (72 / 25.4 in single precision).
    static double pointsPerLabelUnit(const QString& units);

    struct Setup
    {
        QSize size;        // whole points
        QString viewShape; // "ellipse" outlines an oval label; empty for a plain page
    };
    // The page for a paper entry (PrinterPapers): none when the entry has no "paper_size".
    // Sizes go through single precision before they are rounded up, so 50.8 mm is 144, not 145.
    static std::optional<Setup> setupForPaper(const QVFormLayout& layout, const QVariantMap& paper);

    struct Fit
    {
        QSizeF size;
        bool resizesWidth = false;  // the page follows the pane's width
        bool resizesHeight = false; // and its height
    };
    // A screen layout's page in a pane of size `view`: wide and tall enough for the items'
    // drawing bounds plus 50 across and 100 down; when they fit, the pane's width + 2 (+ 270
    // beside a shown inspector) and its height less the text strip's.
    static Fit fitScreenLayout(const QSizeF& view, const QRectF& itemsBounds, bool inspectorShown,
                               double textStripHeight);

    // --- The printer and paper choice ---
    explicit LayoutPage(std::shared_ptr<QVFormLayout> layout = nullptr);
    void setLayout(std::shared_ptr<QVFormLayout> layout);
    const std::shared_ptr<QVFormLayout>& layout() const { return m_layout; }

    QStringList printerNames() const { return m_printerNames; }
    QString selectedPrinterName() const { return m_selectedPrinterName; }
    void setSelectedPrinterName(const QString& name) { m_selectedPrinterName = name; }
    QVariantList selectedPageSizes() const { return m_selectedPageSizes; }
    int selectedPaperSizeIndex() const { return m_selectedPaperSizeIndex; }
    void setSelectedPaperSizeIndex(int index) { m_selectedPaperSizeIndex = index; }
    QVariantMap selectedPaperSize() const { return m_selectedPaperSize; }

    // The page as last set up; empty for a screen layout until the host fits it.
    QSize pageSize() const { return m_pageSize; }
    QString viewShape() const { return m_viewShape; }
    bool isScreen() const;

    // Reads the layout's printer and paper: the printer's papers, and the entry named by the
    // layout's paper sets the page. Without a printer or a matching paper, the page is the
    // layout's stored page size.
    void load();
    // Sets the page from a paper entry; false (nothing changed) without "paper_size".
    bool setupPageSize(const QVariantMap& paper);
    // Sets the page from the layout's stored page size (a label sheet just chosen, or no
    // printer here that lists the paper); false when the layout stores none.
    bool setupStoredPageSize();
    // The printer pop-up's choice (selectedPrinterName): its papers, the first of them chosen.
    // A printer without papers leaves the page and the layout as they are.
    bool selectPrinter(QVError* error = nullptr);
    // The paper pop-up's choice (selectedPaperSizeIndex); an index outside the list changes
    // nothing.
    bool selectPaperSize(QVError* error = nullptr);
    // The target control: 0 screen, 1 printer, 2 labels. Returns whether the layout was saved.
    bool selectLayoutTarget(int segment, QVError* error = nullptr);
    // The orientation buttons are enabled (not a screen layout).
    bool orientationEnabled() const { return m_orientationEnabled; }
    bool printerChoiceEnabled() const { return m_printerChoiceEnabled; }

private:
    std::shared_ptr<QVFormLayout> m_layout;
    QStringList m_printerNames;
    QString m_selectedPrinterName;
    QVariantList m_selectedPageSizes;
    int m_selectedPaperSizeIndex = 0;
    QVariantMap m_selectedPaperSize;
    QSize m_pageSize;
    QString m_viewShape;
    bool m_orientationEnabled = false;
    bool m_printerChoiceEnabled = false;
};
