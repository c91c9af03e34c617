/*
 * Shows the details of one item of the document browser and lets the user change its name and
 * icon. setFileURL is the way in: it stores the item, ends or continues a rename and fills the
 * labels, and the actions then work on that stored URL. Renaming takes two calls of
 * changeFileName, the first opening the field and the second checking and applying the name. A
 * picture from the file panel or from a drop goes through readImageFile and squareIcon to
 * writeCustomIcon. Results are announced by the iconChanged signal and the rename notification.
 */
#include "browser/DocumentInfoViewController.h"

#include "base/AlertPresenter.h"
#include "base/FileChooser.h"
#include "base/QVAppNotifications.h"
#include "base/QVDocumentController.h"
#include "browser/DatabasesListLogic.h"
#include "browser/DatabasesListModel.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "utilities/DateUtilities.h"
#include "utilities/ImageScaling.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"
#include "widgets/QVDoubleClickImageView.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// A value too long for the pane, shown shortened in its middle with an ellipsis; the whole text
// stays the label's text, is in its tooltip and is copied from its context menu.
class DocumentInfoElidedLabel : public QLabel
{
public:
    DocumentInfoElidedLabel()
    {
        // With this policy the label's actions form its context menu. The action copies text(),
        // the whole value, and not the shortened form on screen.
        setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* copy = new QAction(qv::localized("Copy"), this);
        connect(copy, &QAction::triggered, this,
                [this] { QGuiApplication::clipboard()->setText(text()); });
        addAction(copy);
    }
    // A plain label asks for the width of its whole text, which would keep the pane from getting
    // narrower than a long identifier. Three characters are enough here, as the painting shortens
    // the rest.
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("W…W")),
                QLabel::minimumSizeHint().height()};
    }
    // The text shown as it fits the label now.
    QString shownText() const
    {
        return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
    }

protected:
    // The shortened text is worked out at each paint, so it follows the label's width without any
    // handling of resizes.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                              shownText(), foregroundRole());
    }
};

// Large enough for any sensible picture, small enough that a crafted header cannot make the
// decoder ask for gigabytes.
constexpr int kImageAllocationLimitMB = 256;

// The custom icon is a file inside the item's own folder, so it goes along when the folder is
// renamed.
QString iconPath(const QUrl& url)
{
    return QDir(url.toLocalFile()).filePath(DocumentInfoViewController::customIconFileName);
}

// The image fitted, proportions kept and centred, into a side × side square.
QImage squareIcon(const QImage& image, int side)
{
    const QImage fitted =
        ImageScaling::imageByScalingProportionallyToSize(image, QSizeF(side, side), true);
    // A picture that cannot be scaled gives a null image, which writeCustomIcon refuses before it
    // opens the file.
    if (fitted.isNull())
        return {};
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the margins beside the picture are never painted
    // over. For side 128, an 800 × 400 picture becomes 128 × 64 and is drawn at (0, 32), leaving
    // 32 clear rows above and below.
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted);
    return square;
}

} // namespace

DocumentInfoViewController::DocumentInfoViewController(QObject* parent)
    : QVBaseViewController(parent)
{}

// Gives a null image when the file is missing, is no readable picture or needs more memory than
// the limit; callers test for that. The automatic transform applies the orientation stored in a
// photo, so it is not shown lying on its side.
QImage DocumentInfoViewController::readImageFile(const QString& path)
{
    QImageReader reader(path);
    reader.setAllocationLimit(kImageAllocationLimitMB);
    reader.setAutoTransform(true);
    return reader.read();
}

QImage DocumentInfoViewController::customIconForURL(const QUrl& url)
{
    const QString path = iconPath(url);
    // An empty URL must be refused here: its icon path would be relative and could find a file in
    // the working directory.
    if (url.isEmpty() || !QFileInfo(path).isFile())
        return {};
    return readImageFile(path);
}

