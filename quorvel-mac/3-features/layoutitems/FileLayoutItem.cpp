/*
 * Shows a record's file field on a page, either painted or through live widgets placed over it,
 * and stores, opens and removes its files. The field's value is a list of entries, and each entry
 * names an attachment of the same record, so adding or removing a file has to keep both in step
 * and then save. A field that allows several files hands its display to a file list controller
 * that calls back into this item; otherwise a name field and three buttons are used. Changes end
 * in refresh, which reloads the live widgets from the record and works out again what is enabled.
 */
#include "layoutitems/FileLayoutItem.h"

#include "base/AlertPresenter.h"
#include "base/FileChooser.h"
#include "base/QVDatabaseDocument.h"
#include "model/QVAttachmentFile.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "model/QVPhotoStorage.h"
#include "recordeditor/AttachmentCopyOpener.h"
#include "media/MediaRowLogic.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVTableView.h"

#include "foundation/Bundle.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

namespace {

const QString kFileItemDetachSuppressKey = QStringLiteral("DetatchFileAlertSuppress");

// Gives an empty icon when the bundle has no such image. Painting an empty icon draws nothing, so
// callers need no check of their own.
QIcon fileItemBundleIcon(const char* name)
{
    const QImage image = qv::Bundle::imageNamed(QString::fromLatin1(name));
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace

// The sizes depend on the kind of field, which is read here once: 450 by 110 for a list of files,
// 250 by 30 for the one-line form.
FileLayoutItem::FileLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : FieldLayoutItem(std::move(layoutItem))
{
    setHorizontalResizeOnly(false);
    if (isMultiEnabled()) {
        setDefaultWidth(450);
        setDefaultHeight(110);
        setMinimumWidth(150);
        setMinimumHeight(90);
    } else {
        setDefaultWidth(250);
        setDefaultHeight(30);
        setMinimumWidth(50);
        setMinimumHeight(30);
    }
}

FileLayoutItem::~FileLayoutItem()
{
    // Called by its qualified name because virtual calls in a destructor do not reach further
    // overrides. It has to run here, while the members it clears still exist.
    FileLayoutItem::discardEditingViews();
}

bool FileLayoutItem::isMultiEnabled() const
{
    // An item without a field counts as a field of one file.
    const auto field = this->field();
    return field && field->valueForKey(QStringLiteral("multiEnabled")).toBool();
}

QString FileLayoutItem::shownFileName() const
{
    const QVariant value = fieldValue();
    // A value of another type is treated like an empty list, so callers need to test just for an
    // empty name.
    if (value.typeId() != QMetaType::QVariantList || value.toList().isEmpty())
        return {};
    return QVPhotoStorage::entryName(value.toList().constFirst());
}

bool FileLayoutItem::isShownFileLocal() const
{
    const auto record = formEntry();
    const QString name = shownFileName();
    if (!record || name.isEmpty() || !record->hasAttachment(name))
        return false;
    // Empty content can mean a file of zero bytes or a failed read, and the error tells them
    // apart: no content and no error message still counts as here.
    QVError error;
    const QByteArray content = record->attachmentContent(name, &error);
    return !content.isEmpty() || error.message().isEmpty();
}

QIcon FileLayoutItem::fileIcon() const
{
    const auto record = formEntry();
    const QString name = shownFileName();
    QMimeDatabase mimes;
    QMimeType type;
    // The content type stored with the attachment goes first. If it is missing or unknown, the
    // type is guessed from the name's extension alone, without reading the content.
    if (record && !name.isEmpty() && record->hasAttachment(name))
        type = mimes.mimeTypeForName(record->attachmentContentType(name));
    if (!type.isValid() && !name.isEmpty())
        type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // The icon is looked for from the most to the least specific: the type's own theme icon, its
    // generic one, then the style's plain file icon.
    QIcon icon = type.isValid() ? QIcon::fromTheme(type.iconName()) : QIcon();
    if (icon.isNull() && type.isValid())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

QRectF FileLayoutItem::nameRect() const
{
    // The four rectangles share one set of bounds and must be changed together. With bounds of 250
    // by 30 at the origin, the icon covers x 0 to 22, the name 25 to 195, and the delete button
    // starts at 196. The live widgets are placed from the same rectangles, so painted and live
    // forms line up.
    const QRectF b = integralBounds(bounds());
    return integralBounds(QRectF(b.left() + 25, b.top() + 4, b.width() - 80, b.height() - 8));
}

QRectF FileLayoutItem::iconRect() const
{
    const QRectF b = integralBounds(bounds());
    return QRectF(b.left(), b.top() + 4, 22, 22);
}

QRectF FileLayoutItem::deleteRect() const
{
    const QRectF b = integralBounds(bounds());
    return QRectF(b.right() - 54, b.top() + 3, 24, 24);
}

QRectF FileLayoutItem::chooseRect() const
{
    const QRectF b = integralBounds(bounds());
    return QRectF(b.right() - 32, b.top() + 2, 33, 25);
}

void FileLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    // Visible live widgets already cover the item, so painting beneath them would be wasted.
    // Printing goes on regardless, since the widgets are not on the paper.
    if (!context.printing && m_container && m_container->isVisible())
        return;
    const auto& model = layoutItem();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (isMultiEnabled()) {
        paintFileList(painter, integralBounds(bounds()), context.printing);
        painter.restore();
        return;
    }
    const QRectF name = nameRect();
    if (model && model->isDrawingFill())
        painter.fillRect(name, model->fillColor());
    if (showBorders()) {
        painter.setPen(QPen(model && model->isDrawingStroke() ? model->strokeColor() : QColor(170, 170, 170), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-point inset puts the middle of the one-point pen on pixel centres at normal
        // scale, which keeps the border sharp and inside the rectangle.
        painter.drawRect(name.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const QString shown = shownFileName();
    QFont font = QApplication::font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(shown.isEmpty() ? QColor(140, 140, 140) : QColor(20, 20, 20));
    const QRectF textRect = name.adjusted(4, 0, -4, 0);
    // The placeholder is for the screen; an empty field prints as blank.
    const QString text = shown.isEmpty() && !context.printing ? qv::localized("No file") : shown;
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, textRect.width()));
    if (!context.printing) {
        // The buttons' pictures, so the commands are found before the item has the focus.
        const QIcon icon = shown.isEmpty() ? QIcon() : fileIcon();
        // The icon is greyed when the content cannot be read, matching the disabled open button of
        // the live form. Finding that out reads the attachment, so it is left until there is an
        // icon to draw.
        if (!icon.isNull())
            icon.paint(&painter, iconRect().adjusted(2, 2, -2, -2).toRect(), Qt::AlignCenter,
                       isShownFileLocal() ? QIcon::Normal : QIcon::Disabled);
        // The delete and choose pictures follow the same conditions as setIsEditable uses for the
        // live buttons. Change both places together.
        fileItemBundleIcon("acc-delete").paint(&painter, deleteRect().adjusted(4, 4, -4, -4).toRect(),
                                               Qt::AlignCenter,
                                               isEditable() && !shown.isEmpty() ? QIcon::Normal : QIcon::Disabled);
        fileItemBundleIcon("but-open-folder-blue")
            .paint(&painter, chooseRect().adjusted(5, 3, -5, -3).toRect(), Qt::AlignCenter,
                   isEditable() ? QIcon::Normal : QIcon::Disabled);
    }
    painter.restore();
}

void FileLayoutItem::paintFileList(QPainter& painter, const QRectF& frame, bool printing)
{
    // An off-screen copy of the list, drawn where the live one would be. On paper it is the
    // files alone; on screen its buttons look as the live list's will, which answers to this
    // item (the copy itself is never clicked).
    std::unique_ptr<FileAttachmentsViewController> files = FileAttachmentsViewController::create();
    if (QVDatabaseDocument* document = databaseDocument())
        files->setDatabaseDocument(document->weak_from_this().lock());
    files->setField(field());
    files->setDelegate(this);
    files->setIsPrinting(printing);
    files->setRecord(formEntry());
    QWidget* view = files->view();
    if (!view)
        return;
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(frame.size().toSize());
    // A widget that has not been shown may not have laid out its children yet. Activating the
    // layout makes them take the new size before they are rendered.
    if (QLayout* layout = view->layout())
        layout->activate();
    // The painter is moved without being saved here; paint saves it before the call and restores
    // it afterwards.
    painter.translate(frame.topLeft());
    // Drawing the children without the window background leaves the page's own fill visible behind
    // the list.
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
}

void FileLayoutItem::refresh()
{
    nameAfterFieldIfUnnamed();
    if (m_files)
        m_files->setRecord(formEntry());
    if (m_nameField) {
        const QString shown = shownFileName();
        m_nameField->setText(shown);
        m_nameField->setPlaceholderText(qv::localized("No file"));
        if (m_viewFileButton) {
            if (!shown.isEmpty())
                m_viewFileButton->setIcon(fileIcon());
            else
                m_viewFileButton->setIcon(QIcon());
        }
    }
    // The button states depend on the file as well as on editing, so the unchanged flag is set
    // again to work them out for the new content.
    setIsEditable(isEditable());
    emit needsDisplay(this);
}

QWidget* FileLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    if (!host)
        return nullptr;
    // A second call moves the existing widgets and returns them. They stay in the host they were
    // first made for.
    if (m_container) {
        placeEditingViews(pageToHost);
        return m_container;
    }
    const auto field = this->field();
    if (isMultiEnabled()) {
        m_files = FileAttachmentsViewController::create();
        if (QVDatabaseDocument* document = databaseDocument())
            m_files->setDatabaseDocument(document->weak_from_this().lock());
        m_files->setField(field);
        m_files->setDelegate(this);
        m_files->setIsPrinting(isPrinting());
        m_files->setRecord(formEntry());
        QWidget* view = m_files->view();
        view->setParent(host);
        // In this form the name field and the three buttons stay null. The other methods test
        // those pointers, and m_files, to tell which form is live.
        m_container = view;
    } else {
        auto* container = new QWidget(host);
        container->setObjectName(QStringLiteral("layoutFileItem"));
        auto* name = new QLineEdit(container);
        name->setObjectName(QStringLiteral("fileName"));
        // The name comes from the stored entry, so it is changed by choosing a file and not by
        // typing.
        name->setReadOnly(true);
        name->setFrame(showBorders());
        name->setAccessibleName(field ? field->name() : QString());
        // The page is paper-white in both appearances.
        QPalette paper = name->palette();
        paper.setColor(QPalette::Base, QColor(Qt::white));
        paper.setColor(QPalette::Text, QColor(20, 20, 20));
        name->setPalette(paper);
        auto makeButton = [container](const char* objectName, const QString& tip) {
            auto* button = new QToolButton(container);
            button->setObjectName(QString::fromLatin1(objectName));
            button->setAutoRaise(true);
            button->setToolTip(tip);
            button->setAccessibleName(tip);
            return button;
        };
        m_viewFileButton = makeButton("viewFileButton", qv::localized("Open"));
        m_deleteButton = makeButton("deleteButton", qv::localized("Delete File"));
        m_deleteButton->setIcon(fileItemBundleIcon("acc-delete"));
        m_fileButton = makeButton("fileButton", qv::localized("Choose a File"));
        m_fileButton->setIcon(fileItemBundleIcon("but-open-folder-blue"));
        // The item is the context of these connections, so they end with it and a click cannot
        // reach a destroyed item.
        QObject::connect(m_viewFileButton, &QToolButton::clicked, this, [this] { viewFile(); });
        QObject::connect(m_deleteButton, &QToolButton::clicked, this, [this] { deleteAction(); });
        QObject::connect(m_fileButton, &QToolButton::clicked, this, [this] { accessoryClicked(); });
        m_nameField = name;
        m_container = container;
    }
    setPrimaryControl(m_container);
    // The order matters: placing needs m_container, refresh fills in the name, icon and enabled
    // states, and the widgets are shown last so they do not appear empty or in the wrong place.
    placeEditingViews(pageToHost);
    refresh();
    m_container->show();
    return m_container;
}

void FileLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    if (!m_container)
        return;
    const QRectF b = integralBounds(bounds());
    m_container->setGeometry(pageToHost.mapRect(b).toAlignedRect());
    if (!m_nameField)
        return;
    // Children are placed relative to the container, so its position is taken off after the page
    // transform. At zoom 2 with no offset, an item at (100, 50) puts the container at (200, 100);
    // the name's page position (125, 54) becomes (250, 108) in the host and (50, 8) in the
    // container.
    const QTransform local = pageToHost * QTransform::fromTranslate(-m_container->x(), -m_container->y());
    m_nameField->setGeometry(local.mapRect(nameRect()).toAlignedRect());
    // The text grows with the page: 12 pixels become 24 at zoom 2. A scale that is not positive
    // counts as 1, and the size is kept at 1 or more because Qt refuses a pixel size of zero.
    const double zoom = pageToHost.m11() > 0 ? pageToHost.m11() : 1;
    QFont font = m_nameField->font();
    font.setPixelSize(std::max(1, qRound(12 * zoom)));
    m_nameField->setFont(font);
    for (auto [button, rect] : {std::pair{m_viewFileButton.data(), iconRect()},
                                std::pair{m_deleteButton.data(), deleteRect()},
                                std::pair{m_fileButton.data(), chooseRect()}}) {
        if (!button)
            continue;
        const QRect r = local.mapRect(rect).toAlignedRect();
        button->setGeometry(r);
        // Leaves 3 pixels around the icon on each side, at any zoom.
        button->setIconSize(r.size() - QSize(6, 6));
    }
}

// Opening needs a readable file but not an editable item, so a locked record's file can still be
// viewed. Deleting needs both editing and a file, choosing just editing. A printed list stays
// enabled so that it is not drawn greyed.
void FileLayoutItem::setIsEditable(bool editable)
{
    FieldLayoutItem::setIsEditable(editable);
    const bool hasFile = !shownFileName().isEmpty();
    if (m_fileButton)
        m_fileButton->setEnabled(editable);
    if (m_deleteButton)
        m_deleteButton->setEnabled(editable && hasFile);
    if (m_viewFileButton)
        m_viewFileButton->setEnabled(hasFile && isShownFileLocal());
    if (m_files && m_files->tableView())
        m_files->tableView()->setEnabled(editable || isPrinting());
}

QWidget* FileLayoutItem::windowForSheets() const
{
    // The document's window is preferred. Without one, the window holding the live widgets is
    // used, and the result is null when there are none.
    if (QWidget* window = documentWindow())
        return window;
    return m_container ? m_container->window() : nullptr;
}

void FileLayoutItem::accessoryClicked()
{
    FileChooserRequest request;
    request.prompt = qv::localized("Choose");
    request.parent = windowForSheets();
    // The panel may answer after the item is gone, so the callback holds a guarded pointer and
    // does nothing in that case, or when no file was chosen.
    QPointer<FileLayoutItem> self(this);
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        if (self && !urls.isEmpty())
            self->copySelectedFileToAttachments(urls.constFirst());
    });
}

