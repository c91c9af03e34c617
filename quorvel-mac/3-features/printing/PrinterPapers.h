#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>

// One paper a printer offers, as the printing system describes it.
struct PrinterPaper
{
    QString key;  // the QPageSize key ("A4", "Letter", ...): stored as the layout's paper name
    QString name; // shown to the user
    QSizeF size;  // points
    // Printable margins in points: left, top, right, bottom.
    double left = 0, top = 0, right = 0, bottom = 0;
};

// Where the printers and their papers come from: the desktop's printing system, or a fixed
// list in tests.
class PrinterPaperSource
{
public:
    virtual ~PrinterPaperSource() = default;
    virtual QStringList printerNames() const = 0;
    // The papers of the printer with exactly this name, in the printing system's order.
    virtual QList<PrinterPaper> papersOfPrinter(const QString& name) const = 0;
};

// The papers a layout can be set up for. Each entry is a map with "paper_name" (the paper's
// key), "localised_paper_name", "paper_size" (QSizeF, points) and "printable_margins" (QRectF:
// origin at the left and top margins, size the paper less all four margins).
//
// Main thread only.
class PrinterPapers
{
public:
    // The named printer's papers (the name matched ignoring case), then the user's custom
    // papers (application defaults "custom-papers": a map of maps with "name", "width",
    // "height", "left", "right", "top", "bottom" in points) sorted by name. Empty when neither
    // exists.
    static QVariantList paperSizesAndNamesForPrinter(const QString& printerName);
    static QStringList printerNames();

    // One entry made from a paper.
    static QVariantMap entryForPaper(const PrinterPaper& paper);

    static std::shared_ptr<PrinterPaperSource> source();
    // Installs a source (null: the printing system again).
    static void setSource(std::shared_ptr<PrinterPaperSource> source);
};

// The desktop's printing system, through QPrinterInfo.
class SystemPrinterPaperSource : public PrinterPaperSource
{
public:
    QStringList printerNames() const override;
    QList<PrinterPaper> papersOfPrinter(const QString& name) const override;
};

// A fixed list of printers, for tests and for machines without a printing system.
class FixedPrinterPaperSource : public PrinterPaperSource
{
public:
    void addPrinter(const QString& name, const QList<PrinterPaper>& papers)
    {
        m_printers.append({name, papers});
    }
    QStringList printerNames() const override
    {
        QStringList names;
        for (const auto& printer : m_printers)
            names.append(printer.first);
        return names;
    }
    QList<PrinterPaper> papersOfPrinter(const QString& name) const override
    {
        for (const auto& printer : m_printers)
            if (printer.first == name)
                return printer.second;
        return {};
    }

private:
    QList<std::pair<QString, QList<PrinterPaper>>> m_printers;
};
