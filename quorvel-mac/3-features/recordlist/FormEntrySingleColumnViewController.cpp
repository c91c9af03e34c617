/*
 * Shows records in one column, each row with a picture, formatted text and a colour stripe,
 * between section titles and summaries. The table asks RowsModel for rows and RowDelegate for
 * sizes and painting, and both turn to the controller, which reads the sorted rows. Unmeasured
 * rows are laid out at an estimate; the first paint measures a row, keeps its height by record
 * identifier and has the table laid out again if the estimate was wrong. Pictures are also kept by
 * identifier, and those not at hand are requested and drawn when they arrive. Deleting changes the
 * rows, the model and these caches together.
 */
#include "recordlist/FormEntrySingleColumnViewController.h"

#include "media/PhotoThumbnails.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "model/QVSearch.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"
#include "grid/SGTableGrid.h" // the list's header needs the grid complete
#include "widgets/QVBatchedTableView.h"

#include "docstore/model/Model.h"
#include "foundation/Bundle.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyledItemDelegate>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;
namespace RLN = RecordListNotifications;
using qv::localized;

namespace {

const QString kPhotoFormEntrySingleColumnViewController = QStringLiteral("photo");
const QString kContact = QStringLiteral("contact");

// "{400, 300}" as stored in a photo's "dimensions".
QSizeF dimensionsOf(const QVariant& value)
{
    static const QRegularExpression numbers(QStringLiteral("(-?[0-9.]+)\\s*,\\s*(-?[0-9.]+)"));
    const auto match = numbers.match(value.toString());
    // Text without two numbers gives a default QSizeF, whose width is -1. heightOfRow tests for a
    // width above 0 before dividing by it.
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toDouble(), match.captured(2).toDouble()};
}

constexpr int kTextInsetFormEntrySingleColumnViewController = 12; // the text starts clear of the stripe
constexpr int kPictureInset = 10;

} // namespace

// The list's rows as a model: one row per element of sortedFormEntries; record rows alone
// are selectable.
class FormEntrySingleColumnViewController::RowsModel : public QAbstractListModel
{
public:
    explicit RowsModel(FormEntrySingleColumnViewController* list) : m_list(list) {}

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_list->numberOfRows());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only the accessible text comes from the model. The delegate paints straight from the
        // controller, so no display role is served.
        if (!index.isValid() || role != Qt::AccessibleTextRole)
            return {};
        const auto& rows = m_list->sortedFormEntries();
        return index.row() < rows.size() ? QVariant(rows[index.row()].text) : QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return m_list->shouldSelectRow(index.row()) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                    : Qt::ItemIsEnabled;
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    void removeRow(int row)
    {
        beginRemoveRows({}, row, row);
        endRemoveRows();
    }
    // Rows are already gone from the list when the model is told.
    void beginRemoving(int row) { beginRemoveRows({}, row, row); }
    void endRemoving() { endRemoveRows(); }

private:
    FormEntrySingleColumnViewController* m_list;
};

class FormEntrySingleColumnViewController::RowDelegate : public QStyledItemDelegate
{
public:
    RowDelegate(FormEntrySingleColumnViewController* list, QObject* parent)
        : QStyledItemDelegate(parent), m_list(list)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // The size comes from a kept height or the estimate and is never measured here: the layout
        // asks for every row, and measuring would load every record.
        return {m_list->tableWidth(), m_list->layoutHeightOfRow(index.row())};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // A row laid out at the estimate is measured now; at another height the rows are laid
        // out again, and it is painted at its own height then.
        if (m_list->measureRowLaidOutAt(index.row(), option.rect.height()))
            if (auto* table = m_list->aTableView())
                table->relayoutRows();
        m_list->paintRow(painter, option, index.row());
    }

private:
    FormEntrySingleColumnViewController* m_list;
};

// The list must be owned by a shared_ptr, because the picture requests, the context menu and the
// delayed selection after a delete all rely on weak_from_this().
std::shared_ptr<FormEntrySingleColumnViewController> FormEntrySingleColumnViewController::create()
{
    return std::shared_ptr<FormEntrySingleColumnViewController>(new FormEntrySingleColumnViewController());
}