bool FileLayoutItem::copySelectedFileToAttachments(const QUrl& url, QVRefusedFiles* refused)
{
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field)
        return false;
    // Resolves "." and ".." in the path first, so that the file name is taken from the real last
    // part.
    const QUrl file = url.adjusted(QUrl::NormalizePathSegments);
    const QFileInfo info(file.toLocalFile());
    const QVariant value = record->valueForField(field);
    const QVariantList list = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
    // Attachments are the record's, shared by its fields: a name another field uses is not
    // this file's to overwrite.
    const QString name = MediaRowLogic::attachmentNameForFile(info.fileName(), list, record->attachmentNames());
    QVariantMap entry = MediaRowLogic::fileEntry(info);
    // The attachment name can differ from the file's own name, so the entry is given the name
    // under which the content is stored. Otherwise it would point at nothing.
    entry.insert(QStringLiteral("filename"), name);
    QVError error;
    // The tests run from left to right, so the record is touched just for an existing local file.
    // If an earlier test fails, the error stays unset and code 404 is used below.
    if (!file.isLocalFile() || !info.isFile() ||
        !record->setAttachmentFromFile(name, entry.value(QStringLiteral("mimetype")).toString(),
                                       info.absoluteFilePath(), &error)) {
        const QString reason = QVAttachmentFile::failureReason(info.fileName(), error);
        // A caller that passes a collector gets the reason there and shows its own message;
        // otherwise the user is told at once. A failed save further down is reported directly in
        // both cases.
        if (refused) {
            refused->add(info.fileName(), reason);
            return false;
        }
        reportSaveFailure(qv::localized("The file could not be attached."),
                          QVError(QStringLiteral("QVFileItem"), error.isSet() ? error.code() : 404, reason));
        return false;
    }
    QString replaced;
    const QVariantList updated = MediaRowLogic::listWithFileEntry(list, entry, isMultiEnabled(), &replaced);
    // The file shown before goes with its entry, unless another entry or another field still
    // names it.
    if (!replaced.isEmpty() && !MediaRowLogic::namedAfterFirstEntry(updated, replaced) &&
        !record->isAttachmentNamedByOtherFields(replaced, field))
        record->removeAttachment(replaced);
    record->setValue(updated, field);
    if (m_nameField)
        m_nameField->setText(name);
    const bool saved = record->save(&error);
    if (!saved)
        reportSaveFailure(qv::localized("The file could not be attached."), error);
    // Runs whether or not the save worked, so the widgets show what the record now holds.
    refresh();
    return saved;
}

