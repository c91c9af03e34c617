/*
 * Shows a record list as a wrapping grid of photo tiles, under a bar that sets the tile size and
 * the photo field. The rows stay in the inherited list: the model exposes their numbers and the
 * delegate passes sizing and painting back to the controller, so a view row is always an index
 * into `sortedFormEntries`. Previews are fetched when a tile is first painted, kept in a bounded
 * cache, and drawn by a redraw once they arrive. The tile size is stored per form in the
 * document's defaults, the photo field in the form itself. `setUpWithSelection` brings these
 * together before it loads the rows and selects the first record.
 */
#include "recordlist/PhotoGridViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGTableGrid.h" // the list's header needs the grid complete
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Localization.h"
#include "foundation/Scheduler.h"

#include <QtCore/QAbstractListModel>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;
using qv::localized;

namespace {

constexpr int kHeaderHeight = 23;
constexpr int kSpacing = 8;
constexpr int kLabelHeight = 18;

// Takes only the first photo of the list, from a map's "filename" or as the bare name. An empty
// result means there is no picture to ask for.
QString photoName(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    const QVariantList list = value.toList();
    if (list.isEmpty())
        return {};
    const QVariant first = list.first();
    return first.typeId() == QMetaType::QVariantMap
               ? first.toMap().value(QStringLiteral("filename")).toString()
               : first.toString();
}

} // namespace

// Holds no rows of its own but reads the controller's list at each call, so the view must be told
// through `reset` whenever that list changes.
class PhotoGridViewController::RowsModel : public QAbstractListModel
{
public:
    explicit RowsModel(PhotoGridViewController* list) : m_list(list) {}
    int rowCount(const QModelIndex& parent) const override
    {
        // A valid parent is a tile, and tiles have no children.
        return parent.isValid() ? 0 : int(m_list->sortedFormEntries().size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only the accessible text and the tooltip are answered here; the visible label is drawn
        // by `paintRow`.
        if (!index.isValid() || (role != Qt::AccessibleTextRole && role != Qt::ToolTipRole))
            return {};
        return m_list->textForRow(index.row());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        const auto& rows = m_list->sortedFormEntries();
        // Section titles and summaries are enabled but cannot be selected, so clicking or
        // extending a selection picks up records only. The bounds test covers an index older than
        // the present list.
        return index.row() < rows.size() && rows[index.row()].isRecord()
                   ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                   : Qt::ItemIsEnabled;
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
        // Has to follow the reset, which makes the view forget its hidden rows.
        m_list->hideSummaryRows();
    }

private:
    PhotoGridViewController* m_list;
};

// Sizes come from the controller's present tile size and not from the model, so a new size needs a
// new layout and no model change.
class PhotoGridViewController::TileDelegate : public QStyledItemDelegate
{
public:
    TileDelegate(PhotoGridViewController* list, QObject* parent) : QStyledItemDelegate(parent), m_list(list) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return m_list->sizeOfRow(index.row());
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_list->paintRow(painter, option, index.row());
    }

private:
    PhotoGridViewController* m_list;
};

// The delayed callbacks rely on `weak_from_this`, which works only for an object owned by a shared
// pointer.
std::shared_ptr<PhotoGridViewController> PhotoGridViewController::create()
{
    return std::shared_ptr<PhotoGridViewController>(new PhotoGridViewController());
}

PhotoGridViewController::PhotoGridViewController()
{
    setShowColumnTableView(false);
}

PhotoGridViewController::~PhotoGridViewController()
{
    // The model and the delegate hold a bare pointer to this controller, so they are detached in
    // case the view lives on after it.
    if (m_collectionView) {
        m_collectionView->setItemDelegate(nullptr);
        m_collectionView->setModel(nullptr);
    }
}