FormEntrySingleColumnViewController::FormEntrySingleColumnViewController()
{
    setShowColumnTableView(false);
}

FormEntrySingleColumnViewController::~FormEntrySingleColumnViewController()
{
    // The table outlives nothing of ours: it must not ask a half-destroyed list for rows.
    if (m_tableView) {
        m_tableView->setItemDelegate(nullptr);
        m_tableView->setModel(nullptr);
    }
}

std::unique_ptr<FormEntryListPresentation>
FormEntrySingleColumnViewController::makeRowsPresentation(QWidget* parent)
{
    m_tableView = new QVBatchedTableView(parent);
    m_tableView->setObjectName(QStringLiteral("aTableView"));
    m_model = new RowsModel(this);
    // The table owns both the model and the delegate, so they live as long as it does. That is
    // also what lets the presentation's reset closure hold the model as a raw pointer.
    m_model->setParent(m_tableView);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new RowDelegate(this, m_tableView));
    // Rows not yet painted are laid out at an estimate, which costs next to nothing, so every
    // row is laid out at once: batches would leave the list blank until the first one is done
    // each time a painted row's measured height lays the rows out again.
    m_tableView->setLayoutMode(QListView::SinglePass);
    // This has to come after setModel, which gives the view a new selection model; a connection to
    // an earlier one would hear nothing of later selections.
    QObject::connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { tableGridDidChangeRowSelection(); });
    QObject::connect(m_tableView, &QVBatchedTableView::widthChanged, this, [this] { tableWidthChanged(); });
    // A change of appearance chooses every row's colours again.
    QObject::connect(m_tableView, &QVBatchedTableView::paletteChanged, this, [this] {
        if (m_model)
            m_model->reset();
    });
    QObject::connect(m_tableView, &QVBatchedTableView::contextMenuRequestedForRow, this,
                     [this](int row, const QPoint& at) {
                         if (QMenu* menu = contextMenuForRow(row, m_tableView)) {
                             // popup returns at once while the menu is still open, so the menu
                             // cannot be deleted here and deletes itself when it closes.
                             menu->setAttribute(Qt::WA_DeleteOnClose);
                             menu->popup(at);
                         }
                     });
    QObject::connect(m_tableView, &QAbstractItemView::doubleClicked, this,
                     [this] { doubleClickedRecord(); });
    RowsModel* model = m_model;
    return std::make_unique<FormEntryItemViewPresentation>(
        m_tableView, FormEntryListPresentation::Mode::SingleColumn, [model] { model->reset(); });
}

void FormEntrySingleColumnViewController::viewDidLoad()
{
    FormEntryListViewController::viewDidLoad();
    // Fonts given through setListFonts before the view loads are kept. Otherwise the first line is
    // bold and the others are one point smaller but at least 8, so 13 gives 12. A font sized in
    // pixels reports -1 points and also ends at 8.
    if (!m_firstRowFont) {
        QFont first = QApplication::font();
        first.setBold(true);
        m_firstRowFont = first;
    }
    if (!m_secondRowFont) {
        QFont second = QApplication::font();
        second.setPointSizeF(std::max(8.0, second.pointSizeF() - 1));
        m_secondRowFont = second;
    }
}

void FormEntrySingleColumnViewController::setListFonts(const std::optional<QFont>& first,
                                                       const std::optional<QFont>& second)
{
    m_firstRowFont = first;
    m_secondRowFont = second;
    // The kept heights were measured with the former fonts. They must go before the reset, or the
    // new layout would take them up again.
    cachedRowHeights().clear();
    if (m_model)
        m_model->reset();
}

int FormEntrySingleColumnViewController::tableWidth() const
{
    return m_tableView ? m_tableView->viewport()->width() : 0;
}

void FormEntrySingleColumnViewController::tableWidthChanged()
{
    // Wrapped text takes other heights at another width.
    cachedRowHeights().clear();
    // The estimate is left alone, so rows take the last measured height until they are painted and
    // measured at the new width.
    if (m_tableView)
        m_tableView->relayoutRows();
}

// --- Rows ---

