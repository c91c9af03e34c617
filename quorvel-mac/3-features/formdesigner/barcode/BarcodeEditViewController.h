#pragma once

#include "base/QVBaseViewController.h"
#include "utilities/BarcodeSymbologies.h"

#include <QtCore/QVariantMap>
#include <QtGui/QImage>

#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QVField;

// The barcode options of a field, shown in a popover of the field inspector: the kind of code,
// a live preview of a sample (with its own content and scale, which are not stored), and the
// field's four drawing options. Content the kind cannot encode clears the preview and says
// why. Choosing a kind writes it into the field at once; the popover's closing saves.
//
// A field that stores a kind this program does not know (made elsewhere) keeps it until the
// user picks another. Main thread only.
class BarcodeEditViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    explicit BarcodeEditViewController(QObject* parent = nullptr);

    // Set before the view loads.
    std::shared_ptr<QVField> field() const { return m_field; }
    void setField(const std::shared_ptr<QVField>& field) { m_field = field; }

    const QList<BarcodeSymbology>& barcodeTypes() const { return m_barcodeTypes; }
    const QVariantMap& barcodeSamples() const { return m_barcodeSamples; }
    int selectedIndex() const { return m_selectedIndex; }
    // Chooses a kind: its sample becomes the content, the preview follows, the field stores it.
    void setSelectedIndex(int index);
    QString barcodeStandard() const;
    QString contentText() const { return m_contentText; }
    void setContentText(const QString& text);
    double barScale() const { return m_barScale; }
    void setBarScale(double scale);

    const BarcodeCapabilities& capabilities() const { return m_capabilities; }
    bool hasBarcode() const { return m_hasBarcode; }
    QString errorMessage() const { return m_errorMessage; }
    // The preview; null without a valid code.
    QImage barcodeImage();

    // --- Outlets ---
    QComboBox* barcodeTypePopup() const { return m_typePopup; }
    QLineEdit* contentTextField() const { return m_contentField; }
    QDoubleSpinBox* barScaleField() const { return m_scaleField; }
    QLabel* barcodeImageView() const { return m_imageView; }
    QLabel* errorMessageTextField() const { return m_errorLabel; }
    QCheckBox* showCaptionButton() const { return m_showCaption; }
    QCheckBox* showCheckDigitsButton() const { return m_showCheckDigits; }
    QCheckBox* fillQuietZonesButton() const { return m_fillQuietZones; }
    QSpinBox* captionOverlapField() const { return m_captionOverlap; }

    // Fills the lists and selects the field's kind.
    void awakeFromNib();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void updateSampleContent();
    void updateWithOptions();
    // Draws the preview and shows the options the kind allows.
    void refreshPreview();
    void showPreview(const QImage& image);
    // The code with the field's options; with `shownWithin`, only as large as shown in it.
    QImage drawBarcode(const QSize& shownWithin, QString* reason) const;
    void setDefaultCaptionOverlap();
    void setFieldOption(const QString& key, const QVariant& value);

    std::shared_ptr<QVField> m_field;
    QList<BarcodeSymbology> m_barcodeTypes;
    QVariantMap m_barcodeSamples;
    int m_selectedIndex = -1;
    QString m_contentText;
    double m_barScale = 4.0;
    BarcodeCapabilities m_capabilities;
    bool m_hasBarcode = false;
    QString m_errorMessage;
    bool m_loading = false;

    QComboBox* m_typePopup = nullptr;
    QLabel* m_standardLabel = nullptr;
    QLineEdit* m_contentField = nullptr;
    QDoubleSpinBox* m_scaleField = nullptr;
    QLabel* m_imageView = nullptr;
    QLabel* m_errorLabel = nullptr;
    QCheckBox* m_showCaption = nullptr;
    QCheckBox* m_showCheckDigits = nullptr;
    QCheckBox* m_fillQuietZones = nullptr;
    QSpinBox* m_captionOverlap = nullptr;
};
