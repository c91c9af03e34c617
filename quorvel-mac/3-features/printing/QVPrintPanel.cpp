/*
 * Runs the print dialog of a record list: settings on top, a live preview beside the options, and
 * buttons that print or write a PDF. The controls write into the shared print info, which
 * refreshPreview() applies to the preview printer before asking for new pages. Preview, paper and
 * PDF all draw through the same records view. Printing and saving go on in callbacks after the
 * opening call has returned, so these hold the panel by QPointer. The panel accepts only after
 * output succeeded and otherwise stays open.
 */
#include "printing/QVPrintPanel.h"

#include "printing/PrintAccessoryViewController.h"
#include "printing/PrinterPapers.h"
#include "printing/QVPrintInfo.h"
#include "printing/QVPrintRecordsView.h"

#include "base/AlertPresenter.h"
#include "base/FileChooser.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QDebug>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewWidget>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

QVPrintPanel::QVPrintPanel(std::unique_ptr<QVPrintRecordsView> view, PrintAccessoryViewController* accessory,
                           std::shared_ptr<QVPrintInfo> printInfo, const QString& jobTitle, QWidget* parent)
    : QDialog(parent), m_view(std::move(view)), m_accessory(accessory), m_printInfo(std::move(printInfo)),
      m_jobTitle(jobTitle)
{
    setObjectName(QStringLiteral("QVPrintPanel"));
    setWindowTitle(qv::localized("Print “%1”").arg(jobTitle));
    setWindowModality(Qt::WindowModal);
    // The panel becomes the accessory's parent and so deletes it. That happens after the
    // destructor's body, which can therefore still call it.
    if (m_accessory)
        m_accessory->setParent(this);

    auto* layout = new QVBoxLayout(this);
    auto* setup = new QFormLayout;
    m_printerPopup = new QComboBox(this);
    const QStringList printers = PrinterPapers::printerNames();
    m_printerPopup->addItems(printers);
    if (printers.isEmpty()) {
        m_printerPopup->addItem(qv::localized("No printer"));
        // The disabled state is the mark for "no printer": fillPapers() and the handler below test
        // it, so the placeholder text is never taken for a printer's name.
        m_printerPopup->setEnabled(false);
    } else if (const int index = int(printers.indexOf(m_printInfo->printerName())); index >= 0) {
        m_printerPopup->setCurrentIndex(index);
    }
    m_paperPopup = new QComboBox(this);
    m_orientationPopup = new QComboBox(this);
    m_orientationPopup->addItems({qv::localized("Portrait"), qv::localized("Landscape")});
    // Index 0 is portrait and 1 is landscape; orientationChosen() relies on this order.
    m_orientationPopup->setCurrentIndex(m_printInfo->orientation() == QPageLayout::Landscape ? 1 : 0);
    setup->addRow(qv::localized("Printer:"), m_printerPopup);
    setup->addRow(qv::localized("Paper Size:"), m_paperPopup);
    setup->addRow(qv::localized("Orientation:"), m_orientationPopup);
    layout->addLayout(setup);
    // Needs the printer and paper popups to exist and reads the chosen printer, so it comes after
    // both are set up.
    fillPapers();
    // activated fires only for a choice by the user. The setCurrentIndex() calls here and in
    // fillPapers() therefore do not come back as choices and change the print info.
    connect(m_printerPopup, &QComboBox::activated, this, [this](int index) {
        if (m_printerPopup->isEnabled() && index >= 0)
            m_printInfo->setPrinterName(m_printerPopup->itemText(index));
        // The paper list belongs to a printer, so it is rebuilt before the preview. The paper in
        // the print info stays the same even if the new printer does not list it.
        fillPapers();
        refreshPreview();
    });
    connect(m_paperPopup, &QComboBox::activated, this, [this](int index) { paperChosen(index); });
    connect(m_orientationPopup, &QComboBox::activated, this, [this](int index) { orientationChosen(index); });

    auto* body = new QHBoxLayout;
    // The preview draws on a printer of screen resolution that never prints.
    m_previewPrinter = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    // With PDF output, applyTo() leaves the printer name alone, so the preview does not depend on
    // an installed printer.
    m_previewPrinter->setOutputFormat(QPrinter::PdfFormat);
    m_printInfo->applyTo(*m_previewPrinter);
    m_preview = new QPrintPreviewWidget(m_previewPrinter.get(), this);
    m_preview->setMinimumSize(360, 440);
    m_preview->fitInView();
    // Runs whenever the preview needs its pages, at first show and after each updatePreview(). The
    // painter ends with this scope, which closes the document before the widget lays out the
    // recorded pages.
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
        ++m_previewRenders;
        QPainter painter(printer);
        m_view->renderPages(*printer, painter);
    });
    body->addWidget(m_preview, 1);
    if (m_accessory) {
        auto* scroll = new QScrollArea(this);
        scroll->setWidget(m_accessory->view());
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The 20 extra pixels leave room beside the options for a vertical scroll bar.
        scroll->setMinimumWidth(m_accessory->view()->sizeHint().width() + 20);
        body->addWidget(scroll);
        connect(m_accessory, &PrintAccessoryViewController::optionsChanged, this, [this] { refreshPreview(); });
    }
    layout->addLayout(body, 1);

    auto* buttons = new QDialogButtonBox(this);
    m_printButton = buttons->addButton(qv::localized("Print…"), QDialogButtonBox::AcceptRole);
    m_printButton->setObjectName(QStringLiteral("printButton"));
    auto* pdfButton = buttons->addButton(qv::localized("Save as PDF…"), QDialogButtonBox::ActionRole);
    pdfButton->setObjectName(QStringLiteral("saveAsPdfButton"));
    auto* cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    cancelButton->setText(qv::localized("Cancel"));
    m_printButton->setDefault(true);
    // The button box must not close the panel by itself: its Print button has the accept role, yet
    // the panel may accept only after the records have been drawn. Each button is wired to its own
    // method instead.
    disconnect(buttons, nullptr, this, nullptr);
    connect(m_printButton, &QPushButton::clicked, this, [this] { print(); });
    connect(pdfButton, &QPushButton::clicked, this, [this] { saveAsPdf(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { reject(); });
    // finished comes for accept and reject alike, so the accessory is told once however the panel
    // is closed.
    connect(this, &QDialog::finished, this, [this] { finishPanel(); });
    layout->addWidget(buttons);
    // Roomy where the screen allows; the screen fitting shrinks it on smaller screens.
    resize(960, 800);
}

QVPrintPanel::~QVPrintPanel()
{
    // Covers a panel destroyed without ever having finished; after a normal close the flag makes
    // this do nothing.
    finishPanel();
}

void QVPrintPanel::finishPanel()
{
    if (m_finished)
        return;
    // Set before the accessory is called, so a call that comes back here does not tell it twice.
    m_finished = true;
    if (m_accessory)
        m_accessory->viewWillDisappear();
}

int QVPrintPanel::previewPageCount() const
{
    return m_preview ? m_preview->pageCount() : 0;
}

// Fills the popup from the chosen printer's papers, or from a fixed list when there are none, and
// selects the print info's paper. The item's text is for the user; its data is the key that
// paperChosen() reads back.
void QVPrintPanel::fillPapers()
{
    const QString printer = m_printerPopup->isEnabled() ? m_printerPopup->currentText() : QString();
    QVariantList papers = printer.isEmpty() ? QVariantList() : PrinterPapers::paperSizesAndNamesForPrinter(printer);
    m_paperPopup->clear();
    // Runs parallel to the popup's items, so a position in it is also a popup index. Each item
    // added before the search below needs its key added here.
    QStringList keys;
    for (const QVariant& entry : papers) {
        const QVariantMap paper = entry.toMap();
        const QString key = paper.value(QStringLiteral("paper_name")).toString();
        m_paperPopup->addItem(paper.value(QStringLiteral("localised_paper_name")).toString(), key);
        keys.append(key);
    }
    if (keys.isEmpty()) {
        for (const auto id : {QPageSize::Letter, QPageSize::Legal, QPageSize::A4, QPageSize::A3, QPageSize::A5,
                              QPageSize::B5, QPageSize::Tabloid, QPageSize::Executive}) {
            m_paperPopup->addItem(QPageSize::name(id), QPageSize::key(id));
            keys.append(QPageSize::key(id));
        }
    }
    int index = int(keys.indexOf(m_printInfo->paperName()));
    // The current paper is never silently replaced: if it is not listed, it is added at the end.
    // With the eight standard papers it becomes item 8, and count() - 1 = 8 selects it.
    if (index < 0) {
        m_paperPopup->addItem(m_printInfo->paper().name(), m_printInfo->paperName());
        index = m_paperPopup->count() - 1;
    }
    m_paperPopup->setCurrentIndex(index);
}

void QVPrintPanel::paperChosen(int index)
{
    if (index < 0)
        return;
    const QString key = m_paperPopup->itemData(index).toString();
    // A standard key is settled by setPaperName(). For another key the size comes from the
    // printer's own list, and ExactMatch keeps a nearly equal size from being turned into a
    // standard paper. A key found in neither place leaves the paper unchanged.
    if (!m_printInfo->setPaperName(key)) {
        for (const QVariant& entry : PrinterPapers::paperSizesAndNamesForPrinter(m_printerPopup->currentText())) {
            const QVariantMap paper = entry.toMap();
            if (paper.value(QStringLiteral("paper_name")).toString() == key)
                m_printInfo->setPaper(QPageSize(paper.value(QStringLiteral("paper_size")).toSizeF(), QPageSize::Point,
                                                paper.value(QStringLiteral("localised_paper_name")).toString(),
                                                QPageSize::ExactMatch));
        }
    }
    // The accessory is updated before the preview is redrawn, so the new pages are drawn after
    // both know the paper.
    if (m_accessory)
        m_accessory->updatePrintInfo();
    refreshPreview();
}

void QVPrintPanel::orientationChosen(int index)
{
    m_printInfo->setOrientation(index == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (m_accessory)
        m_accessory->updatePrintInfo();
    refreshPreview();
}

void QVPrintPanel::refreshPreview()
{
    if (!m_preview)
        return;
    // The preview printer holds its own copy of the layout, so it must be brought up to date
    // first. updatePreview() then asks for the pages through paintRequested.
    m_printInfo->applyTo(*m_previewPrinter);
    m_preview->updatePreview();
}

void QVPrintPanel::rememberPrintInfo()
{
    // Stored once the records are printed: opening the panel and cancelling it keeps the
    // form's print settings as they were.
    if (m_accessory)
        m_accessory->updatePrintInfo();
}

// Refuses an unusable label sheet, then opens the system's print dialog and returns. The drawing
// happens in the accepted handler; cancelling that dialog leaves this panel open.
void QVPrintPanel::print()
{
    // A label sheet without rows or columns has nowhere to print: say so rather than print
    // empty pages.
    if (const QString problem = m_view->labelSheetProblem(); !problem.isEmpty()) {
        AlertRequest alert;
        alert.style = AlertRequest::Warning;
        alert.messageText = qv::localized("The records could not be printed.");
        alert.informativeText = problem;
        alert.buttons = {qv::localized("OK")};
        alert.sheetParent = this;
        AlertPresenter::shared()->present(alert, [](const AlertResponse&) {});
        return;
    }
    // Shared because the dialog keeps only a plain pointer. The handler's copy keeps the printer
    // alive after this method returns, until the dialog is deleted and its connection goes with
    // it.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    m_printInfo->applyTo(*printer);
    printer->setDocName(m_jobTitle);
    auto* dialog = new QPrintDialog(printer.get(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
    // The comma makes beginDocument() run before the page count is read. An empty document would
    // give the range 1 to 0, so the upper end is at least 1.
    dialog->setMinMax(1, std::max(1, (m_view->beginDocument(), m_view->pageCount())));
    const QPointer<QVPrintPanel> self(this);
    connect(dialog, &QDialog::accepted, this, [self, printer] {
        if (!self)
            return;
        // The paper and orientation chosen in this panel hold over the dialog's defaults.
        self->m_printInfo->applyTo(*printer);
        QPainter painter;
        // When the printer does not start, the handler returns before remembering or accepting, so
        // the panel stays open for another try.
        if (!painter.begin(printer.get())) {
            AlertRequest alert;
            alert.messageText = qv::localized("The records could not be printed.");
            alert.informativeText = qv::localized("The printer could not be started.");
            alert.buttons = {qv::localized("OK")};
            alert.sheetParent = self->parentWidget() ? self->parentWidget()->window() : nullptr;
            AlertPresenter::shared()->present(alert, [](const AlertResponse&) {});
            return;
        }
        const bool range = printer->printRange() == QPrinter::PageRange;
        // A chosen range of 2 to 4 passes 2 and 4; without a range both arguments are 0.
        self->m_view->renderPages(*printer, painter, range ? printer->fromPage() : 0, range ? printer->toPage() : 0);
        // Ends the print job before the panel closes, since accept() runs finishPanel() and may
        // lead to the panel's deletion.
        painter.end();
        self->rememberPrintInfo();
        self->accept();
    });
    // Does not block, unlike exec(), so nothing after this call could count on the user's answer.
    dialog->open();
}

void QVPrintPanel::saveAsPdf()
{
    FileChooserRequest request;
    request.message = qv::localized("Save the printed records as a PDF file.");
    request.prompt = qv::localized("Save as PDF");
    request.allowedTypes = {QStringLiteral("pdf")};
    request.nameFieldStringValue = m_jobTitle + QStringLiteral(".pdf");
    request.canCreateDirectories = true;
    request.parent = this;
    const QPointer<QVPrintPanel> self(this);
    FileChooser::shared()->beginSavePanel(request, [self](const QList<QUrl>& urls) {
        // An empty list means no file was chosen: nothing is written and the panel stays open.
        if (self && !urls.isEmpty())
            self->saveToPdf(urls.first().toLocalFile());
    });
}

// Writes the PDF without asking for a place. On success it remembers the settings and closes the
// panel; on failure it logs and shows the view's error, returns false and leaves the panel open so
// that another place can be tried.
bool QVPrintPanel::saveToPdf(const QString& path)
{
    QVError error;
    if (m_view->writePdf(path, m_jobTitle, &error)) {
        rememberPrintInfo();
        accept();
        return true;
    }
    qWarning().noquote() << "Printing to PDF failed:" << error.message();
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.messageText = qv::localized("The records could not be printed.");
    alert.informativeText = error.message();
    alert.buttons = {qv::localized("OK")};
    alert.sheetParent = this;
    AlertPresenter::shared()->present(alert, [](const AlertResponse&) {});
    return false;
}
