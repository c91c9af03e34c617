/*
 * Shows a field's value as a barcode or QR picture with the value as text beneath it, either
 * painted or through resident widgets that are kept on the host and reused. makeCode() turns the
 * value and the field's options into a Code; showCode() puts the current one into the widgets,
 * while paint() builds its own and draws it. Typed text takes the reverse path:
 * controlTextDidEndEditing() stores it through FieldValueCodec and queues handleLayoutUpdate(),
 * which builds the code anew. The widgets are created together, placed before they are refreshed,
 * and discarded when the host changes.
 */
#include "layoutitems/BarcodeFieldLayoutItem.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "layoutitems/AccessoryGlyphs.h"
#include "layoutitems/LayoutAccessoryButton.h"
#include "layoutitems/LayoutNotifications.h"
#include "base/DocumentWindow.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/BarcodeSymbologies.h"
#include "utilities/FieldValueCodec.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"
#include "foundation/Workspace.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QToolButton>

namespace {

// Fits the strip barcodeArea() leaves free on screen. In an item 175 high the area runs from 4 to
// 147 and the text from 145 to 173, 2 above the bottom edge.
constexpr double kBarcodeValueHeight = 28;

BarcodeFieldLayoutItem::URLOpener& barcodeItemOpener()
{
    // One opener serves all items. It starts as an empty function, which accessoryClicked() takes
    // to mean the shared workspace.
    static BarcodeFieldLayoutItem::URLOpener opener;
    return opener;
}

// The picture scaled down (never up) into `area`, centred.
QRectF barcodeFittedRect(const QSizeF& image, const QRectF& area)
{
    if (image.isEmpty() || area.isEmpty())
        return {};
    QSizeF size = image;
    // A 400 × 200 picture in a 200 × 150 area becomes 200 × 100 with 25 free above and below; a
    // 100 × 50 one keeps its size.
    if (size.width() > area.width() || size.height() > area.height())
        size.scale(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

QColor barcodeErrorRed()
{
    return QColor(200, 0, 0);
}

} // namespace

void BarcodeFieldLayoutItem::setURLOpener(URLOpener opener)
{
    barcodeItemOpener() = std::move(opener);
}

BarcodeFieldLayoutItem::BarcodeFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : FieldLayoutItem(std::move(layoutItem))
{
    setDefaultWidth(250);
    setDefaultHeight(175);
    setMinimumWidth(32);
    setMinimumHeight(32);
}

BarcodeFieldLayoutItem::~BarcodeFieldLayoutItem()
{
    // The observer's lambda holds a bare `this`, so it has to be gone before the object is.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    setParentViewController(nullptr);
    BarcodeFieldLayoutItem::discardEditingViews();
}

void BarcodeFieldLayoutItem::setDatabaseDocument(QVDatabaseDocument* document)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    // Drops the registration on the previous document's window, so that window can no longer
    // trigger rebuilds here. It comes before the base call, so that anything the base registers
    // for this object is not removed with it.
    center.removeObserver(this);
    FieldLayoutItem::setDatabaseDocument(document);
    QObject* window = document ? static_cast<QObject*>(document->mainWindowController()) : nullptr;
    // Only this document's window: another window's redraw says nothing about this layout.
    if (window)
        center.addObserver(this, QVLayoutNotifications::layoutViewNeedsDisplay, window,
                           [this](const qv::Notification&) { handleLayoutUpdate(); });
}

bool BarcodeFieldLayoutItem::hasWebsiteButton() const
{
    const auto field = this->field();
    const auto layout = this->layout();
    return !isPrinting() && field && field->fieldType() == u"web_site" && layout && layout->showAccessoryControls();
}

// The early returns give a Code with neither image nor error, so a missing field, a value without
// a text form or an unknown kind shows an empty area and no red message. Only the one-dimensional
// branch fills in an error.
BarcodeFieldLayoutItem::Code BarcodeFieldLayoutItem::makeCode(const QSize& shownWithin)
{
    ++m_rebuildCount;
    Code made;
    const auto field = this->field();
    if (!field)
        return made;
    const std::optional<QString> text = textForValue(fieldValue());
    if (!text)
        return made;
    const BarcodeSymbology* kind = BarcodeSymbologies::forClassName(field->barcodeSymbology());
    if (!kind)
        return made;
    made.content = contentForText(*field, *text, formEntry());
    if (kind->className == QLatin1String(kQRCodeSymbology)) {
        // A QR code is sized by the item's bounds, not by shownWithin; an item without a size yet
        // gets 200 × 200.
        const QSizeF size = bounds().size().isEmpty() ? QSizeF(200, 200) : bounds().size();
        made.image = AppKitUtilities::createQRImageForString(made.content, Qt::white, Qt::black, size);
    } else {
        const QString overlapKey = QStringLiteral("barcodeCaptionOverlap");
        // Building a code can therefore write to the field, even when called from paint(). The
        // test is for a missing value, so a stored overlap of 0 counts as present.
        if (!field->valueForKey(overlapKey).isValid())
            field->setValueForKey(overlapKey, 0.0);
        BarcodeDrawingOptions options;
        options.barScale = 4;
        options.fillQuietZones = field->valueForKey(QStringLiteral("barcodeFillQuietZone")).toBool();
        options.showCaption = field->valueForKey(QStringLiteral("barcodeShowCaption")).toBool();
        options.captionOverlap = field->valueForKey(overlapKey).toDouble();
        options.showCheckDigits = field->valueForKey(QStringLiteral("barcodeShowCheckDigits")).toBool();
        options.background = Qt::white;
        options.shownWithin = shownWithin;
        QString reason;
        made.image = BarcodeSymbologies::draw(*kind, made.content, options, &reason);
        if (made.image.isNull())
            made.error = reason;
    }
    made.text = *text;
    return made;
}

void BarcodeFieldLayoutItem::handleLayoutUpdate()
{
    // The on-screen view shows the code scaled down into its rectangle: the code is drawn no
    // larger than that. Painting and printing draw their own at full size.
    m_code = makeCode(m_barcodeView ? m_barcodeView->rect().size() : QSize());
    // The widgets are brought up to date first; the signal then serves the case where no widget is
    // visible and paint() does the drawing.
    showCode();
    emit needsDisplay(this);
}

void BarcodeFieldLayoutItem::refresh()
{
    nameAfterFieldIfUnnamed();
    handleLayoutUpdate();
    // Applies the current editable state again, because widgets just made by showResidentViews()
    // have not received it yet.
    setIsEditable(isEditable());
}

void BarcodeFieldLayoutItem::showCode()
{
    if (m_barcodeView) {
        const QRectF area = m_barcodeView->rect();
        if (m_code.hasCode()) {
            // Rounding can take a side to zero: 1000 × 2 fitted into 200 × 40 gives 200 × 0.4. The
            // size asked for is therefore at least 1 × 1.
            const QRectF fitted = barcodeFittedRect(m_code.image.size(), area);
            m_barcodeView->setPixmap(QPixmap::fromImage(m_code.image.scaled(
                fitted.size().toSize().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        } else {
            m_barcodeView->clear();
        }
    }
    if (m_errorTextField) {
        m_errorTextField->setText(m_code.error);
        // Tests isHidden() rather than isVisible(), because a label that has been shown inside a
        // host not yet on screen is not visible, but not hidden either.
        m_errorTextField->setVisible(!m_code.hasCode() && !m_code.error.isEmpty() && m_barcodeView &&
                                     !m_barcodeView->isHidden());
        m_errorTextField->raise();
    }
    // The stored text stays in the field even when it cannot be encoded, so ending an edit
    // never writes an emptied text over it.
    if (m_textField && !m_textField->hasFocus()) {
        const QString text = textForValue(fieldValue()).value_or(QString());
        if (m_textField->valueText() != text)
            m_textField->setValueText(text);
    }
}

void BarcodeFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    // The live widgets already show the code. Printing goes on regardless, since they do not
    // appear on paper.
    if (!context.printing && m_barcodeView && m_barcodeView->isVisible())
        return;
    // Built without a size limit, unlike the code made for the on-screen label.
    m_code = makeCode();
    const QRectF b = bounds();
    QRectF area = barcodeArea(b, context.printing);
    // Shortens the picture's area by 4, and the text below then starts 2 under it. At a height of
    // 175 that is 4 + 139 + 2 = 145, the same top edge placeEditingViews() gives the live text
    // field, so the value does not jump between the two.
    if (!context.printing)
        area.setHeight(area.height() - 4);
    painter.save();
    if (m_code.hasCode()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(barcodeFittedRect(m_code.image.size(), area), m_code.image);
    } else if (!m_code.error.isEmpty()) {
        QFont font = QGuiApplication::font();
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(barcodeErrorRed());
        painter.drawText(area.adjusted(4, 0, -4, -8), Qt::AlignCenter | Qt::TextWordWrap, m_code.error);
    }
    if (!context.printing) {
        const QRectF text(area.x(), area.y() + area.height() + 2, area.width() - 4 - (hasWebsiteButton() ? 12 : 0),
                          kBarcodeValueHeight);
        const auto& model = layoutItem();
        if (showBorders() && model && model->isDrawingStroke()) {
            // The half-unit inset keeps the one-unit line inside the text rectangle instead of
            // straddling its edge.
            painter.setPen(QPen(model->strokeColor(), 1));
            painter.drawRect(text.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        QFont font = QGuiApplication::font();
        font.setPixelSize(13);
        painter.setFont(font);
        painter.setPen(QColor(20, 20, 20));
        painter.drawText(text.adjusted(3, 0, -3, 0), Qt::AlignCenter | Qt::TextSingleLine,
                         textForValue(fieldValue()).value_or(QString()));
        if (hasWebsiteButton())
            AccessoryGlyphs::paint(painter, QRectF(b.right() - 21, text.y(), 22, 22), QStringLiteral("acc-web"),
                                   QColor(60, 60, 60));
    }
    painter.restore();
}

QWidget* BarcodeFieldLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    // The editor is the resident text field itself, so starting an edit creates no separate
    // control.
    showResidentViews(host, pageToHost, true);
    return m_textField;
}

void BarcodeFieldLayoutItem::showResidentViews(QWidget* host, const QTransform& pageToHost, bool shown)
{
    if (!shown || isPrinting() || !host) {
        // The widgets are hidden, not deleted, so showing them again on the same host reuses them.
        hideWidgets({m_barcodeView, m_errorTextField, m_textField, m_websiteButton});
        return;
    }
    // Widgets belong to the host they were made in, so a different host means making a new set.
    if (m_residentHost != host)
        discardEditingViews();
    m_residentHost = host;
    // The picture label stands for the whole set: if it exists, the others were made with it.
    // Whether there is a web button is also settled here and holds until the set is discarded.
    if (!m_barcodeView) {
        auto* picture = new QLabel(host);
        picture->setObjectName(QStringLiteral("barcodeView"));
        picture->setAlignment(Qt::AlignCenter);
        picture->setAccessibleName(field() ? field()->name() : QString());
        m_barcodeView = picture;

        auto* error = new QLabel(host);
        error->setObjectName(QStringLiteral("errorTextField"));
        error->setAlignment(Qt::AlignCenter);
        error->setWordWrap(true);
        error->setFrameShape(QFrame::Box);
        QPalette palette = error->palette();
        palette.setColor(QPalette::WindowText, barcodeErrorRed());
        error->setPalette(palette);
        m_errorTextField = error;

        auto* edit = newResidentTextField(host, QStringLiteral("layoutFieldControl"), this);
        edit->setAlignment(Qt::AlignHCenter);
        QObject::connect(edit, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(); });
        m_textField = edit;
        setPrimaryControl(edit);

        if (hasWebsiteButton()) {
            auto* button = LayoutAccessoryButton::makeWithGlyph(host, QStringLiteral("acc-web"), QSize(18, 18),
                                                                qv::localized("Open the web site"));
            QObject::connect(button, &QAbstractButton::clicked, this, [this] { accessoryClicked(); });
            m_websiteButton = button;
        }
    }
    // Placing has to come before refresh(), which draws the code to fit the picture label's
    // current rectangle.
    placeEditingViews(pageToHost);
    // Also needed before refresh(): showCode() keeps the error label hidden while the picture
    // label is hidden. The error label is not shown here because showCode() decides that.
    m_barcodeView->show();
    m_textField->show();
    if (m_websiteButton)
        m_websiteButton->show();
    refresh();
}

void BarcodeFieldLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    m_residentTransform = pageToHost;
    const QRectF b = bounds();
    QRectF area = barcodeArea(b, false);
    const QRectF text(area.x(), area.y() + area.height() - 2, area.width() - 4 - (m_websiteButton ? 12 : 0),
                      kBarcodeValueHeight);
    area.setHeight(area.height() - 4);
    if (m_barcodeView)
        m_barcodeView->setGeometry(pageToHost.mapRect(area).toAlignedRect());
    if (m_errorTextField)
        m_errorTextField->setGeometry(pageToHost.mapRect(area.adjusted(0, 0, 0, -8)).toAlignedRect());
    if (m_textField) {
        m_textField->setGeometry(pageToHost.mapRect(text).toAlignedRect());
        QFont font = QGuiApplication::font();
        // Takes the horizontal scale as the zoom, or 1 if it is not positive. At 1.5 the text is
        // 13 × 1.5 = 19.5, rounded to 20 pixels; the lower limit of 1 keeps the size valid at tiny
        // zooms.
        const double zoom = pageToHost.m11() > 0 ? pageToHost.m11() : 1;
        font.setPixelSize(std::max(1, qRound(13 * zoom)));
        m_textField->setFont(font);
    }
    if (m_websiteButton)
        m_websiteButton->setGeometry(pageToHost.mapRect(QRectF(b.right() - 21, text.y(), 22, 22)).toAlignedRect());
}

void BarcodeFieldLayoutItem::setIsEditable(bool editable)
{
    FieldLayoutItem::setIsEditable(editable);
    const auto field = this->field();
    // Computed values cannot be typed over, but their text field stays enabled in an editable
    // record, so the text can still be selected and copied.
    const bool computed = field && (field->fieldType() == u"calc" || field->fieldType() == u"script");
    if (m_textField) {
        m_textField->setReadOnly(!editable || computed);
        m_textField->setEnabled(editable);
    }
    if (m_barcodeView)
        m_barcodeView->setEnabled(editable || isPrinting());
    if (m_errorTextField)
        m_errorTextField->setEnabled(editable);
}

void BarcodeFieldLayoutItem::finalizeEditingView(QWidget* editor)
{
    Q_UNUSED(editor);
    // Without the focus there is nothing left to finish, since QLineEdit signals editingFinished
    // when it loses the focus.
    if (m_textField && m_textField->hasFocus())
        controlTextDidEndEditing();
}

bool BarcodeFieldLayoutItem::doCommandBySelector(QVTextField* field, const QString& command)
{
    Q_UNUSED(field);
    return LayoutItemView::doCommandBySelector(command);
}

bool BarcodeFieldLayoutItem::accessoryClicked()
{
    const auto field = this->field();
    const QVariant value = fieldValue();
    // Numbers and empty values end here silently; a text that yields no web address gets the alert
    // below.
    if (!field || value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return false;
    const QUrl url = webAddressForText(*field, value.toString(), formEntry());
    if (!url.isValid()) {
        AlertRequest alert;
        alert.style = AlertRequest::Warning;
        alert.messageText = qv::localized("“%1” is not a web address that can be opened.").arg(value.toString());
        alert.informativeText = qv::localized("Only web addresses (http and https) are opened from this field.");
        alert.sheetParent = documentWindow();
        AlertPresenter::shared()->present(alert, {});
        return false;
    }
    if (const auto& opener = barcodeItemOpener())
        opener(url);
    else
        qv::Workspace::shared()->openURL(url);
    return true;
}

void BarcodeFieldLayoutItem::controlTextDidEndEditing()
{
    const auto field = this->field();
    const auto record = formEntry();
    // m_writing blocks a second entry: a message shown during the store can take the focus from
    // the field and signal the end of editing again.
    if (!field || !record || !m_textField || m_writing || !isEditable() || m_textField->isReadOnly())
        return;
    const QString typed = m_textField->valueText();
    const QVariant stored = fieldValue();
    // Unchanged text is not written back, which also protects precision: a stored
    // 0.30000000000000004 is shown as 0.3, and merely leaving the field must not store the shorter
    // number.
    if (typed == textForValue(stored).value_or(QString()))
        return;
    m_writing = true;
    const FieldValueCodec::ReadResult read = FieldValueCodec::valueFromTypedText(*field, typed);
    if (read.unreadable) {
        // Puts the stored value back before reporting, so the refused text does not stay in the
        // field.
        m_textField->setText(textForValue(stored).value_or(QString()));
        reportUnreadableEntry(typed, field->name());
        m_writing = false;
        return;
    }
    QVError error;
    // Through the codec: the fields computed from this one are recomputed before the save.
    if (!FieldValueCodec::writeValue(*record, field, read.value, &error))
        reportSaveFailure(qv::localized("The value of “%1” could not be saved.").arg(field->name()), error);
    postFieldValueStored();
    m_writing = false;
    // The item may be deleted before the queued block runs; the QPointer is then null and the
    // block does nothing.
    const QPointer<BarcodeFieldLayoutItem> weak(this);
    qv::DispatchQueue::main().async([weak] {
        if (weak)
            weak->handleLayoutUpdate();
    });
}

void BarcodeFieldLayoutItem::discardEditingViews()
{
    // This object is the field's delegate, so the link is cut before the views go. The text field
    // itself is left to the base call.
    if (m_textField)
        m_textField->setDelegate(nullptr);
    delete m_barcodeView.data();
    delete m_errorTextField.data();
    delete m_websiteButton.data();
    m_residentHost = nullptr;
    FieldLayoutItem::discardEditingViews();
}