bool FormEntrySingleColumnViewController::isGroupRow(qsizetype row)
{
    const auto& rows = sortedFormEntries();
    if (row < 0 || row >= rows.size() || !rows[row].isSectionTitle())
        return false;
    // Besides answering, this notes the title's row number under its text, which is why paintRow
    // calls it and ignores the result. For equal titles the one asked about last is kept.
    sectionTitleRowNumbers().insert(rows[row].text, row);
    return true;
}

bool FormEntrySingleColumnViewController::shouldSelectRow(qsizetype row) const
{
    const auto& rows = sortedFormEntries();
    return row >= 0 && row < rows.size() && rows[row].isRecord();
}

bool FormEntrySingleColumnViewController::isGroupedByRating() const
{
    const auto sel = selection();
    if (const auto search = sel ? sel->selectedSearch() : nullptr) {
        // A search names its group field by document identifier, so the field has to be found
        // among the fields of the search's form before its type can be tested. Without a rating
        // field there, the form's own group field decides.
        const QString id = search->valueForKey(QStringLiteral("groupField")).toString();
        if (const auto owner = search->form())
            for (const auto& f : owner->fields())
                if (f && f->documentID() == id && f->fieldType() == u"rating")
                    return true;
    }
    const auto form = sel && sel->selectedForm() ? sel->selectedForm() : selectedForm();
    const auto group = form ? form->groupField() : nullptr;
    return group && group->fieldType() == u"rating";
}

QString FormEntrySingleColumnViewController::titleTextForRow(qsizetype row) const
{
    const auto& rows = sortedFormEntries();
    if (row < 0 || row >= rows.size())
        return {};
    const QString title = rows[row].text;
    if (!isGroupedByRating())
        return title;
    if (title == u"#" || title == u"0")
        return {};
    // "3" becomes three stars, each followed by a space. Text that is no number converts to 0 and
    // gives an empty title, as does a negative number.
    const int stars = title.toInt();
    return stars < 1 ? QString() : QStringLiteral("\u2605 ").repeated(stars);
}

std::shared_ptr<QVForm>
FormEntrySingleColumnViewController::layoutFormForRecord(const std::shared_ptr<QVFormEntry>& record) const
{
    // Favorites, Alerts and quick searches list records of several forms.
    const auto sel = selection();
    const auto original = sel ? sel->originalSelectedForm() : nullptr;
    const QString originalID = original ? original->documentID() : QString();
    // In these mixed lists each record is laid out by its own form. Elsewhere the selected form is
    // used, and the record's form only when none is selected. The record must not be null.
    if (originalID == u"-favourites-" || originalID == u"-alerts-" || !currentSearchTerm().isEmpty())
        return record->form();
    if (const auto form = sel ? sel->selectedForm() : nullptr)
        return form;
    return selectedForm() ? selectedForm() : record->form();
}

std::unique_ptr<QTextDocument>
FormEntrySingleColumnViewController::rowText(const std::shared_ptr<QVFormEntry>& record,
                                             const std::shared_ptr<QVForm>& form) const
{
    // Callers use the document without a null check, so a missing form yields an empty one.
    if (!form)
        return std::make_unique<QTextDocument>();
    return form->valueStringForFormEntry(record, false, m_firstRowFont, m_secondRowFont, false);
}

