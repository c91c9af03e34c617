/*
 * Lets the user pick a field's barcode kind and drawing options, with a live preview of a sample
 * value. Loading fills the widgets from the field, then selects its kind, which loads a sample and
 * draws it. A change of kind, content or scale runs updateWithOptions, which judges the content
 * and sets the error text and the enabled options; a changed option is written to the field and
 * only redraws. Drawing reads options from the field, not from the widgets, so the field must be
 * written first. The m_loading flag keeps values set by code from being handled as user input.
 */
#include "formdesigner/barcode/BarcodeEditViewController.h"

#include "model/QVField.h"

#include "foundation/Bundle.h"
#include "foundation/Localization.h"
#include "foundation/PropertyList.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

using qv::localized;

namespace {

// The preview's frame; a QR code is fitted into it.
const QSize kBarcodePreviewSize(300, 150);

} // namespace

BarcodeEditViewController::BarcodeEditViewController(QObject* parent)
    : QVBaseViewController(parent)
{
}

// Builds the widgets only; signals are connected in viewDidLoad and values come in awakeFromNib.
// The root has no parent here, while the controls belong to it and are deleted with it.
QWidget* BarcodeEditViewController::loadView()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("barcodeEditView"));
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_typePopup = new QComboBox(root);
    m_typePopup->setObjectName(QStringLiteral("barcodeTypePopup"));
    m_typePopup->setAccessibleName(localized("Barcode Type"));
    form->addRow(localized("Barcode Type:"), m_typePopup);
    m_standardLabel = new QLabel(root);
    m_standardLabel->setObjectName(QStringLiteral("barcodeStandard"));
    m_standardLabel->setForegroundRole(QPalette::PlaceholderText);
    form->addRow(localized("Standard:"), m_standardLabel);
    m_contentField = new QLineEdit(root);
    m_contentField->setObjectName(QStringLiteral("contentText"));
    m_contentField->setAccessibleName(localized("Sample Value"));
    form->addRow(localized("Sample Value:"), m_contentField);
    m_scaleField = new QDoubleSpinBox(root);
    m_scaleField->setObjectName(QStringLiteral("barScale"));
    m_scaleField->setAccessibleName(localized("Preview Scale"));
    m_scaleField->setRange(1, 8);
    m_scaleField->setSingleStep(1);
    m_scaleField->setDecimals(1);
    form->addRow(localized("Preview Scale:"), m_scaleField);
    outer->addLayout(form);

    m_imageView = new QLabel(root);
    m_imageView->setObjectName(QStringLiteral("barcodeImageView"));
    m_imageView->setAccessibleName(localized("Barcode Preview"));
    m_imageView->setFixedSize(kBarcodePreviewSize);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_imageView->setAutoFillBackground(true);
    // Codes are drawn on white, so the label around them is white too, whatever the colour scheme.
    QPalette white = m_imageView->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_imageView->setPalette(white);
    // The frame takes room from the fixed 300 by 150, which is why the drawing code asks for
    // contentsRect rather than the label's size.
    m_imageView->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(m_imageView, 0, Qt::AlignHCenter);
    m_errorLabel = new QLabel(root);
    m_errorLabel->setObjectName(QStringLiteral("errorMessageTextField"));
    m_errorLabel->setWordWrap(true);
    // A fixed width makes a long message wrap under the preview instead of widening the view.
    m_errorLabel->setFixedWidth(kBarcodePreviewSize.width());
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xC6, 0x28, 0x28));
    m_errorLabel->setPalette(red);
    m_errorLabel->hide();
    outer->addWidget(m_errorLabel, 0, Qt::AlignHCenter);

    auto* options = new QFormLayout;
    m_showCaption = new QCheckBox(localized("Show Caption"), root);
    m_showCaption->setObjectName(QStringLiteral("showCaptionButton"));
    options->addRow(QString(), m_showCaption);
    m_showCheckDigits = new QCheckBox(localized("Show Check Digits"), root);
    m_showCheckDigits->setObjectName(QStringLiteral("showCheckDigitsButton"));
    options->addRow(QString(), m_showCheckDigits);
    m_fillQuietZones = new QCheckBox(localized("Fill Quiet Zones"), root);
    m_fillQuietZones->setObjectName(QStringLiteral("fillQuietZonesButton"));
    options->addRow(QString(), m_fillQuietZones);
    m_captionOverlap = new QSpinBox(root);
    m_captionOverlap->setObjectName(QStringLiteral("captionOverlapField"));
    m_captionOverlap->setAccessibleName(localized("Caption Overlap"));
    m_captionOverlap->setRange(0, 100);
    m_captionOverlap->setSuffix(QStringLiteral(" %"));
    options->addRow(localized("Caption Overlap:"), m_captionOverlap);
    outer->addLayout(options);
    return root;
}