// Only builds the widgets; viewDidLoad connects them and sets the first state. They are created
// without a parent and get one when their layout is installed or they join the stack.
QWidget* DocumentInfoViewController::loadView()
{
    auto* view = new QWidget;
    m_infoTabView = new QStackedWidget;
    m_infoTabView->setObjectName(QStringLiteral("infoTabView"));

    // Tab 0: the information.
    auto* info = new QWidget;
    m_fileIconImageView = new QVDoubleClickImageView;
    m_fileIconImageView->setObjectName(QStringLiteral("fileIconImageView"));
    m_fileIconImageView->setFixedSize(kIconSide, kIconSide);
    m_fileIconImageView->setToolTip(
        qv::localized("Double-click or drop an image to change the icon"));
    m_filenameTextField = new QLineEdit;
    m_filenameTextField->setObjectName(QStringLiteral("filenameTextField"));
    m_filenameTextField->setAlignment(Qt::AlignCenter);
    QFont nameFont = m_filenameTextField->font();
    nameFont.setBold(true);
    m_filenameTextField->setFont(nameFont);
    m_editFilenameButton = new QToolButton;
    m_editFilenameButton->setObjectName(QStringLiteral("editFilenameButton"));
    // The checked state mirrors the renaming mode. beginRenaming and endRenaming set it, so it
    // stays right when renaming ends through the return key or another selection.
    m_editFilenameButton->setCheckable(true);
    m_editFilenameButton->setText(qv::localized("Rename"));
    m_editFilenameButton->setToolTip(qv::localized("Rename"));
    m_clearIconButton = new QPushButton(qv::localized("Clear Icon"));
    m_clearIconButton->setObjectName(QStringLiteral("clearIconButton"));
    // Inside a dialog, push buttons are automatic defaults, and the return key that ends a rename
    // could press this one and remove the icon.
    m_clearIconButton->setAutoDefault(false);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_filenameTextField, 1);
    nameRow->addWidget(m_editFilenameButton);
    auto* iconRow = new QHBoxLayout;
    iconRow->addStretch(1);
    iconRow->addWidget(m_fileIconImageView);
    iconRow->addStretch(1);
    auto* clearRow = new QHBoxLayout;
    clearRow->addStretch(1);
    clearRow->addWidget(m_clearIconButton);
    clearRow->addStretch(1);

    const auto value = [](const QString& name) {
        auto* label = new QLabel;
        label->setObjectName(name);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    m_fileSizeTextField = value(QStringLiteral("fileSizeTextField"));
    m_dateCreatedTextField = value(QStringLiteral("dateCreatedTextField"));
    m_dateModifiedTextField = value(QStringLiteral("dateModifiedTextField"));
    m_dateLastOpenedTextField = value(QStringLiteral("dateLastOpenedTextField"));
    m_encryptionStatusTextField = value(QStringLiteral("encryptionStatusTextField"));
    m_documentIDTextField = new DocumentInfoElidedLabel;
    m_documentIDTextField->setObjectName(QStringLiteral("documentIDTextField"));
    // Each caption above its value, so a narrow pane shows whole dates and identifiers.
    auto* form = new QVBoxLayout;
    form->setSpacing(2);
    const auto addRow = [form](const QString& caption, QLabel* field) {
        auto* label = new QLabel(caption);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        label->setFont(small);
        label->setForegroundRole(QPalette::PlaceholderText);
        form->addWidget(label);
        form->addWidget(field);
        form->addSpacing(6);
    };
    addRow(qv::localized("Size"), m_fileSizeTextField);
    addRow(qv::localized("Created"), m_dateCreatedTextField);
    addRow(qv::localized("Modified"), m_dateModifiedTextField);
    addRow(qv::localized("Last opened"), m_dateLastOpenedTextField);
    addRow(qv::localized("Encryption"), m_encryptionStatusTextField);
    addRow(qv::localized("Identifier"), m_documentIDTextField);

    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->addLayout(iconRow);
    infoLayout->addLayout(clearRow);
    infoLayout->addLayout(nameRow);
    infoLayout->addSpacing(8);
    infoLayout->addLayout(form);
    infoLayout->addStretch(1);

    // Tab 1: nothing selected.
    auto* empty = new QLabel(qv::localized("No Selection"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setForegroundRole(QPalette::PlaceholderText);

    // The order matters: setFileURL selects the pages by number, 0 for the information and 1 for
    // no selection.
    m_infoTabView->addWidget(info);
    m_infoTabView->addWidget(empty);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_infoTabView);
    return view;
}

void DocumentInfoViewController::viewDidLoad()
{
    connect(m_fileIconImageView, &QVDoubleClickImageView::doubleClicked, this,
            &DocumentInfoViewController::chooseIconAction);
    m_fileIconImageView->setAcceptsFileDrops(true);
    connect(m_fileIconImageView, &QVDoubleClickImageView::fileDropped, this,
            &DocumentInfoViewController::dropIconAction);
    // Connected to clicked, which only the user causes. beginRenaming and endRenaming call
    // setChecked, which emits toggled, so that signal would call changeFileName again from within
    // itself.
    connect(m_editFilenameButton, &QToolButton::clicked, this,
            &DocumentInfoViewController::changeFileName);
    connect(m_filenameTextField, &QLineEdit::returnPressed, this, [this] {
        // Return in the read-only title must do nothing; without this test it would start a
        // rename.
        if (isRenaming())
            changeFileName();
    });
    connect(m_clearIconButton, &QPushButton::clicked, this, &DocumentInfoViewController::clearIcon);
    // Starts with nothing selected and the name field as a read-only title, the state that the
    // other methods expect.
    setFileURL({});
}

// The field's read-only flag is the only record of the renaming mode, so nothing else may change
// it. Before the view is built there is no field and the answer is false.
bool DocumentInfoViewController::isRenaming() const
{
    return m_filenameTextField && !m_filenameTextField->isReadOnly();
}

bool DocumentInfoViewController::isPackage() const
{
    return DatabasesListLogic::isPackage(m_fileURL.toLocalFile());
}

// Leaves the field's text alone: changeFileName reads the typed name after this call. Callers that
// give the rename up must put the old name back with showCurrentName.
void DocumentInfoViewController::endRenaming()
{
    m_filenameTextField->setReadOnly(true);
    m_filenameTextField->setFocusPolicy(Qt::NoFocus);
    m_filenameTextField->setFrame(false);
    // Reads as a title, not as a field, until renaming starts; only the background role is
    // set, so the text keeps the window's palette (light or dark).
    QPalette titlePalette;
    titlePalette.setColor(QPalette::Base, Qt::transparent);
    m_filenameTextField->setPalette(titlePalette);
    m_clearIconButton->hide();
    m_editFilenameButton->setChecked(false);
}

void DocumentInfoViewController::showCurrentName()
{
    m_filenameTextField->setText(DatabasesListLogic::displayName(m_fileURL));
    // Setting the text leaves the cursor at its end, which would scroll a long name; at 0 its
    // beginning shows.
    m_filenameTextField->setCursorPosition(0);
}

void DocumentInfoViewController::showIcon()
{
    const QString path = m_fileURL.toLocalFile();
    const QIcon icon = DatabasesListModel::iconForItem(path);
    const qreal ratio = m_fileIconImageView->devicePixelRatioF();
    const QPixmap pixmap = icon.pixmap(QSize(kIconSide, kIconSide), ratio);
    if (!pixmap.isNull())
        m_fileIconImageView->setPixmap(pixmap);
}

// Does not take the keyboard focus, so setFileURL can use it to continue a rename; changeFileName
// adds focus and selection when the user starts one.
void DocumentInfoViewController::beginRenaming()
{
    m_editFilenameButton->setChecked(true);
    m_filenameTextField->setReadOnly(false);
    m_filenameTextField->setFocusPolicy(Qt::StrongFocus);
    m_filenameTextField->setFrame(true);
    m_filenameTextField->setPalette(QPalette());
    m_clearIconButton->show();
}

void DocumentInfoViewController::setFileURL(const QUrl& url)
{
    // Builds the view if needed, since the fields below are null until then.
    view();
    // The list hands the same item again whenever it lists its folder anew (a new icon,
    // another file changing): that must not throw away a name being typed.
    const bool continueRenaming =
        isRenaming() && !url.isEmpty() &&
        QDir::cleanPath(url.toLocalFile()) == QDir::cleanPath(m_fileURL.toLocalFile());
    // The typed name and the comparison above must be taken before the URL is replaced and
    // showCurrentName overwrites the field. Paths are cleaned first, so a trailing slash does not
    // make the same item look like another.
    const QString typed = m_filenameTextField->text();
    m_fileURL = url;
    endRenaming();
    if (url.isEmpty()) {
        m_infoTabView->setCurrentIndex(1);
        return;
    }
    m_infoTabView->setCurrentIndex(0);
    showCurrentName();
    m_fileSizeTextField->setText(Utilities::totalFileSizeForURL(url));
    showIcon();

    // Another item's status and identifier must never stay on screen: what cannot be read is
    // shown as unknown.
    m_encryptionStatusTextField->clear();
    m_documentIDTextField->clear();
    // The last opened date below is asked of this file inside the package, not of the package
    // folder itself.
    const QUrl settingsURL = QUrl::fromLocalFile(
        QDir(url.toLocalFile()).filePath(QStringLiteral("DocumentProperties.plist")));
    if (const auto settings = Utilities::propertiesForFileAtURL(url)) {
        m_encryptionStatusTextField->setText(settings->value(QStringLiteral("encrypted")).toBool()
                                                 ? qv::localized("Encrypted")
                                                 : qv::localized("Not encrypted"));
        m_documentIDTextField->setText(settings->value(QStringLiteral("QVDocID")).toString());
    }
    // Without attributes both dates are emptied, so those of the item shown before do not remain.
    if (const auto attributes = Utilities::attributesForFileAtURL(url)) {
        m_dateCreatedTextField->setText(DateUtilities::formatMediumDateTime(
            attributes->value(Utilities::NSFileCreationDate).toDateTime()));
        m_dateModifiedTextField->setText(DateUtilities::formatMediumDateTime(
            attributes->value(Utilities::NSFileModificationDate).toDateTime()));
    } else {
        m_dateCreatedTextField->clear();
        m_dateModifiedTextField->clear();
    }
    const QDateTime lastOpened = Utilities::lastOpenedDateOfFileAtURL(settingsURL);
    m_dateLastOpenedTextField->setText(
        lastOpened.isValid() ? DateUtilities::formatMediumDateTime(lastOpened) : QString());
    // An ordinary folder shows no identifier, even when a properties file lies in it. This comes
    // before the tooltip is set, so that the tooltip is emptied too.
    if (QFileInfo(url.toLocalFile()).isDir() && !isPackage())
        m_documentIDTextField->clear();
    m_documentIDTextField->setToolTip(m_documentIDTextField->text());
    m_editFilenameButton->setEnabled(!QVDocumentController::shared().isDocumentOpenedAtURL(url));
    // A rename continues only if the document has not been opened meanwhile; otherwise the typed
    // name is dropped and the current one stays.
    if (continueRenaming && m_editFilenameButton->isEnabled()) {
        beginRenaming();
        m_filenameTextField->setText(typed);
    }
}

void DocumentInfoViewController::showError(const QString& message, const QString& informative)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = informative;
    // The view is asked for only when it exists, so that an error does not build the pane just to
    // have a window for its sheet.
    if (isViewLoaded())
        request.sheetParent = view()->window();
    AlertPresenter::shared()->present(request, {});
}

