// The form's icon: the picker of built-in pictures, a picture file, or an emoji.
#include "formdesigner/inspector/FormPropertiesTabViewController.h"

#include "base/FileChooser.h"
#include "base/QVSelection.h"
#include "formdesigner/inspector/FormIcons.h"
#include "model/QVForm.h"
#include "utilities/AppKitUtilities.h"
#include "widgets/FormIconItem.h"
#include "widgets/QVPopover.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using qv::localized;

namespace {

// Gives an empty array when the image is null or cannot be encoded, which setIconData() takes as
// "leave the icon alone".
QByteArray pngData(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return data;
}

// Picks the icon whose item was clicked.
class IconClickFilter : public QObject
{
public:
    IconClickFilter(QObject* parent, std::function<void(int)> pick) : QObject(parent), m_pick(std::move(pick)) {}

protected:
    // One filter serves all the items and tells them apart by the "iconIndex" property set when
    // each was made. A handled event stops here and does not reach the item.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease || (event->type() == QEvent::KeyPress &&
                                                            (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space ||
                                                             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return))) {
            m_pick(watched->property("iconIndex").toInt());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The callback holds a bare pointer to the controller. The filter belongs to the popover,
    // which the controller's destructor deletes, so the callback cannot outlive its target.
    std::function<void(int)> m_pick;
};

} // namespace

// Built-in picture, file and emoji all end here. The PNG goes onto the form twice, as its icon and
// as the attachment "icon", and the button is refreshed. Nothing is saved: each caller does that
// afterwards. Empty data changes nothing.
void FormPropertiesTabViewController::setIconData(const QByteArray& png, bool closePopover)
{
    const auto form = selectedForm();
    if (!form || png.isEmpty())
        return;
    form->setIcon(png);
    form->setAttachment(QStringLiteral("icon"), QStringLiteral("image/png"), png);
    if (m_iconButton) {
        const QImage image = QImage::fromData(png, "PNG");
        m_iconButton->setIcon(QIcon(QPixmap::fromImage(image)));
    }
    if (closePopover && m_iconsPopover)
        m_iconsPopover->hide();
}

// The index counts from 0 but names start at -1: index 0 is picture "-1", index 2 is picture "1"
// and index 201 is picture "200".
void FormPropertiesTabViewController::selectIconAtIndex(int index)
{
    if (index < 0 || index >= FormIcons::kCount || !selectedForm())
        return;
    setIconData(pngData(FormIcons::imageNamed(FormIcons::kFirst + index)), true);
    saveFormNoNotification();
}

// The popover is built on the first call and reused afterwards; only its position is worked out
// anew each time, since the window may have moved.
void FormPropertiesTabViewController::showIconPopover()
{
    if (!m_iconsPopover) {
        // Its parent is the button's window, not this controller, so the controller's destructor
        // has to delete it itself.
        auto* popover = new QFrame(m_iconButton ? m_iconButton->window() : nullptr, Qt::Popup);
        popover->setObjectName(QStringLiteral("iconsPopover"));
        popover->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(popover);
        layout->setContentsMargins(8, 8, 8, 8);
        auto* title = new QLabel(localized("Select Icon"));
        title->setObjectName(QStringLiteral("selectIconTextField"));
        layout->addWidget(title);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("iconsScrollView"));
        scroll->setWidgetResizable(true);
        auto* grid = new QWidget;
        auto* gridLayout = new QGridLayout(grid);
        gridLayout->setSpacing(4);
        gridLayout->setContentsMargins(4, 4, 4, 4);
        auto* filter = new IconClickFilter(popover, [this](int index) { selectIconAtIndex(index); });
        const QList<QImage> images = FormIcons::allImages();
        constexpr int kColumns = 8;
        for (int i = 0; i < images.size(); ++i) {
            auto* item = new FormIconItem;
            item->setObjectName(QStringLiteral("FormIconID"));
            item->setRepresentedObject(images[i].scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            item->setFixedSize(44, 44);
            // The position in allImages(), not the picture's name; selectIconAtIndex() does the
            // conversion.
            item->setProperty("iconIndex", i);
            item->setFocusPolicy(Qt::StrongFocus);
            item->setAccessibleName(localized("Icon %1").arg(FormIcons::kFirst + i));
            item->installEventFilter(filter);
            // Filled row by row: item 10 lands in row 1, column 2.
            gridLayout->addWidget(item, i / kColumns, i % kColumns);
            m_iconItems.append(item);
        }
        scroll->setWidget(grid);
        layout->addWidget(scroll);
        // The width is eight 44-pixel items, nine 4-pixel gaps (seven between items, two at the
        // edges), 16 for the outer margins and 28 to spare: 352 + 36 + 16 + 28 = 432. The height
        // is fixed, so the remaining rows are reached by scrolling.
        popover->resize(44 * kColumns + 4 * (kColumns + 1) + 16 + 28, 320);
        m_iconsPopover = popover;
    }
    if (m_iconButton) {
        // Below the button, as a popover on its lower edge, kept whole on the button's screen
        // (the inspector sits at the window's right edge, often the screen's).
        const QRect anchor(m_iconButton->mapToGlobal(QPoint(0, 0)), m_iconButton->size());
        const QScreen* screen = m_iconButton->screen();
        m_iconsPopover->move(QVPopover::placement(anchor, m_iconsPopover->size(), Qt::BottomEdge,
                                                  m_iconButton->layoutDirection(),
                                                  screen ? screen->availableGeometry() : QRect()));
    }
    m_iconsPopover->show();
}