void BarcodeEditViewController::viewDidLoad()
{
    // The signals activated and textEdited report only what the user does, so setCurrentIndex and
    // setText called from code do not come back here.
    connect(m_typePopup, &QComboBox::activated, this, [this](int index) { setSelectedIndex(index); });
    connect(m_contentField, &QLineEdit::textEdited, this, [this](const QString& text) { setContentText(text); });
    // Unlike those two, valueChanged also fires when code sets the value, hence the test of
    // m_loading. The option handlers below have the same need, and setFieldOption makes the test
    // for them.
    connect(m_scaleField, &QDoubleSpinBox::valueChanged, this, [this](double scale) {
        if (!m_loading)
            setBarScale(scale);
    });
    connect(m_showCaption, &QCheckBox::toggled, this,
            [this](bool on) { setFieldOption(QStringLiteral("barcodeShowCaption"), on); });
    connect(m_showCheckDigits, &QCheckBox::toggled, this,
            [this](bool on) { setFieldOption(QStringLiteral("barcodeShowCheckDigits"), on); });
    connect(m_fillQuietZones, &QCheckBox::toggled, this,
            [this](bool on) { setFieldOption(QStringLiteral("barcodeFillQuietZone"), on); });
    connect(m_captionOverlap, &QSpinBox::valueChanged, this,
            [this](int value) { setFieldOption(QStringLiteral("barcodeCaptionOverlap"), double(value)); });
    // Runs last because it fills the widgets just connected; m_loading holds their handlers back
    // meanwhile.
    awakeFromNib();
}

void BarcodeEditViewController::awakeFromNib()
{
    // Without this, each checkbox set below would write its value back to the field and redraw
    // before a kind is selected.
    m_loading = true;
    m_barcodeTypes = BarcodeSymbologies::all();
    m_typePopup->clear();
    for (const BarcodeSymbology& kind : m_barcodeTypes)
        m_typePopup->addItem(kind.description, kind.className);
    const QString path = qv::Bundle::pathForResource(QStringLiteral("SampleBarcodes"), QStringLiteral("plist"));
    // A missing or unreadable file leaves the map empty, and updateSampleContent then keeps
    // whatever content there is.
    m_barcodeSamples = path.isEmpty() ? QVariantMap() : qv::PropertyList::readFile(path).toMap();
    if (m_field) {
        m_showCaption->setChecked(m_field->valueForKey(QStringLiteral("barcodeShowCaption")).toBool());
        m_showCheckDigits->setChecked(m_field->valueForKey(QStringLiteral("barcodeShowCheckDigits")).toBool());
        m_fillQuietZones->setChecked(m_field->valueForKey(QStringLiteral("barcodeFillQuietZone")).toBool());
        // The box takes whole percents: a stored 37.5 shows as 38, but the field keeps 37.5 until
        // the user changes the box.
        m_captionOverlap->setValue(qRound(m_field->valueForKey(QStringLiteral("barcodeCaptionOverlap")).toDouble()));
    }
    // The scale belongs to the preview, is not read from the field, and starts at 4 on each load.
    m_barScale = 4.0;
    m_scaleField->setValue(m_barScale);
    m_loading = false;

    const QString stored = m_field ? m_field->barcodeSymbology() : QString();
    int index = -1;
    for (int i = 0; i < m_barcodeTypes.size(); ++i)
        if (m_barcodeTypes[i].className == stored)
            index = i;
    // A field without a kind, or no field, gives index -1, which becomes 0. Selecting it also
    // writes the first kind into the field, so opening the editor on such a field gives it a kind.
    if (index >= 0 || stored.isEmpty()) {
        setSelectedIndex(std::max(index, 0));
        return;
    }
    // A kind made on another device that this program cannot draw: the preview shows the first
    // kind, but the field keeps its own until the user picks one.
    m_selectedIndex = 0;
    // The placeholder shows only while no entry is current. setSelectedIndex is avoided here
    // because it would overwrite the field's kind.
    m_typePopup->setCurrentIndex(-1);
    m_typePopup->setPlaceholderText(stored);
    updateSampleContent();
    updateWithOptions();
}