// Called by the Rename button and by the return key. In title mode it opens the field and returns;
// in renaming mode it goes on to check the name and move the item. Each refusal below puts the
// current name back and leaves the item where it was.
void DocumentInfoViewController::changeFileName()
{
    view();
    if (m_fileURL.isEmpty())
        return;
    if (!isRenaming()) {
        // The document may have been opened since the pane was filled.
        if (QVDocumentController::shared().isDocumentOpenedAtURL(m_fileURL)) {
            // The click has already checked the button, so it is unchecked by hand when no rename
            // starts.
            m_editFilenameButton->setChecked(false);
            m_editFilenameButton->setEnabled(false);
            showError(qv::localized("The document is open."),
                      qv::localized("Close its window before renaming it."));
            return;
        }
        beginRenaming();
        m_filenameTextField->setFocus();
        m_filenameTextField->selectAll();
        return;
    }
    // Ending the mode first means that every return below leaves the pane in title mode. The text
    // survives this call and is read right after it.
    endRenaming();
    m_filenameTextField->clearFocus();
    const QString typed = m_filenameTextField->text();
    if (StringExtensions::isEmptyString(typed)) {
        showCurrentName();
        return;
    }
    // Asked a second time because the document may have been opened while the name was being
    // typed.
    if (QVDocumentController::shared().isDocumentOpenedAtURL(m_fileURL)) {
        showCurrentName();
        m_editFilenameButton->setEnabled(false);
        showError(qv::localized("The document is open."),
                  qv::localized("Close its window before renaming it."));
        return;
    }
    const bool package = isPackage();
    QString entered = typed.trimmed();
    const QString extension = QLatin1Char('.') + DatabasesListLogic::packageExtension;
    // The extension is added again below, so one typed by the user is cut off, in whatever case,
    // to keep it from appearing twice. A folder's name is left whole, since an ending there is
    // just part of the name.
    if (package && entered.endsWith(extension, Qt::CaseInsensitive))
        entered.chop(extension.size());
    const auto check =
        DatabasesListLogic::checkName(entered, package ? DatabasesListLogic::NameKind::Document
                                                       : DatabasesListLogic::NameKind::Folder);
    // A blank name counts as giving up and is dropped without a message, unlike a name with an
    // error, which is explained.
    if (check.isBlank()) {
        showCurrentName();
        return;
    }
    if (!check.error.isEmpty()) {
        showCurrentName();
        showError(qv::localized("The name “%1” cannot be used.").arg(typed), check.error);
        return;
    }
    const QString source = QFileInfo(m_fileURL.toLocalFile()).absoluteFilePath();
    const QString parent = QFileInfo(source).absolutePath();
    // Built from the item's own parent folder and the name returned by checkName, not from the raw
    // text.
    const QString destination =
        QDir(parent).filePath(package ? check.fileName + extension : check.fileName);
    // Must come before the test for an existing item, which would otherwise find the item itself
    // and report its unchanged name as taken.
    if (destination == source) {
        showCurrentName();
        return;
    }
    // rename(2) would replace an empty folder of that name: never take over an item.
    const QFileInfo existing(destination);
    // exists() follows links and is false for one whose target is gone, so links are tested
    // separately; otherwise a broken link could be taken for a free name.
    if (existing.exists() || existing.isSymLink()) {
        showCurrentName();
        // On macOS a slash in a name shown by the Finder is stored as a colon, so the message
        // turns it back into what the user sees.
        showError(
            qv::localized("The item couldn’t be renamed."),
            qv::localized("An item named “%1” already exists in this location.")
                .arg(
                    QFileInfo(destination).fileName().replace(QLatin1Char(':'), QLatin1Char('/'))));
        return;
    }
    if (!QDir().rename(source, destination)) {
        showCurrentName();
        showError(
            qv::localized("The item couldn’t be renamed."),
            qv::localized("“%1” could not be moved. You may not have permission to change it.")
                .arg(DatabasesListLogic::displayName(m_fileURL)));
        return;
    }
    // The pane now shows the renamed item, so a second change starts from it.
    const QUrl renamed = m_fileURL;
    // Changed before showCurrentName, which reads the name from it; the old URL is kept for the
    // notification. That is posted last, so its observers find the pane already on the new item.
    m_fileURL = QUrl::fromLocalFile(destination);
    showCurrentName();
    qv::NotificationCenter::defaultCenter().post(
        QVAppNotifications::databaseDocumentRenamed, {},
        {{QStringLiteral("from"), renamed}, {QStringLiteral("to"), m_fileURL}});
}