// Fills the widget members that the rest of the class works on; the model and the delegate are
// children of the view and go with it.
std::unique_ptr<FormEntryListPresentation> PhotoGridViewController::makeRowsPresentation(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("photoGridView"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(box);
    bar->setObjectName(QStringLiteral("photoGridBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 3, 6, 3);
    m_arrangeBy = new QComboBox(bar);
    m_arrangeBy->setObjectName(QStringLiteral("arrangeByPopupButton"));
    m_arrangeBy->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_smallest = new QToolButton(bar);
    m_smallest->setObjectName(QStringLiteral("smallestPhotoButton"));
    m_smallest->setText(QStringLiteral("\u25AB"));
    m_smallest->setToolTip(localized("Smallest"));
    m_slider = new QSlider(Qt::Horizontal, bar);
    m_slider->setObjectName(QStringLiteral("photoSizeSlider"));
    m_slider->setRange(80, 320);
    // Set before the signals are connected, so the starting size of 120 is not stored as if the
    // user had chosen it.
    m_slider->setValue(120);
    m_slider->setMaximumWidth(160);
    m_largest = new QToolButton(bar);
    m_largest->setObjectName(QStringLiteral("largestPhotoButton"));
    m_largest->setText(QStringLiteral("\u25A2"));
    m_largest->setToolTip(localized("Largest"));
    barLayout->addWidget(m_arrangeBy);
    barLayout->addStretch(1);
    barLayout->addWidget(m_smallest);
    barLayout->addWidget(m_slider);
    barLayout->addWidget(m_largest);
    layout->addWidget(bar);

    m_collectionView = new QListView(box);
    m_collectionView->setObjectName(QStringLiteral("collectionView"));
    m_collectionView->setViewMode(QListView::IconMode);
    m_collectionView->setFlow(QListView::LeftToRight);
    m_collectionView->setWrapping(true);
    m_collectionView->setResizeMode(QListView::Adjust);
    m_collectionView->setMovement(QListView::Static);
    // Tiles, full-width section titles and empty summary rows differ in size, so the view has to
    // ask for each one.
    m_collectionView->setUniformItemSizes(false);
    // The view pads an item on each side, so half the spacing here adds up to 8 points between
    // neighbours.
    m_collectionView->setSpacing(kSpacing / 2);
    m_collectionView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_collectionView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_collectionView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_model = new RowsModel(this);
    m_model->setParent(m_collectionView);
    m_collectionView->setModel(m_model);
    m_collectionView->setItemDelegate(new TileDelegate(this, m_collectionView));
    layout->addWidget(m_collectionView, 1);

    // Comes after `setModel`, which gives the view a new selection model; an earlier connection
    // would listen to the old one.
    QObject::connect(m_collectionView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { tilesSelectionChanged(); });
    QObject::connect(m_slider, &QSlider::valueChanged, this, [this] { changePhotoSize(); });
    QObject::connect(m_smallest, &QToolButton::clicked, this, [this] { changePhotoSizeToSmallest(); });
    QObject::connect(m_largest, &QToolButton::clicked, this, [this] { changePhotoSizeToLargest(); });
    // `activated` is sent for a choice by the user and not when the menu is rebuilt in code.
    QObject::connect(m_arrangeBy, &QComboBox::activated, this, [this](int index) { selectArrangeByField(index); });
    QObject::connect(m_collectionView, &QAbstractItemView::doubleClicked, this, [this] { doubleClickedRecord(); });

    RowsModel* model = m_model;
    // The list lays the presentation's widget out: the bar goes with it.
    return std::make_unique<FormEntryItemViewPresentation>(
        m_collectionView, FormEntryListPresentation::Mode::Photo, [model] { model->reset(); }, box);
}

// The selection's form comes before the list's own. Without either the key is empty, and callers
// then neither read nor store a size.
QString PhotoGridViewController::sizeKey() const
{
    const auto sel = selection();
    const auto form = sel && sel->selectedForm() ? sel->selectedForm() : selectedForm();
    return form ? QStringLiteral("photo-grid-size-") + form->documentID() : QString();
}

// `store` is false when the size has just been read from the defaults, which then need no writing.
void PhotoGridViewController::applyItemSize(int size, bool store)
{
    m_itemSize = size;
    if (store) {
        const auto document = databaseDocument();
        if (const auto defaults = document ? document->documentDefaults() : nullptr; defaults && !sizeKey().isEmpty())
            defaults->setDouble(size, sizeKey());
    }
    // The delegate's size hints have changed without any signal from the model, so the layout is
    // asked for explicitly, after `m_itemSize` is set.
    if (m_collectionView)
        m_collectionView->doItemsLayout();
}

// The order matters: the form must be known before its size and photo field are looked up, and
// both must be set before the rows load and the tiles are painted.
void PhotoGridViewController::setUpWithSelection(const std::shared_ptr<QVSelection>& sel)
{
    // Asked for first because the slider and the menu used below are made together with the view.
    view();
    // Keeps `tilesSelectionChanged` silent while loading the rows changes the selection.
    m_settingUp = true;
    // 1.
    setSelection(sel);
    const auto form = sel ? sel->selectedForm() : nullptr;
    if (form)
        setSelectedForm(form);
    // 2, 3. The stored size, at least the slider's minimum.
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    // Without a document or a form this is 0, which the next test raises to the slider's minimum
    // of 80.
    double stored = defaults && !sizeKey().isEmpty() ? defaults->doubleForKey(sizeKey()) : 0;
    if (stored < m_slider->minimum())
        stored = m_slider->minimum();
    {
        // Keeps the slider from sending the value back through `changePhotoSize`, which would
        // store it again.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(int(std::floor(stored)));
    }
    applyItemSize(int(std::floor(stored)), false);
    // 4. The photo field, the form's first when it has none yet.
    m_selectedField = form ? form->arrangeByPhotoField() : nullptr;
    if (!m_selectedField && form) {
        const auto photos = form->photoFields();
        if (!photos.isEmpty()) {
            m_selectedField = photos.first();
            // Saved in the form, so the next visit finds the field already chosen; showing a grid
            // for the first time can thus change the form.
            form->setToOne(QStringLiteral("arrangeByPhotoField"), m_selectedField);
            form->save();
        }
    }
    // 5.
    rebuildArrangeBy();
    // 6, 7. Sections come from the list's own settings; load the rows.
    m_previews.clear();
    formSelectionChanged(sel);
    m_settingUp = false;
    // 8. The first record.
    const auto& rows = sortedFormEntries();
    qsizetype first = -1;
    // A list arranged in sections starts with a title, so the first record may be at row 1 or
    // later. `first` stays -1 when there is none, and nothing is selected.
    for (qsizetype row = 0; row < rows.size(); ++row)
        if (rows[row].isRecord()) {
            first = row;
            break;
        }
    if (first < 0)
        return;
    recordSelected(qv::IndexSet{first});
    // 9. The tile itself, once the grid has laid it out; nothing when it has gone meanwhile.
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    // Runs in a later turn of the event loop. The weak pointer lets the grid go in the meantime,
    // and the rows are searched again because the list may have been reloaded since.
    qv::after(0ms, weak, [weak] {
        auto grid = std::static_pointer_cast<PhotoGridViewController>(weak.lock());
        if (!grid || !grid->presentation())
            return;
        // The tile of the record chosen above, also when loading the list highlighted a
        // remembered one (the tile and the record shown beside the grid must agree). A tile
        // chosen before the grid had its size was scrolled to in a smaller viewport: bring
        // it, with its section's title, into view again.
        const auto& now = grid->sortedFormEntries();
        for (qsizetype row = 0; row < now.size(); ++row)
            if (now[row].isRecord()) {
                const auto selected = grid->presentation()->selectedRows();
                if (selected.count() == 1 && selected.firstIndex() == row)
                    grid->presentation()->scrollRowToVisible(row, false);
                else
                    grid->presentation()->selectRow(row, 0);
                return;
            }
    });
}

// Entry 0 serves as the button's title ("Arrange by Cover") and carries no identifier; the photo
// fields with a name follow from 1. It has to run after each change of `m_selectedField`, or the
// title shows the previous field.
void PhotoGridViewController::rebuildArrangeBy()
{
    if (!m_arrangeBy)
        return;
    const QSignalBlocker quiet(m_arrangeBy);
    m_arrangeBy->clear();
    const auto sel = selection();
    const auto form = sel && sel->selectedForm() ? sel->selectedForm() : selectedForm();
    const QString title = m_selectedField ? m_selectedField->name() : localized("< Unspecified >");
    m_arrangeBy->addItem(localized("Arrange by %@").replace(QStringLiteral("%@"), title));
    if (form)
        for (const auto& field : form->photoFields())
            if (field && !field->name().isEmpty())
                m_arrangeBy->addItem(field->name(), field->documentID());
    m_arrangeBy->setCurrentIndex(0);
}

// Runs for each change of the slider's value, so dragging resizes the tiles and stores the size as
// it goes.
void PhotoGridViewController::changePhotoSize()
{
    if (m_slider)
        applyItemSize(int(std::floor(m_slider->value())), true);
}

void PhotoGridViewController::changePhotoSizeToSmallest()
{
    if (!m_slider)
        return;
    applyItemSize(m_slider->minimum(), true);
    // Signals are blocked while the slider follows, as `changePhotoSize` would otherwise lay out
    // and store the same size a second time.
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(m_slider->minimum());
}

void PhotoGridViewController::changePhotoSizeToLargest()
{
    if (!m_slider)
        return;
    applyItemSize(m_slider->maximum(), true);
    // Blocked for the same reason as in `changePhotoSizeToSmallest`.
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(m_slider->maximum());
}

void PhotoGridViewController::selectArrangeByField(int index)
{
    // Index 0 is the title entry, so choosing it changes nothing.
    if (!m_arrangeBy || index <= 0 || index >= m_arrangeBy->count())
        return;
    const QString id = m_arrangeBy->itemData(index).toString();
    const auto sel = selection();
    const auto form = sel && sel->selectedForm() ? sel->selectedForm() : selectedForm();
    if (!form)
        return;
    // The field is looked up afresh by its identifier; one removed since the menu was built is not
    // found, and the choice is dropped.
    std::shared_ptr<QVField> chosen;
    for (const auto& field : form->photoFields())
        if (field && field->documentID() == id)
            chosen = field;
    if (!chosen)
        return;
    m_selectedField = chosen;
    form->setToOne(QStringLiteral("arrangeByPhotoField"), chosen);
    form->save();
    rebuildArrangeBy();
    // Every preview is made again from the new field.
    sectionTitleRowNumbers().clear();
    m_previews.clear();
    // A request still running for the old field does no harm when it answers: its key names that
    // field, so its picture cannot appear for the new one.
    m_pendingPreviews.clear();
    refreshFormEntries();
    if (presentation())
        presentation()->reloadData();
}

// Only hides rows and never shows them again; that is left to the view's reset, so this has to run
// after each one. Section titles are hidden only while the list hides its sections.
void PhotoGridViewController::hideSummaryRows()
{
    if (!m_collectionView)
        return;
    const auto& rows = sortedFormEntries();
    for (qsizetype row = 0; row < rows.size(); ++row)
        if (rows[row].kind == FormEntryRow::Summary || (isHidingSections() && rows[row].isSectionTitle()))
            m_collectionView->setRowHidden(int(row), true);
}

// A tile is its picture square plus the label, so size 120 gives 120 by 138. In a viewport 600
// wide a section title is 590 by 23, which leaves no room for a tile beside it.
QSize PhotoGridViewController::sizeOfRow(qsizetype row) const
{
    const auto& rows = sortedFormEntries();
    if (row < 0 || row >= rows.size())
        return {};
    if (rows[row].isSectionTitle()) {
        // A full-width header breaks the line of tiles.
        const int width = m_collectionView ? m_collectionView->viewport()->width() - kSpacing - 2 : 200;
        // A viewport narrower than the margins would give a width of zero or less.
        return {std::max(1, width), kHeaderHeight};
    }
    if (!rows[row].isRecord())
        return {0, 0};
    return {m_itemSize, m_itemSize + kLabelHeight};
}

// Titles and summaries have their own text. A record shows its first list field that passes the
// type test below, and that field's text is returned even when empty, without trying the next.
QString PhotoGridViewController::textForRow(qsizetype row)
{
    const auto& rows = sortedFormEntries();
    if (row < 0 || row >= rows.size())
        return {};
    if (!rows[row].isRecord())
        return rows[row].text;
    const auto record = recordAtRow(row);
    const auto form = record ? record->form() : nullptr;
    if (!form)
        return {};
    for (const auto& field : form->listViewFields()) {
        const QString type = field->fieldType();
        if (type == u"photo" || type == u"drawing" || type == u"signature" || type == u"section")
            continue;
        return form->textForField(field, record, false);
    }
    return {};
}

// Never waits for a picture: it returns a null image while a request is running, and the redraw at
// the end of the request leads back here to find it in the cache.
QImage PhotoGridViewController::previewForRow(qsizetype row)
{
    const auto record = recordAtRow(row);
    if (!record || !m_selectedField)
        return {};
    // Record and field together, as in "rec/field", so one record can have previews of several
    // photo fields side by side.
    const QString key = record->documentID() + u'/' + m_selectedField->documentID();
    if (const QImage* kept = m_previews.object(key))
        return *kept;
    // Scrolling and redraws paint a tile many times over; this keeps them from asking again for a
    // picture already on its way.
    if (m_pendingPreviews.contains(key))
        return {};
    const QString name = photoName(record->valueForField(m_selectedField));
    // Nothing is noted for a record without a photo, so one added later is asked for at the next
    // paint.
    if (name.isEmpty())
        return {};
    // Noted before the request, because an answer given at once removes the key; the other way
    // round it would stay pending and the tile would not be asked for again.
    m_pendingPreviews.insert(key, true);
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    const std::weak_ptr<QVFormEntry> weakRecord = record;
    // Holds the list and the record weakly, so a slow preview keeps neither of them alive.
    record->requestPreviewImageForPhotoNamed(name, [weak, weakRecord, key](const QImage& image, const QString&) {
        // The record keeps no preview of its own for the grid: the bounded cache does.
        if (auto r = weakRecord.lock())
            r->setGridPreviewImage({});
        auto grid = std::static_pointer_cast<PhotoGridViewController>(weak.lock());
        if (!grid)
            return;
        grid->m_pendingPreviews.remove(key);
        // The cache takes ownership of the copy. An empty image is kept too, so a photo without a
        // preview is not asked for at every paint while its entry lasts. The cost of 1 makes the
        // cache's limit a number of images.
        grid->m_previews.insert(key, new QImage(image), 1);
        if (grid->presentation())
            grid->presentation()->redraw();
    });
    // The request may have answered before it returned; the picture then shows in this very paint.
    if (const QImage* kept = m_previews.object(key))
        return *kept;
    return {};
}

// Every way out after `save` needs its own `restore`, or the pen, brush and hints set here would
// leak into the next tile.
void PhotoGridViewController::paintRow(QPainter* painter, const QStyleOptionViewItem& option, qsizetype row)
{
    const FormEntryRow* entry = sortedFormEntryAt(row);
    if (!entry)
        return;
    const QPalette& palette = option.palette;
    const QRect rect = option.rect;
    painter->save();
    if (entry->isSectionTitle()) {
        // Noted as titles are painted, so the map holds only those drawn since it was last
        // cleared.
        sectionTitleRowNumbers().insert(entry->text, row);
        paintSectionTitle(painter, rect, palette, 6, entry->text);
        painter->restore();
        return;
    }
    // Only records draw a box; any other row stays empty.
    const auto record = entry->isRecord() ? recordAtRow(row) : nullptr;
    if (!record) {
        painter->restore();
        return;
    }
    // The box: the record's colour, bordered in the accent colour when selected or highlighted.
    const bool selected = option.state & QStyle::State_Selected;
    const bool highlighted = option.state & QStyle::State_MouseOver;
    // An empty hex text means the record has no colour of its own, and the palette's base is used.
    const QColor fill = record->recordColourHex().isEmpty() ? palette.color(QPalette::Base) : record->recordColour();
    // The inset of 2 leaves room for the 3-wide border, half of which falls outside the box.
    const QRectF box = QRectF(rect).adjusted(2, 2, -2, -2);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(selected || highlighted ? QPen(palette.color(QPalette::Highlight), 3)
                                            : QPen(palette.color(QPalette::Mid), 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(box, 4, 4);

    // Leaves the label's band free at the bottom. At size 120 the box is 116 by 134 and this area
    // a square of 104.
    const QRectF imageArea = box.adjusted(6, 6, -6, -6 - kLabelHeight);
    const QImage preview = previewForRow(row);
    if (!preview.isNull()) {
        // Fits the whole picture without cropping and also enlarges small ones: in a square of
        // 104, 400 by 300 becomes 104 by 78, centred with 13 free above and below.
        const QSizeF size = QSizeF(preview.size()).scaled(imageArea.size(), Qt::KeepAspectRatio);
        const QRectF target(imageArea.center().x() - size.width() / 2, imageArea.center().y() - size.height() / 2,
                            size.width(), size.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, preview);
    }
    QColor textColour = palette.color(QPalette::Text);
    // Only a coloured record needs its own text colour. Pure yellow has a grey value of 215 and
    // gets black text, pure blue has 39 and gets white.
    if (!record->recordColourHex().isEmpty())
        textColour = qGray(fill.rgb()) > 128 ? QColor(Qt::black) : QColor(Qt::white);
    painter->setPen(textColour);
    const QRectF label(box.left() + 4, box.bottom() - kLabelHeight - 2, box.width() - 8, kLabelHeight);
    painter->drawText(label, Qt::AlignCenter,
                      painter->fontMetrics().elidedText(textForRow(row), Qt::ElideRight, int(label.width())));
    painter->restore();
}

void PhotoGridViewController::tilesSelectionChanged()
{
    // During setup the record is chosen by `setUpWithSelection` itself, so selection changes
    // caused by loading are not passed on.
    if (m_settingUp)
        return;
    // recordSelected posts "QVNoRecordSelected" when no tile remains selected.
    tableGridDidChangeRowSelection();
}