// Selects a kind and stores its class name in the field; an index outside the list changes
// nothing. Content typed for the previous kind gives way to the new kind's sample, when there is
// one.
void BarcodeEditViewController::setSelectedIndex(int index)
{
    if (index < 0 || index >= m_barcodeTypes.size())
        return;
    m_selectedIndex = index;
    if (m_typePopup->currentIndex() != index)
        m_typePopup->setCurrentIndex(index);
    // The sample must be in place before the drawing, which would otherwise judge the old kind's
    // content against the new kind.
    updateSampleContent();
    updateWithOptions();
    if (m_field)
        m_field->setBarcodeSymbology(m_barcodeTypes[index].className);
}

QString BarcodeEditViewController::barcodeStandard() const
{
    return m_selectedIndex >= 0 && m_selectedIndex < m_barcodeTypes.size() ? m_barcodeTypes[m_selectedIndex].standard
                                                                           : QString();
}

void BarcodeEditViewController::setContentText(const QString& text)
{
    m_contentText = text;
    // While the user types, the texts are already equal. Setting the text anyway would send the
    // cursor to the end and drop the undo history.
    if (m_contentField->text() != text)
        m_contentField->setText(text);
    updateWithOptions();
}

void BarcodeEditViewController::setBarScale(double scale)
{
    m_barScale = scale;
    if (!qFuzzyCompare(m_scaleField->value(), scale)) {
        // The box rounds to one decimal, so 2.26 would come back through valueChanged as 2.3 and
        // replace the value just given. The flag prevents that and a second drawing.
        m_loading = true;
        m_scaleField->setValue(scale);
        m_loading = false;
    }
    updateWithOptions();
}

void BarcodeEditViewController::updateSampleContent()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_barcodeTypes.size())
        return;
    QString sample = m_barcodeSamples.value(m_barcodeTypes[m_selectedIndex].className).toString();
    // A kind without a sample of its own uses the "default" entry; if that is missing too, the
    // present content stays.
    if (sample.isEmpty())
        sample = m_barcodeSamples.value(QStringLiteral("default")).toString();
    if (sample.isEmpty())
        return;
    m_contentText = sample;
    m_contentField->setText(sample);
}

// Draws the current content once and derives everything else from the outcome: m_hasBarcode, the
// capabilities, the error text and which options can be used. Run it after any change of kind,
// content or scale, since barcodeImage and refreshPreview rely on the m_hasBarcode it leaves
// behind.
void BarcodeEditViewController::updateWithOptions()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_barcodeTypes.size())
        return;
    const BarcodeSymbology& kind = m_barcodeTypes[m_selectedIndex];
    m_standardLabel->setText(kind.standard);
    QString reason;
    // One encoding both checks the content and draws the preview, only as large as it is shown.
    const QImage preview = drawBarcode(m_imageView->contentsRect().size(), &reason);
    // A kind whose generatorSymbol is 0 counts as having a barcode even when no image came back;
    // the preview is then blank and no error is shown.
    m_hasBarcode = !preview.isNull() || kind.generatorSymbol == 0;
    if (m_hasBarcode) {
        // Filling in the default after the drawing does not alter the picture, because a missing
        // overlap was already read as 0.
        setDefaultCaptionOverlap();
        m_capabilities = BarcodeSymbologies::capabilities(kind);
        m_errorMessage.clear();
        m_errorLabel->hide();
    } else {
        m_capabilities = {};
        // The translated text carries a %@ marker, which QString::arg does not recognise, so the
        // reason is put in by replacement.
        m_errorMessage = localized("Invalid barcode value.\n\n%@").replace(QStringLiteral("%@"), reason);
        m_errorLabel->setText(m_errorMessage);
        m_errorLabel->show();
    }
    m_showCaption->setEnabled(m_capabilities.canShowCaption);
    m_showCheckDigits->setEnabled(m_capabilities.canShowCheckDigits);
    m_fillQuietZones->setEnabled(m_capabilities.canFillQuietZones);
    m_captionOverlap->setEnabled(m_capabilities.canOverlapCaption);
    showPreview(m_hasBarcode ? preview : QImage());
}