void FileLayoutItem::dropFiles(const QStringList& paths)
{
    // Each file is attached and saved by itself, so one refusal does not stop the rest. Refusals
    // are gathered into a single message: with three files dropped and one refused, two are
    // attached and one alert appears.
    QVRefusedFiles refused;
    for (const QString& path : paths)
        copySelectedFileToAttachments(QUrl::fromLocalFile(path), &refused);
    if (!refused.isEmpty())
        reportSaveFailure(refused.message(qv::localized("The file could not be attached."),
                                          qv::localized("%1 files could not be attached.")),
                          QVError(QStringLiteral("QVFileItem"), 400, refused.text()));
    emit needsDisplay(this);
}

void FileLayoutItem::viewFile()
{
    openAttachedFile(shownFileName());
}

void FileLayoutItem::openAttachedFile(const QString& name)
{
    const auto record = formEntry();
    if (!record || name.isEmpty() || !record->hasAttachment(name))
        return;
    // A returned failure carries the title and details to show; without one there is nothing to
    // report.
    if (const auto failure = AttachmentCopyOpener::openAttachment(*record, name))
        reportSaveFailure(failure->title, QVError(QStringLiteral("QVFileItem"), 500, failure->details));
}

void FileLayoutItem::deleteAction()
{
    // The empty name stands for the shown file, which is looked up when the removal runs and not
    // when the question is asked.
    confirmRemoval({});
}

