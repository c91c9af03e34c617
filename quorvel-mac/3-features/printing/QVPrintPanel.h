#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <memory>

class PrintAccessoryViewController;
class QComboBox;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;
class QVPrintInfo;
class QVPrintRecordsView;

// The print panel of a record list: printer, paper and orientation, a live preview of the
// pages, the program's own options beside it, and Print…, Save as PDF… and Cancel. It is
// window-modal on the document's window and owns the print view and its options pane.
class QVPrintPanel : public QDialog
{
    Q_OBJECT
public:
    QVPrintPanel(std::unique_ptr<QVPrintRecordsView> view, PrintAccessoryViewController* accessory,
                 std::shared_ptr<QVPrintInfo> printInfo, const QString& jobTitle, QWidget* parent);
    ~QVPrintPanel() override;

    QVPrintRecordsView* printRecordsView() const { return m_view.get(); }
    PrintAccessoryViewController* accessory() const { return m_accessory; }
    QString jobTitle() const { return m_jobTitle; }
    // The number of pages the preview shows.
    int previewPageCount() const;
    // How often the preview drew the pages.
    int previewRenderCount() const { return m_previewRenders; }

    // The buttons.
    void print();
    void saveAsPdf();
    // Writes the pages to `path`, tells the user when that fails, and closes the panel when
    // it worked.
    bool saveToPdf(const QString& path);
    // Shows the options again: paper, orientation and printer, then the preview.
    void refreshPreview();

private:
    void rememberPrintInfo();
    void fillPapers();
    void paperChosen(int index);
    void orientationChosen(int index);
    void finishPanel();

    std::unique_ptr<QVPrintRecordsView> m_view;
    QPointer<PrintAccessoryViewController> m_accessory;
    std::shared_ptr<QVPrintInfo> m_printInfo;
    QString m_jobTitle;
    std::unique_ptr<QPrinter> m_previewPrinter;
    QPointer<QPrintPreviewWidget> m_preview;
    QPointer<QComboBox> m_printerPopup;
    QPointer<QComboBox> m_paperPopup;
    QPointer<QComboBox> m_orientationPopup;
    QPointer<QPushButton> m_printButton;
    int m_previewRenders = 0;
    bool m_finished = false;
};