void FormPropertiesTabViewController::chooseIconAction()
{
    FileChooserRequest request;
    request.message = localized("Locate Photo:");
    request.prompt = localized("Select Photo");
    request.allowedTypes = QStringLiteral("png/PNG/tiff/tif/TIFF/TIF/jpg/jpeg/JPG/JPEG").split(u'/');
    request.allowsMultipleSelection = false;
    if (isViewLoaded())
        request.parent = view()->window();
    // If the panel answers after this controller has been deleted, the guarded pointer is null and
    // the answer is dropped.
    QPointer<FormPropertiesTabViewController> self(this);
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        if (!self || urls.isEmpty() || !urls.first().isLocalFile())
            return;
        self->setIconFromFile(urls.first().toLocalFile());
    });
}

// Returns true only when the form was saved. False can mean an unreadable picture, which leaves
// the form untouched, or a failed save, after which the form in memory already carries the new
// icon.
bool FormPropertiesTabViewController::setIconFromFile(const QString& path)
{
    const auto form = selectedForm();
    if (!form)
        return false;
    // The canonical path is empty for a file that does not exist. The path as given is then tried,
    // and the failed read leads to the message below.
    QImageReader reader(QFileInfo(path).canonicalFilePath().isEmpty() ? path : QFileInfo(path).canonicalFilePath());
    // Off by default in QImageReader. With it, a photo that stores its rotation as metadata comes
    // out upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // Fitted into 64 × 64 with its proportions.
    const QImage fitted = image.isNull() ? QImage() : image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QByteArray png = fitted.isNull() ? QByteArray() : pngData(fitted);
    if (png.isEmpty()) {
        // The icon stays as it was.
        presentFailure(localized("The picture could not be read."),
                       localized("“%1” is not a picture this program can open.").arg(QFileInfo(path).fileName()));
        return false;
    }
    setIconData(png, true);
    QVError error;
    if (!form->save(&error)) {
        presentFailure(localized("The form could not be saved."), error.description());
        return false;
    }
    return true;
}

// Keeps only the first character of the text, draws it as a picture, saves the form and puts the
// character back in the field. The field is emptied first, so input that yields no icon, such as a
// space, does not stay there.
void FormPropertiesTabViewController::emojiTextChanged(const QString& text)
{
    const auto form = selectedForm();
    if (!form)
        return;
    // One character as the reader sees it: a flag or a family is several code points.
    QString first;
    if (!text.isEmpty()) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        // The boundary is counted in UTF-16 units: a flag made of two regional letters ends at 4,
        // not 1. With no further boundary the result is -1, and the whole text is taken.
        const qsizetype end = finder.toNextBoundary();
        first = text.left(end > 0 ? end : text.size());
    }
    if (m_emojiField) {
        const QSignalBlocker block(m_emojiField);
        m_emojiField->clear();
    }
    if (first.trimmed().isEmpty())
        return;
    const QByteArray png = AppKitUtilities::imageDataFromString(first, QSizeF(32, 32));
    if (png.isEmpty())
        return;
    // The popover is left as it is, and the save below is the form's own, without the selected
    // search.
    setIconData(png, false);
    QVError error;
    if (!form->save(&error))
        presentFailure(localized("The form could not be saved."), error.description());
    if (m_emojiField) {
        const QSignalBlocker block(m_emojiField);
        m_emojiField->setText(first);
    }
}

void FormPropertiesTabViewController::showEmojiPallet()
{
    // The desktop has no character palette of its own: the field takes an input method's
    // emoji or a paste.
    if (m_emojiField) {
        m_emojiField->setFocus();
        // Selecting the old emoji lets the next one replace it. Typed after it, the new one would
        // be ignored, as only the first character counts.
        m_emojiField->selectAll();
    }
}