// Measures a record row that has no kept height by loading its record and laying out its text,
// then stores the result. The height is the larger of text and picture, rounded up and at least
// 30. Other rows get the answer of layoutHeightOfRow, without loading a record.
int FormEntrySingleColumnViewController::heightOfRow(qsizetype row)
{
    const auto& rows = sortedFormEntries();
    // Title rows, rows past the end and rows already measured.
    if (row < 0 || row >= rows.size() || !rows[row].isRecord() ||
        cachedRowHeights().contains(rows[row].text))
        return layoutHeightOfRow(row);
    const QString id = rows[row].text;
    const auto record = recordAtRow(row);
    // This height is deliberately not stored: measureRowLaidOutAt takes the missing entry as the
    // sign that the row could not be measured.
    if (!record)
        return 30;
    const auto form = layoutFormForRecord(record);
    const auto fields = form ? form->listViewFields() : QVForm::FieldList();
    const auto first = fields.isEmpty() ? nullptr : fields.first();
    double picture = 0;
    double width = 0;
    if (first) {
        const QVariant value = record->valueForField(first);
        const double iconWidth = first->valueForKey(QStringLiteral("iconWidth")).toDouble();
        if (first->fieldType() == kPhotoFormEntrySingleColumnViewController) {
            width = iconWidth;
            if (value.typeId() == QMetaType::QVariantList) {
                const QVariantList list = value.toList();
                const QVariant head = list.isEmpty() ? QVariant() : list.first();
                if (head.typeId() == QMetaType::QVariantMap) {
                    const QSizeF size = dimensionsOf(head.toMap().value(QStringLiteral("dimensions")));
                    // The picture is scaled to the icon width, with 4 points to spare: at width 80
                    // a photo of {400, 300} needs 80 / 400 * 300 + 4 = 64. Without usable
                    // dimensions it adds nothing, and the text alone sets the height.
                    picture = size.width() > 0 ? width / size.width() * size.height() + 4 : 0;
                } else {
                    // An entry that is not a map carries no dimensions, so a square is assumed: an
                    // icon width of 80 gives 88.
                    picture = width + 8;
                }
            }
        } else if (first->fieldType() == kContact && value.typeId() == QMetaType::QVariantMap &&
                   value.toMap().contains(QStringLiteral("icon"))) {
            width = iconWidth;
            picture = width + 8;
        }
    }
    const auto text = rowText(record, form);
    // The text wraps in what the picture column leaves over. The lower bound of 1 covers a table
    // that does not exist yet, whose width is 0, or one narrower than the icon.
    const double textHeight = Utilities::sizeForText(*text, std::max(1.0, tableWidth() - width)).height();
    double height = std::max(textHeight + 7, picture);
    // Written as a negation so that a NaN, for which every comparison is false, also ends at 30.
    if (!(height >= 30))
        height = 30;
    height = std::ceil(height);
    // Keyed by identifier and not by row number, so the height stays with its record when rows are
    // inserted, removed or sorted. It is rounded up first so that the cast to int cuts nothing
    // off.
    cachedRowHeights().insert(id, height);
    // The latest measurement serves as the estimate for rows not yet measured, which brings the
    // first layout closer to the real heights than a fixed 30 would.
    m_estimatedRowHeight = int(height);
    return int(height);
}

bool FormEntrySingleColumnViewController::measureRowLaidOutAt(qsizetype row, int laidOut)
{
    // A kept height ends the cycle of painting and laying out. A row laid out at 30 and measured
    // at 64 returns true once; when it is painted again its height is found and the answer is
    // false.
    const auto& rows = sortedFormEntries();
    if (row < 0 || row >= rows.size() || !rows[row].isRecord() ||
        cachedRowHeights().contains(rows[row].text))
        return false;
    const int height = heightOfRow(row);
    // A row that could not be measured (its record is gone) asks for no layout, which would
    // paint it, and ask, again.
    return height != laidOut && cachedRowHeights().contains(rows[row].text);
}

int FormEntrySingleColumnViewController::layoutHeightOfRow(qsizetype row) const
{
    const auto& rows = sortedFormEntries();
    // Rows that are not records have a fixed height and need no measuring. A position outside the
    // list gets the same height.
    if (row < 0 || row >= rows.size() || !rows[row].isRecord())
        return showColumnTableView() ? 16 : 22;
    const auto& heights = cachedRowHeights();
    if (const auto kept = heights.constFind(rows[row].text); kept != heights.constEnd())
        return int(*kept);
    return m_estimatedRowHeight > 0 ? m_estimatedRowHeight : 30;
}

std::optional<QColor>
FormEntrySingleColumnViewController::rowIndicatorColour(const std::shared_ptr<QVFormEntry>& record)
{
    const auto field = recordColourField();
    if (!record || !field)
        return std::nullopt;
    // The record's value in the colour field is looked up in that field's pick list, which maps
    // values to hex colours. If the value, the list or the colour is missing, the row simply has
    // no stripe.
    const QVariant value = record->valueForField(field);
    if (!value.canConvert<QString>() || value.toString().isEmpty())
        return std::nullopt;
    const auto pickList = field->pickList();
    if (!pickList)
        return std::nullopt;
    const QString colour = pickList->valuesColourMap().value(value.toString()).toString();
    if (colour.isEmpty())
        return std::nullopt;
    return AppKitUtilities::colorFromHex(colour);
}

