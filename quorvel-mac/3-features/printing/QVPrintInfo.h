#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMarginsF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>

#include <optional>

class QPrinter;

// The option keys kept in a print info's dictionary.
namespace PrintOptionKeys {
inline const QString layout = QStringLiteral("com_quorvel_mac_print_layout");
inline const QString headers = QStringLiteral("com_quorvel_mac_print_headers");
inline const QString headersEveryPage = QStringLiteral("com_quorvel_mac_print_headers_every_page");
inline const QString pageNumbers = QStringLiteral("com_quorvel_mac_print_page_numbers");
inline const QString date = QStringLiteral("com_quorvel_mac_print_date");
inline const QString time = QStringLiteral("com_quorvel_mac_print_time");
inline const QString alternatingRows = QStringLiteral("com_quorvel_mac_print_alternating_rows");
inline const QString colouredRows = QStringLiteral("com_quorvel_mac_print_coloured_rows");
inline const QString formName = QStringLiteral("com_quorvel_mac_print_form_name");
inline const QString records = QStringLiteral("com_quorvel_mac_print_records");
inline const QString showBorders = QStringLiteral("com_quorvel_mac_show_borders");
inline const QString emptyFields = QStringLiteral("com_quorvel_mac_print_empty_fields");
inline const QString rowHeightMultiplier = QStringLiteral("com_quorvel_mac_row_height_multiplier");
inline const QString fields = QStringLiteral("com_quorvel_mac_print_fields");
} // namespace PrintOptionKeys

// The settings of one print: paper, orientation, margins in points, printer, pagination,
// centring, scale and the program's own options. A plain value; it meets a QPrinter only at
// the edge (applyTo / readFrom). One shared print info lives in memory for forms that have no
// stored one of their own.
class QVPrintInfo
{
public:
    enum class Pagination
    {
        Automatic,
        Fit,
        Clip
    };

    QVPrintInfo();

    static QVPrintInfo& shared();
    // The paper of the user's region: Letter where inches are used, A4 elsewhere.
    static QPageSize defaultPaper();

    QPageSize paper() const { return m_paper; }
    void setPaper(const QPageSize& paper) { m_paper = paper; }
    // The paper's key ("A4", "Letter", a custom key): the name a layout stores.
    QString paperName() const { return m_paper.key(); }
    // Sets the paper of that key; false (and nothing changed) for a name no paper has.
    bool setPaperName(const QString& name);
    // The paper's size in points as it lies (landscape swaps the sides).
    QSizeF paperSize() const;
    QPageLayout::Orientation orientation() const { return m_orientation; }
    void setOrientation(QPageLayout::Orientation orientation) { m_orientation = orientation; }
    QMarginsF margins() const { return m_margins; }
    void setMargins(const QMarginsF& margins) { m_margins = margins; }
    void setTopMargin(double top) { m_margins.setTop(top); }
    void setLeftMargin(double left) { m_margins.setLeft(left); }
    QString printerName() const { return m_printerName; }
    void setPrinterName(const QString& name) { m_printerName = name; }
    Pagination horizontalPagination() const { return m_horizontalPagination; }
    void setHorizontalPagination(Pagination p) { m_horizontalPagination = p; }
    Pagination verticalPagination() const { return m_verticalPagination; }
    void setVerticalPagination(Pagination p) { m_verticalPagination = p; }
    bool isHorizontallyCentered() const { return m_horizontallyCentered; }
    void setHorizontallyCentered(bool on) { m_horizontallyCentered = on; }
    bool isVerticallyCentered() const { return m_verticallyCentered; }
    void setVerticallyCentered(bool on) { m_verticallyCentered = on; }
    double scalingFactor() const { return m_scalingFactor; }
    void setScalingFactor(double scale) { m_scalingFactor = scale; }

    // The option dictionary (PrintOptionKeys).
    const QVariantMap& dictionary() const { return m_dictionary; }
    QVariantMap& dictionary() { return m_dictionary; }
    bool boolOption(const QString& key) const;
    qint64 integerOption(const QString& key) const;

    // A versioned property list of everything above.
    QByteArray archive() const;
    // None for data that is not such an archive (an older format, damage, nothing).
    static std::optional<QVPrintInfo> unarchive(const QByteArray& data);
    // The settings key of a form's stored print info.
    static QString settingsKey(const QString& formID) { return QStringLiteral("QVPrintInfo-") + formID; }

    // Paper, orientation, margins and, when that printer exists, the printer.
    void applyTo(QPrinter& printer) const;
    // Paper, orientation and margins as a page set-up left them.
    void readFrom(const QPrinter& printer);

    bool operator==(const QVPrintInfo& other) const = default;

private:
    QPageSize m_paper;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    QMarginsF m_margins{36, 36, 36, 36};
    QString m_printerName;
    Pagination m_horizontalPagination = Pagination::Automatic;
    Pagination m_verticalPagination = Pagination::Automatic;
    bool m_horizontallyCentered = true;
    bool m_verticallyCentered = true;
    double m_scalingFactor = 1.0;
    QVariantMap m_dictionary;
};