// QSaveFile writes to a temporary file and replaces the icon only in commit, so a failure at any
// step keeps the previous icon whole. The tests run in order and stop at the first failure, so a
// null image never opens a file. The format is named because a device has no file ending to tell
// it.
bool DocumentInfoViewController::writeCustomIcon(const QImage& image)
{
    QSaveFile file(iconPath(m_fileURL));
    if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") ||
        !file.commit()) {
        showError(
            qv::localized("The icon couldn’t be set."),
            qv::localized("“%1” could not be changed. You may not have permission to change it.")
                .arg(DatabasesListLogic::displayName(m_fileURL)));
        return false;
    }
    showIcon();
    emit iconChanged(m_fileURL);
    return true;
}

void DocumentInfoViewController::chooseIconAction()
{
    if (m_fileURL.isEmpty())
        return;
    FileChooserRequest request;
    request.message = qv::localized("Locate Icon:");
    request.prompt = qv::localized("Select Icon");
    // Endings are listed in lower and upper case; “png/PNG” becomes the two entries png and PNG.
    request.allowedTypes =
        QStringLiteral("png/PNG/tiff/tif/TIFF/TIF/jpg/jpeg/JPG/JPEG").split(QLatin1Char('/'));
    request.canChooseFiles = true;
    request.allowsMultipleSelection = false;
    if (isViewLoaded())
        request.parent = view()->window();
    // The panel answers later, when this controller may be gone or may show another item. The
    // guarded pointer covers the first case and the remembered URL the second, so a picture is
    // never written into an item it was not chosen for. An empty list means that nothing was
    // chosen.
    QPointer<DocumentInfoViewController> self(this);
    const QUrl target = m_fileURL;
    FileChooser::shared()->beginOpenPanel(request, [self, target](const QList<QUrl>& urls) {
        if (!self || urls.isEmpty() || self->m_fileURL != target)
            return;
        const QImage image = readImageFile(QDir::cleanPath(urls.constFirst().toLocalFile()));
        if (image.isNull()) {
            self->showError(qv::localized("The image couldn’t be read."),
                            qv::localized("Choose a PNG, TIFF or JPEG picture."));
            return;
        }
        // A picture from the panel is stored at the size the pane shows, while a dropped one may
        // keep more detail.
        self->writeCustomIcon(squareIcon(image, kIconSide));
    });
}