void BarcodeEditViewController::setDefaultCaptionOverlap()
{
    // Tests for a missing value, not for zero, so an overlap already stored is left alone.
    if (m_field && !m_field->valueForKey(QStringLiteral("barcodeCaptionOverlap")).isValid())
        m_field->setValueForKey(QStringLiteral("barcodeCaptionOverlap"), 0.0);
}

// Gives the image without the preview's size limit. It is null until updateWithOptions has
// accepted the content.
QImage BarcodeEditViewController::barcodeImage()
{
    if (!m_hasBarcode || m_selectedIndex < 0 || m_selectedIndex >= m_barcodeTypes.size())
        return {};
    setDefaultCaptionOverlap();
    return drawBarcode(QSize(), nullptr);
}

// Draws with the field's stored options, or with the defaults of BarcodeDrawingOptions when there
// is no field. It does not look at m_hasBarcode, since updateWithOptions uses it to work that out.
QImage BarcodeEditViewController::drawBarcode(const QSize& shownWithin, QString* reason) const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_barcodeTypes.size())
        return {};
    const BarcodeSymbology& kind = m_barcodeTypes[m_selectedIndex];
    BarcodeDrawingOptions options;
    options.barScale = m_barScale;
    if (m_field) {
        options.fillQuietZones = m_field->valueForKey(QStringLiteral("barcodeFillQuietZone")).toBool();
        options.showCaption = m_field->valueForKey(QStringLiteral("barcodeShowCaption")).toBool();
        options.captionOverlap = m_field->valueForKey(QStringLiteral("barcodeCaptionOverlap")).toDouble();
        options.showCheckDigits = m_field->valueForKey(QStringLiteral("barcodeShowCheckDigits")).toBool();
    }
    options.background = Qt::white;
    if (kind.generatorSymbol == 0)
        options.foreground = Qt::blue;
    // This is the label's full size, frame included, and is passed for the preview and for
    // barcodeImage alike.
    options.qrSize = QSizeF(m_imageView->size());
    options.shownWithin = shownWithin;
    return BarcodeSymbologies::draw(kind, m_contentText, options, reason);
}

// Redraws after an option change without judging the content again: the error text and the enabled
// options stay as updateWithOptions left them.
void BarcodeEditViewController::refreshPreview()
{
    if (!m_hasBarcode) {
        showPreview(QImage());
        return;
    }
    setDefaultCaptionOverlap();
    showPreview(drawBarcode(m_imageView->contentsRect().size(), nullptr));
}

void BarcodeEditViewController::showPreview(const QImage& image)
{
    if (image.isNull()) {
        m_imageView->clear();
        return;
    }
    // A code larger than the frame is shown whole, smaller.
    const QSize frame = m_imageView->contentsRect().size();
    QPixmap pixmap = QPixmap::fromImage(image);
    // Only shrinks, keeping the proportions: in a frame of 298 by 148, an image of 596 by 148
    // becomes 298 by 74. Smaller images keep their size and are centred by the label.
    if (pixmap.width() > frame.width() || pixmap.height() > frame.height())
        pixmap = pixmap.scaled(frame, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_imageView->setPixmap(pixmap);
}

void BarcodeEditViewController::setFieldOption(const QString& key, const QVariant& value)
{
    if (m_loading || !m_field)
        return;
    // The write comes first because the redraw reads the option back from the field.
    m_field->setValueForKey(key, value);
    refreshPreview();
}
