#pragma once

#include "layoutitems/FieldLayoutItem.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <functional>
#include <optional>

struct BarcodeSymbology;

// A field's value drawn as a barcode or QR code, in the kind and with the options stored on
// the field, with the value as editable text under it. A value the kind cannot encode shows
// the generator's reason in red instead. A web site field's text may hold "[field]"
// placeholders, filled from the record for the code and for the web button; the text shown
// keeps them.
//
// Split: this file (views, drawing, editing), +Content.cpp (what is encoded and opened, with
// no widgets).
class BarcodeFieldLayoutItem : public FieldLayoutItem, public QVTextFieldDelegate
{
    Q_OBJECT
public:
    static constexpr const char* kQRCodeSymbology = "QVQRCodeSymbology";

    explicit BarcodeFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~BarcodeFieldLayoutItem() override;

    QString className() const override { return QStringLiteral("BarcodeFieldLayoutItem"); }
    bool takesKeyboard() const override { return true; }
    bool takesTypedText() const override { return true; }

    // --- Content (+Content.cpp) ---
    // The text of a value: a number as its plain digits, a text unchanged; none otherwise.
    static std::optional<QString> textForValue(const QVariant& value);
    // Percent escapes removed, then added again for everything but what a URL query allows
    // and "#".
    static QString reescapedForURL(const QString& text);
    // What a code of `field` encodes for `text` in `record`: a web site's text with its
    // placeholders filled and re-escaped; any other text as it is.
    static QString contentForText(const QVField& field, const QString& text,
                                  const std::shared_ptr<QVFormEntry>& record);
    // The address the web button opens for a stored text: "http://" added when it has no
    // ":" and does not start with "http", placeholders filled, re-escaped. Only a web
    // address is answered; a file, a local path or any other scheme gives an invalid URL.
    static QUrl webAddressForText(const QVField& field, const QString& text,
                                  const std::shared_ptr<QVFormEntry>& record);
    // The barcode's area inside the item: (4, 4, w − 8, h − 32) on screen, (4, 4, w − 8, h) on
    // paper.
    static QRectF barcodeArea(const QRectF& bounds, bool printing);

    // --- The code ---
    struct Code
    {
        // The text shown under the code (unmerged); empty when there is no code.
        QString text;
        // What was encoded.
        QString content;
        QImage image;
        // The generator's reason when the content was refused.
        QString error;
        bool hasCode() const { return !image.isNull(); }
    };
    // Builds the code of the record's value in the field's kind and options. A one-dimensional
    // kind stores a caption overlap of 0 on a field that has none.
    // With `shownWithin`, the code is only as large as needed to be shown scaled into it.
    Code makeCode(const QSize& shownWithin = QSize());
    const Code& code() const { return m_code; }
    // Builds the code again and shows it (the window asked for a new display).
    void handleLayoutUpdate();
    int rebuildCount() const { return m_rebuildCount; }

    void setDatabaseDocument(QVDatabaseDocument* document) override;
    void setIsEditable(bool editable) override;
    void refresh() override;
    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void showResidentViews(QWidget* host, const QTransform& pageToHost, bool shown) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void finalizeEditingView(QWidget* editor) override;
    bool doCommandBySelector(QVTextField* field, const QString& command) override;

    QLabel* barcodeView() const { return m_barcodeView; }
    QLabel* errorTextField() const { return m_errorTextField; }
    QAbstractButton* websiteButton() const { return m_websiteButton; }
    bool hasWebsiteButton() const;

    // The web button: opens the merged address of the stored text, never a local file.
    // False when there was nothing it may open.
    bool accessoryClicked();
    using URLOpener = std::function<void(const QUrl&)>;
    // Replaces how addresses are opened (null restores the desktop's handler).
    static void setURLOpener(URLOpener opener);

    // The typed text is stored through the field's codec, which recomputes what depends on it
    // and saves; the change is announced and the code is drawn again on the next turn.
    void controlTextDidEndEditing();

protected:
    void discardEditingViews() override;

private:
    void showCode();
    QPointer<QLabel> m_barcodeView;
    QPointer<QLabel> m_errorTextField;
    QPointer<QAbstractButton> m_websiteButton;
    QPointer<QWidget> m_residentHost;
    QTransform m_residentTransform;
    Code m_code;
    int m_rebuildCount = 0;
    bool m_writing = false;
};