void DocumentInfoViewController::dropIconAction(const QUrl& imageFile)
{
    if (m_fileURL.isEmpty())
        return;
    const QImage image = readImageFile(imageFile.toLocalFile());
    if (image.isNull()) {
        showError(qv::localized("The image couldn’t be read."),
                  qv::localized("Drop a PNG, TIFF or JPEG picture."));
        return;
    }
    // The longer edge sets the square, up to the maximum, so a small picture is not enlarged: if
    // the maximum allows 300, a 300 × 200 one gives a 300 square with 50 clear rows above and
    // below.
    const int side = std::min(std::max(image.width(), image.height()), kMaximumIconSide);
    writeCustomIcon(squareIcon(image, side));
}

void DocumentInfoViewController::clearIcon()
{
    if (m_fileURL.isEmpty())
        return;
    const QString path = iconPath(m_fileURL);
    // An item without a custom icon is no error: removal is tried only when the file exists, and
    // the icon is refreshed and announced either way. After a failed removal neither happens, as
    // the icon is still there.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        showError(
            qv::localized("The icon couldn’t be removed."),
            qv::localized("“%1” could not be changed. You may not have permission to change it.")
                .arg(DatabasesListLogic::displayName(m_fileURL)));
        return;
    }
    showIcon();
    emit iconChanged(m_fileURL);
}
