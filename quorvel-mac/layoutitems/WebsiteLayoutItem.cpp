/*
 * Adds a web button to the text field item and opens the field's address. The value goes through
 * mergedValue, which fills in the record's values, then webURL, which makes an address or refuses
 * it, and openAddress hands the result to the workspace. The button exists twice: painted while no
 * live one is visible, and as a real widget created, placed and deleted along with the editing
 * views.
 */
#include "layoutitems/WebsiteLayoutItem.h"

#include "layoutitems/LayoutAccessoryButton.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "utilities/FieldValueCodec.h"

#include "foundation/Localization.h"
#include "foundation/Workspace.h"

#include <QtWidgets/QToolButton>

WebsiteLayoutItem::WebsiteLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : TextFieldLayoutItem(std::move(layoutItem), true, QStringLiteral("WebsiteLayoutItem"))
{
    setDefaultWidth(250);
    setDefaultHeight(30);
    setMinimumWidth(50);
    setMinimumHeight(10);
}

// Deletes the web button here; the base destructor then discards only the views that it owns
// itself.
WebsiteLayoutItem::~WebsiteLayoutItem()
{
    WebsiteLayoutItem::discardEditingViews();
}

QUrl WebsiteLayoutItem::webURL(const QString& mergedText)
{
    QString text = mergedText.trimmed();
    if (text.isEmpty())
        return {};
    // A path on this machine is never an address to open, whatever it is dressed as.
    if (text.startsWith(u'/') || text.startsWith(u'~') || text.startsWith(u'.') || text.startsWith(u'\\'))
        return {};
    if (!text.contains(u':') && !text.startsWith(QStringLiteral("http")))
        text = QStringLiteral("http://") + text;
    // Decoded first, so an address already encoded is not encoded twice; then everything a
    // query may not hold is encoded, "#" kept.
    const QString decoded = QUrl::fromPercentEncoding(text.toUtf8());
    // A path typed as "x%20y z" is decoded to "x y z" and comes out as "x%20y%20z". Encoding
    // without decoding first would turn the "%" of "%20" into "%25".
    const QByteArray encoded = QUrl::toPercentEncoding(decoded, QByteArrayLiteral("!$&'()*+,/:;=?@#"));
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::TolerantMode);
    // Catches "file:" addresses in any letter case, which the test of the first character above
    // lets through.
    if (!url.isValid() || url.isLocalFile() || url.scheme().compare(u"file", Qt::CaseInsensitive) == 0)
        return {};
    return url;
}

bool WebsiteLayoutItem::showsWebButton(bool printing) const
{
    const auto layout = this->layout();
    return !printing && layout && layout->showAccessoryControls();
}

// The web button replaces any accessory of the base class. For bounds of 250 by 30 the control
// becomes 220 by 22 at (4, 4), which leaves 26 units free at its right.
TextFieldLayoutItem::Look WebsiteLayoutItem::look(bool printing) const
{
    Look l = TextFieldLayoutItem::look(printing);
    if (l.control == Control::TextField) {
        l.accessory = Accessory::None;
        const QRectF b = bounds();
        l.controlRect = QRectF(b.x() + 4, b.y() + 4, b.width() - kButtonRoom, b.height() - 8);
        l.textRect = l.controlRect.adjusted(3, 0, -3, 0);
    }
    return l;
}

// The base returns early while an editing control is visible, so the button has its own test and
// is painted whenever the live button is not on show.
void WebsiteLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    TextFieldLayoutItem::paint(painter, context);
    if (showsWebButton(context.printing) && !(m_websiteButton && m_websiteButton->isVisible()))
        LayoutAccessoryButton::paint(painter, LayoutAccessoryButton::rectInBounds(bounds()),
                                     QStringLiteral("acc-web"), QStringLiteral("\U0001F310"), true);
}

// The button is made only when the base gave a control, and only once. Placing runs again at the
// end because the button did not yet exist when the base built its view.
QWidget* WebsiteLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    QWidget* control = TextFieldLayoutItem::newEditingView(host, pageToHost);
    if (control && showsWebButton(false) && !m_websiteButton) {
        m_websiteButton = LayoutAccessoryButton::make(host, QStringLiteral("websiteButton"), QStringLiteral("acc-web"),
                                                      QStringLiteral("\U0001F310"), qv::localized("Open the web site"));
        connect(m_websiteButton, &QToolButton::clicked, this, [this] { openAddress(); });
        m_websiteButton->show();
        placeEditingViews(pageToHost);
    }
    return control;
}

void WebsiteLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    TextFieldLayoutItem::placeEditingViews(pageToHost);
    if (m_websiteButton)
        m_websiteButton->setGeometry(
            pageToHost.mapRect(LayoutAccessoryButton::rectInBounds(bounds())).toAlignedRect());
}

// The base call must come first, so that the button ends up enabled whatever the base did to the
// controls.
void WebsiteLayoutItem::setIsEditable(bool editable)
{
    TextFieldLayoutItem::setIsEditable(editable);
    // Opening the site needs no edit.
    if (m_websiteButton)
        m_websiteButton->setEnabled(true);
}

QAbstractButton* WebsiteLayoutItem::websiteButton() const
{
    return m_websiteButton;
}

// A value that is not text gives an empty string, which webURL refuses. Without a form or a record
// there is nothing to merge from, and the text is returned as stored.
QString WebsiteLayoutItem::mergedValue() const
{
    const QVariant value = fieldValue();
    if (!FieldValueCodec::isText(value))
        return {};
    const auto field = this->field();
    const auto form = field ? field->form() : nullptr;
    const auto record = formEntry();
    if (!form || !record)
        return value.toString();
    return form->mergeString(value.toString(), form->fields(), record);
}

bool WebsiteLayoutItem::openAddress()
{
    const QUrl url = webURL(mergedValue());
    if (!url.isValid())
        return false;
    return qv::Workspace::shared()->openURL(url);
}

// The QPointer turns null after the delete, so a second call, such as the destructor's, does
// nothing, and newEditingView can make a fresh button later.
void WebsiteLayoutItem::discardEditingViews()
{
    delete m_websiteButton.data();
    TextFieldLayoutItem::discardEditingViews();
}