// --- Pictures ---

QString FormEntrySingleColumnViewController::thumbnailName(const QString& digest, const QString& mimeType)
{
    return PhotoThumbnails::thumbnailName(digest, mimeType);
}

QString FormEntrySingleColumnViewController::gridThumbnailPath(const QString& name) const
{
    const QString folder = thumbnailFolder();
    if (folder.isEmpty() || name.isEmpty())
        return {};
    // A slash in the name becomes an underscore, so "a/b.jpg" is stored as "grid-a_b.jpg" in the
    // folder itself and not in a subfolder.
    return QDir(folder).filePath(QStringLiteral("grid-") + QString(name).replace(u'/', u'_'));
}

// Looks in memory first, then for a stored thumbnail, and last requests the picture. An empty
// image means there is nothing to draw now; the arrival of a requested picture triggers a redraw,
// which comes back here and finds it in memory.
QImage FormEntrySingleColumnViewController::pictureForRow(qsizetype row)
{
    const auto record = recordAtRow(row);
    if (!record)
        return {};
    const QString id = record->documentID();
    // A null image that was delivered is kept as well, so a photo without a preview is not
    // requested again at each paint.
    if (const auto kept = m_pictures.constFind(id); kept != m_pictures.constEnd())
        return *kept;
    // A row can be painted many times while its picture is on the way; without this mark each
    // paint would start another request.
    if (m_pendingPictures.contains(id))
        return {};
    const auto form = layoutFormForRecord(record);
    const auto fields = form ? form->listViewFields() : QVForm::FieldList();
    const auto field = fields.isEmpty() ? nullptr : fields.first();
    if (!field)
        return {};
    const QVariant value = record->valueForField(field);
    // Drawings and signatures show their row without a picture.
    if (field->fieldType() == kPhotoFormEntrySingleColumnViewController && value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        if (list.isEmpty())
            return {};
        QString name;
        QVariantMap description;
        if (list.first().typeId() == QMetaType::QVariantMap) {
            description = list.first().toMap();
            name = description.value(QStringLiteral("filename")).toString();
        } else {
            name = list.first().toString();
        }
        const QString digest = description.value(QStringLiteral("digest")).toString();
        // The stored thumbnail is named from the digest. A photo without one gets an empty name
        // and so an empty path, skips the disk and goes on to the request.
        const QString thumb = digest.isEmpty() ? QString()
                                               : thumbnailName(digest, description.value(QStringLiteral("mimetype")).toString());
        const QString path = gridThumbnailPath(thumb);
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            QImage image(path);
            if (!image.isNull()) {
                m_pictures.insert(id, image);
                return image;
            }
        }
        if (name.isEmpty())
            return {};
        record->setGridPreviewImage({});
        // The mark is set before the request, because a picture delivered within the call removes
        // it again; set afterwards, it would stay and block the row. The lookup after the request
        // returns such an immediate picture.
        m_pendingPictures.insert(id, true);
        // The picture may arrive after the list or the record is gone, so the callback holds both
        // weakly and does nothing unless both still exist.
        const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
        const std::weak_ptr<QVFormEntry> weakRecord = record;
        record->requestPreviewImageForPhotoNamed(
            name, [weak, weakRecord, field, thumb](const QImage& image, const QString& delivered) {
                auto list = std::static_pointer_cast<FormEntrySingleColumnViewController>(weak.lock());
                auto r = weakRecord.lock();
                if (list && r)
                    list->photoPreviewArrived(r, field, thumb, image, delivered);
            });
        return m_pictures.value(id);
    }
    if (field->fieldType() == kContact && value.typeId() == QMetaType::QVariantMap) {
        const QString icon = value.toMap().value(QStringLiteral("icon")).toString();
        if (icon.isEmpty())
            return {};
        m_pendingPictures.insert(id, true);
        const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
        // A contact's icon is only kept in memory: no digest is written back and no thumbnail file
        // is made, so the callback needs the identifier and not the record.
        record->requestPreviewImageForPhotoNamed(icon, [weak, id](const QImage& image, const QString&) {
            auto list = std::static_pointer_cast<FormEntrySingleColumnViewController>(weak.lock());
            if (!list)
                return;
            list->m_pendingPictures.remove(id);
            list->m_pictures.insert(id, image);
            if (list->presentation())
                list->presentation()->redraw();
        });
        return m_pictures.value(id);
    }
    return {};
}