void FileLayoutItem::confirmRemoval(const QString& name)
{
    QVDatabaseDocument* document = databaseDocument();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Delete File?");
    request.informativeText = qv::localized("This operation cannot be undone.");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = windowForSheets();
    // The question may be answered after the item has gone. The callback then removes nothing and
    // returns false.
    QPointer<FileLayoutItem> self(this);
    AlertPresenter::confirmUnlessSuppressed(
        request, document ? document->documentDefaults() : nullptr, kFileItemDetachSuppressKey,
        [self, name] {
            if (!self)
                return false;
            self->detatchFile(name);
            return true;
        });
}

bool FileLayoutItem::detatchFile(const QString& wanted)
{
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field)
        return false;
    const QVariant before = record->valueForField(field);
    if (before.typeId() != QMetaType::QVariantList)
        return false;
    QVariantList list = before.toList();
    int index = -1;
    // Stops at the first match. An empty name matches at once and gives index 0, the shown file;
    // with entries a.pdf and b.pdf, asking for b.pdf gives index 1.
    for (int i = 0; i < list.size() && index < 0; ++i)
        if (wanted.isEmpty() || QVPhotoStorage::entryName(list.at(i)) == wanted)
            index = i;
    if (index < 0)
        return false;
    const QString name = QVPhotoStorage::entryName(list.at(index));
    if (!record->hasAttachment(name))
        return false;
    list.removeAt(index);
    // Another field naming the file keeps its content.
    const QString dropped =
        record->isAttachmentNamedByOtherFields(name, field) ? QString() : name;
    // A field of one file loses its whole value; a list keeps its other files.
    if (!saveValueDroppingAttachment(
            isMultiEnabled() && !list.isEmpty() ? QVariant(list) : QVariant(), dropped,
            qv::localized("The file could not be removed."))) {
        // The removal was not stored, so the widgets are loaded again from the record.
        refresh();
        return false;
    }
    if (m_nameField)
        m_nameField->clear();
    refresh();
    return true;
}

void FileLayoutItem::discardEditingViews()
{
    // The delegate is cleared first so that the controller cannot call into this item while it is
    // being destroyed.
    if (m_files) {
        m_files->setDelegate(nullptr);
        m_files.reset(); // takes its view with it
    }
    // For a list the view is already gone and the guarded pointer is null, which makes this a
    // harmless delete. For one file it destroys the container with its children, and their guarded
    // pointers become null. Calling the method again is therefore harmless.
    delete m_container.data();
    FieldLayoutItem::discardEditingViews();
}