void FormEntrySingleColumnViewController::photoPreviewArrived(const std::shared_ptr<QVFormEntry>& record,
                                                              const std::shared_ptr<QVField>& field,
                                                              const QString& thumb, const QImage& image,
                                                              const QString& digest)
{
    const QString id = record->documentID();
    m_pendingPictures.remove(id);
    // The picture must be stored before the redraw, which fetches it through pictureForRow. A null
    // one is stored too, but goes no further than this method.
    m_pictures.insert(id, image);
    if (presentation())
        presentation()->redraw();
    if (image.isNull())
        return;

    // The placeholder comes with no digest of its own: it is no picture of the photo.
    const bool placeholder = digest.isEmpty() || image == qv::Bundle::imageNamed(QStringLiteral("photo-placeholder"));
    QVariantList list = record->valueForField(field).toList();
    if (!placeholder && !list.isEmpty() && list.first().typeId() == QMetaType::QVariantMap) {
        QVariantMap description = list.first().toMap();
        // The record is changed and saved only when the delivered digest differs from the stored
        // one, so showing a picture whose digest is already known does not write to the database.
        if (description.value(QStringLiteral("digest")).toString() != digest) {
            description.insert(QStringLiteral("digest"), digest);
            list[0] = description;
            record->setValue(QVariant(list), field);
            record->save();
        }
    }
    if (placeholder)
        return;
    // The name was made when the picture was requested. If the photo had no digest then, it is
    // empty and no file is written this time; the digest saved above lets a later lookup form a
    // name.
    const QString path = gridThumbnailPath(thumb);
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(thumb).suffix().toLower();
    const char* format = suffix == u"png" ? "PNG" : (suffix == u"tiff" || suffix == u"tif") ? "TIFF" : "JPEG";
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile puts the file in place only on commit. If encoding fails, the commit is skipped
    // and no partial thumbnail is left for pictureForRow to find.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && image.save(&file, format))
        file.commit();
}

// --- Painting ---

void FormEntrySingleColumnViewController::paintRow(QPainter* painter, const QStyleOptionViewItem& option,
                                                   qsizetype row)
{
    // This return comes before the painter's state is saved. Each return after the save has to
    // restore it, or the pen and clip of this row would carry over to the next.
    const FormEntryRow* painted = sortedFormEntryAt(row);
    if (!painted)
        return;
    const FormEntryRow& entry = *painted;
    const QPalette& palette = option.palette;
    const QRect rect = option.rect;
    painter->save();
    if (entry.isSectionTitle()) {
        // "HeaderCell"
        isGroupRow(row);
        painter->fillRect(rect, palette.color(QPalette::AlternateBase));
        paintSectionTitle(painter, rect, palette, kTextInsetFormEntrySingleColumnViewController, titleTextForRow(row));
        painter->restore();
        return;
    }
    if (entry.kind == FormEntryRow::Summary) {
        // "FooterCell": the summary's "calc" text.
        painter->fillRect(rect, palette.color(QPalette::Window));
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(rect.adjusted(kTextInsetFormEntrySingleColumnViewController, 0, -6, 0), Qt::AlignVCenter | Qt::AlignRight,
                          entry.text);
        painter->restore();
        return;
    }

    const auto record = recordAtRow(row);
    if (!record) {
        painter->restore();
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    // Without a hex value the colour stays invalid, so the row takes the normal base colour. A
    // selected row shows the highlight whatever the record's colour is.
    const QColor background = record->recordColourHex().isEmpty() ? QColor() : record->recordColour();
    QColor textColour = palette.color(QPalette::Text);
    if (selected) {
        painter->fillRect(rect, palette.color(QPalette::Highlight));
        textColour = palette.color(QPalette::HighlightedText);
    } else if (background.isValid() && background.alpha() > 0) {
        painter->fillRect(rect, background);
        // Text that reads on the record's colour.
        textColour = AppKitUtilities::isLightColour(background) ? QColor(Qt::black) : QColor(Qt::white);
    } else {
        painter->fillRect(rect, palette.color(QPalette::Base));
    }
    // A thin separator between records.
    painter->setPen(palette.color(QPalette::Mid));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    // "DataCellImage": the picture at the field's icon width.
    int textLeft = rect.left() + kTextInsetFormEntrySingleColumnViewController;
    // This may only start a request and return an empty image. The row is then painted without its
    // picture, and again once the picture arrives.
    const QImage picture = pictureForRow(row);
    const auto form = layoutFormForRecord(record);
    const auto fields = form ? form->listViewFields() : QVForm::FieldList();
    const auto first = fields.isEmpty() ? nullptr : fields.first();
    if (first && (first->fieldType() == kPhotoFormEntrySingleColumnViewController || first->fieldType() == kContact) &&
        record->valueForField(first).isValid()) {
        const int iconWidth = first->valueForKey(QStringLiteral("iconWidth")).toInt();
        if (iconWidth > 0 && !picture.isNull()) {
            // The picture is fitted into the icon width and the row height less 4, keeping its
            // proportions. A 400 by 300 picture at icon width 80 in a row 64 high is drawn 80 by
            // 60, with 2 points above and below.
            const QSizeF size = QSizeF(picture.size()).scaled(QSizeF(iconWidth, rect.height() - 4), Qt::KeepAspectRatio);
            const QRectF target(rect.left() + kPictureInset, rect.top() + (rect.height() - size.height()) / 2,
                                size.width(), size.height());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(target, picture);
        }
        // The room for the picture is kept even while the picture is missing, so the text does not
        // jump when it arrives. With an icon width of 80 the text starts 10 + 80 + 6 = 96 from the
        // row's left edge.
        if (iconWidth > 0)
            textLeft = rect.left() + kPictureInset + iconWidth + 6;
    }

    // The text: the first line and the others in their fonts.
    auto text = rowText(record, form);
    // The width is kept at 1 or more because QTextDocument reads -1 as no wrapping at all.
    text->setTextWidth(std::max(1, rect.right() - textLeft - 4));
    {
        // The text is made in the application's text colour; here it reads on the row.
        QTextCursor all(text.get());
        all.select(QTextCursor::Document);
        QTextCharFormat colour;
        colour.setForeground(textColour);
        // Merging sets only the foreground, so the separate fonts of the first line and the others
        // survive.
        all.mergeCharFormat(colour);
    }
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette;
    context.palette.setColor(QPalette::Text, textColour);
    const qreal textHeight = text->size().height();
    // Text shorter than the row is centred; taller text starts at the top and is cut off by the
    // clip below. The clip is given in the moved coordinates, so it must follow the translation.
    painter->translate(textLeft, rect.top() + std::max(0.0, (rect.height() - textHeight) / 2));
    painter->setClipRect(QRectF(0, 0, rect.right() - textLeft, rect.height()));
    text->documentLayout()->draw(painter, context);
    painter->restore();

    // The stripe: 5 points, round caps, at the leading edge.
    if (const auto stripe = rowIndicatorColour(record)) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(*stripe, 5, Qt::SolidLine, Qt::RoundCap));
        const bool rtl = option.direction == Qt::RightToLeft;
        // QRect::right() is one less than left plus width, hence the + 1. In a row from 0 with
        // width 300 the stripe is at 4, or at 299 + 1 - 4 = 296 from right to left, the same
        // distance from its edge.
        const qreal x = rtl ? rect.right() + 1 - 4 : rect.left() + 4;
        painter->drawLine(QPointF(x, rect.top() + 4), QPointF(x, rect.top() + rect.height() - 3));
        painter->restore();
    }
}

// --- Deleting ---

QMenu* FormEntrySingleColumnViewController::contextMenuForRow(qsizetype row, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* remove = menu->addAction(localized("Delete"));
    remove->setObjectName(QStringLiteral("deleteRowAction"));
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    // The menu is the connection's context, so the connection ends with it. The row is checked
    // only when the action is triggered: deleteRowAction ignores titles and summaries, although
    // the menu opens on them too.
    QObject::connect(remove, &QAction::triggered, menu, [weak, row] {
        if (auto list = std::static_pointer_cast<FormEntrySingleColumnViewController>(weak.lock()))
            list->deleteRowAction(row);
    });
    return menu;
}

int FormEntrySingleColumnViewController::confirmDeleteRecord(const std::shared_ptr<QVFormEntry>& record)
{
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (defaults && defaults->boolForKey(RLN::deleteRecordsAlertSuppress)) {
        deleteOneRecord(record);
        // This value tells deleteRowAction that the record was deleted without a question. It
        // differs from the first button's code, but the caller treats both as a completed delete.
        return -1001;
    }
    const auto from = linkedFromField();
    const bool unlinking = from && linkedFromFormEntry() && from->linkToFormType() == u"manyToMany";
    AlertRequest request = deleteRecordsAlertRequest(unlinking);
    // Modal: the answer is there when present returns.
    int result = kAlertFirstButtonReturn + 1;
    bool suppressed = false;
    AlertPresenter::shared()->present(request, [&](const AlertResponse& response) {
        result = response.response;
        suppressed = response.suppressed;
    });
    if (result == kAlertFirstButtonReturn) {
        deleteOneRecord(record);
        // The wish not to be asked again is stored only with a confirmed delete. Ticking it and
        // then cancelling changes nothing, and the next delete asks again.
        if (suppressed && defaults)
            defaults->setBool(true, RLN::deleteRecordsAlertSuppress);
    }
    return result;
}

void FormEntrySingleColumnViewController::deleteRowAction(qsizetype row)
{
    if (!m_tableView || !shouldSelectRow(row))
        return;
    const auto record = recordAtRow(row);
    if (!record)
        return;
    // The selection is read before the alert and the removal, since both the delete and the
    // model's change can alter it.
    const qv::IndexSet selectedRows = presentation() ? presentation()->selectedRows() : qv::IndexSet();
    const qsizetype selectedRow = selectedRows.isEmpty() ? -1 : selectedRows.firstIndex();
    const int result = confirmDeleteRecord(record);
    if (result != kAlertFirstButtonReturn && result != -1001)
        return;

    const QString id = record->documentID();
    auto& rows = mutableSortedFormEntries();
    // The record is looked up again by identifier, because the row number may be out of date after
    // the modal alert and the delete itself. If the row is already gone, the lists and the model
    // are left alone.
    const qsizetype at = FormEntryRowList::indexOfRecord(rows, id);
    if (at >= 0) {
        // Qt needs the start announced while the model still counts the row, and the end once it
        // is gone, so the change to the rows has to stand between the two calls.
        m_model->beginRemoving(int(at));
        rows.removeAt(at);
        auto& records = mutableRecordsWithoutSections();
        // The list without sections has its own positions: in T, a, b the record b is at 2, while
        // among the records alone it is at 1.
        const qsizetype plain = FormEntryRowList::indexOfRecord(records, id);
        if (plain >= 0)
            records.removeAt(plain);
        m_model->endRemoving();
    }
    cachedRowHeights().remove(id);
    m_pictures.remove(id);
    // Lets go of loaded records so that later lookups fetch them anew; those with unsaved edits
    // stay in the cache.
    recordCache().clear();
    updateRecordCount();

    const auto form = selection() ? selection()->selectedForm() : selectedForm();
    // In a form arranged by a date field, a deleted record also takes a date away, so observers of
    // that field are told its values have changed.
    if (const auto dateField = form ? form->arrangeByDateField() : nullptr)
        qv::NotificationCenter::defaultCenter().post(RLN::dateValueUpdated, dateField.get(),
                                                     {{RLN::dateFieldKey, QVariant::fromValue(docstore::ModelPtr(dateField))}});
    // The selection moves only if the deleted row was the first one selected; deleting another row
    // through its menu leaves it alone. The list is held weakly because it may be closed within
    // the 200 ms.
    if (selectedRow == row) {
        const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
        qv::after(200ms, weak, [weak, row] {
            if (auto list = std::static_pointer_cast<FormEntrySingleColumnViewController>(weak.lock())) {
                // The row above the deleted one is the starting point for selectRowAfterDelete and
                // has to be set first. For row 0 it is -1.
                list->setFirstSelectedRow(row - 1);
                list->selectRowAfterDelete();
            }
        });
    }
}
