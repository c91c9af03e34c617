/*
 * Shows the start of a note in a table row, measures the row to fit it and opens the note editor
 * from a button. Drawing goes from viewForTableColumn() through fillTextView() to shownText();
 * measuring goes from heightOfRow() to rowHeight(). Both take the styled text from styledStart(),
 * which caches it, and heightOfRow() caches its last result as well. A generation counter links
 * the two caches, so that a new reading of the styled text makes the row be measured again. When
 * the document reports a save, updateCell() refills the view and then has the rows resized.
 */
#include "recordeditor/NoteCellController.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/RecordEditorLogic.h"
#include "recordlist/RecordListNotifications.h"
#include "widgets/QVButton.h"

#include "foundation/Localization.h"

#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTextEdit>

#include <cmath>

namespace {

// The value cell's margins (40 left of the text, 6 right), the accessory button and the gap.
constexpr qreal kNoteCellChrome = 40 + 6 + 24 + 4 + 8;

// The note as the row shows it. Its size comes from the row height the controller measures, not
// from the text view's own liking (the table sizes rows by their cells' hints).
class NoteCellTextView : public QTextEdit
{
public:
    using QTextEdit::QTextEdit;
    QSize sizeHint() const override { return {120, 20}; }
    QSize minimumSizeHint() const override { return {40, 16}; }
};

// The floor of 120 keeps a column that is very narrow or not laid out yet from wrapping the text
// into a huge height: a width of -12 is measured as 120.
qreal noteCellTextHeight(QTextDocument& text, qreal width)
{
    text.setTextWidth(std::max<qreal>(width, 120));
    return text.size().height();
}

} // namespace

NoteCellController::NoteCellController(const RowControllerArguments& arguments)
    : QVBaseCellController(arguments)
{
    // The document is given as the sender to listen to, so saves in other documents do not refill
    // this row. Without a document the row gets no such updates.
    if (const auto document = databaseDocument())
        qv::NotificationCenter::defaultCenter().addObserver(
            static_cast<const QObject*>(this), RecordListNotifications::numberValueChanged,
            document.get(), [this](const qv::Notification&) { updateCell(); });
}

// The caller owns the result. A styled note that gives no document falls back to the plain value,
// and a value that is not a string shows as empty.
std::unique_ptr<QTextDocument> NoteCellController::shownText() const
{
    if (!m_formEntry || !m_field)
        return std::make_unique<QTextDocument>();
    // The row shows the start of the note, as much as its height is measured from; the note
    // editor shows it whole. Reading and laying out all of a note of megabytes would hold the
    // window for minutes.
    if (!m_field->valueForKey(QStringLiteral("isPlainTextNote")).toBool())
        if (const QTextDocument* start = styledStart()) {
            // The ellipsis goes into a copy: put into the cached document, it would be added again
            // at each call and would be measured too.
            std::unique_ptr<QTextDocument> styled(start->clone());
            if (m_styledStartIsCut) {
                QTextCursor end(styled.get());
                end.movePosition(QTextCursor::End);
                end.insertText(QString(QChar(0x2026)));
            }
            return styled;
        }
    auto text = std::make_unique<QTextDocument>();
    const QVariant value = m_formEntry->valueForField(m_field);
    text->setPlainText(value.typeId() == QMetaType::QString ? shownStart(value.toString()) : QString());
    return text;
}

// The result belongs to this controller and lasts until the next reading replaces it, so callers
// copy it or use it at once. The cache members are mutable because measuring and drawing reach
// this through const methods.
const QTextDocument* NoteCellController::styledStart() const
{
    if (!m_formEntry || !m_field)
        return nullptr;
    // The archive is read once for as long as the record holds it: the row is measured and
    // drawn many times while the record shows, and reading an archive of megabytes is slow.
    const QVariantMap values = m_formEntry->mutableValues();
    // Both stored forms are compared, since a change to either of them may change what is shown.
    const QVariant archive = values.value(QVFormEntry::attributedValueKey(m_field->documentID()));
    const QVariant plain = values.value(m_field->documentID());
    const auto same = [](const QVariant& a, const QVariant& b) {
        if (a.typeId() != b.typeId())
            return false;
        if (a.typeId() != QMetaType::QString)
            return a == b;
        // The same stored text shares its data; comparing megabytes would cost what reading does.
        const QString x = a.toString(), y = b.toString();
        // The cheap tests come first: size, then shared data, and the characters are compared only
        // if those do not settle it.
        return x.size() == y.size() && (x.constData() == y.constData() || x == y);
    };
    if (!m_styledStartRead || !same(archive, m_styledStartArchive) || !same(plain, m_styledStartPlain)) {
        m_styledStart = m_formEntry->attributedValueStartForField(m_field, RecordEditorLogic::kMeasuredValueLength,
                                                                  &m_styledStartIsCut);
        // Holding the stored values also keeps their text alive, so an equal data address in the
        // next comparison really means the same text.
        m_styledStartArchive = archive;
        m_styledStartPlain = plain;
        m_styledStartRead = true;
        // Raised even when the reading gives null, so that a height measured from the earlier text
        // is not used again.
        ++m_styledStartGeneration;
    }
    return m_styledStart.get();
}

// The lengths tell whether anything was cut: a note that fits in the prefix comes back as it is,
// without the ellipsis.
QString NoteCellController::shownStart(const QString& note)
{
    const QString start = RecordEditorLogic::measuredPrefix(note);
    return start.size() < note.size() ? start + QChar(0x2026) : start;
}

QWidget* NoteCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    const QVariant value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    if (column == kLabelColumn) {
        auto* cell = makeLabelCell(RecordEditorLogic::showsRequiredMarker(*m_field, value));
        cell->setObjectName(QStringLiteral("TopAlignedLabelCell"));
        if (labelText())
            labelText()->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
        // Together with the top alignment this puts the name beside the first lines of the note,
        // instead of at the middle of a tall row.
        cell->layout()->setContentsMargins(10, 8, 10, 2);
        return cell;
    }
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("NoteCell"));
    auto* text = new NoteCellTextView(cell);
    // The view acts as a label: it takes no focus or typing and has no frame or scroll bars, as
    // the row grows to the text and editing happens in the editor window.
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->viewport()->setAutoFillBackground(false);
    text->setAttribute(Qt::WA_TranslucentBackground);
    text->setFocusPolicy(Qt::NoFocus);
    text->setAccessibleName(m_field->name());
    text->document()->setDocumentMargin(6);
    cell->textView = text;
    cell->layout()->addWidget(text);
    addAccessoryButton(cell, QStringLiteral("\u270E"), qv::localized("Edit the note"));
    static_cast<QHBoxLayout*>(cell->layout())->setAlignment(cell->accessoryButton, Qt::AlignTop);
    cell->accessoryButton->show();
    QObject::connect(cell->accessoryButton.data(), &QAbstractButton::clicked, this,
                     [this] { accessoryButtonAction(); });
    // fillTextView() finds the view through m_currentCellView, so textView has to be set before
    // this call.
    fillTextView();
    return cell;
}

// Does nothing until a data cell with a text view exists. A plain note is written into the view's
// present document; a styled one brings its own document, which replaces it.
void NoteCellController::fillTextView()
{
    QTextEdit* view = m_currentCellView ? m_currentCellView->textView.data() : nullptr;
    if (!view || !m_field)
        return;
    auto text = shownText();
    view->clear();
    if (m_field->valueForKey(QStringLiteral("isPlainTextNote")).toBool()) {
        view->setPlainText(text->toPlainText());
        // Without a value colour the text keeps the palette's, which follows light and dark.
        if (const QColor colour = colourFromText(m_field->valueColour()); colour.isValid()) {
            QPalette palette = view->palette();
            palette.setColor(QPalette::Text, colour);
            view->setPalette(palette);
        }
    } else {
        // A QPointer, because the text edit may delete a document of its own when another is set.
        // One handed over by an earlier call has the view as its parent and is deleted below;
        // otherwise each refill would leave one behind.
        QPointer<QTextDocument> previous = view->document();
        QTextDocument* shown = text.release();
        // Ownership passes from the unique_ptr to the view. The margin is set again because it
        // belongs to the document, not to the view.
        shown->setParent(view);
        shown->setDocumentMargin(6);
        view->setDocument(shown);
        if (previous && previous.data() != shown && previous->parent() == view)
            previous->deleteLater();
    }
}

void NoteCellController::accessoryButtonAction()
{
    if (m_parentViewController)
        m_parentViewController->setActiveCellController(this);
    QPointer<NoteCellController> self(this);
    // The editor opens after the click has been handled. By then the row or its parent may be
    // gone, hence the check.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_parentViewController)
            return;
        self->m_parentViewController->showNoteFieldEditor(self->m_formEntry, self->m_field);
    });
}

void NoteCellController::updateCell()
{
    fillTextView();
    QPointer<NoteCellController> self(this);
    // The resize is put off to the next turn of the event loop; heightOfRow() then finds the
    // changed note and measures it anew.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_parentViewController)
            self->m_parentViewController->resizeRows();
    });
}

// The margins, button and gap add up to 82, so a value column of 250 leaves 168 for the text.
qreal NoteCellController::textWidthForColumn(qreal columnWidth)
{
    return columnWidth - kNoteCellChrome;
}

// With a label 20 high, a table row height of 28 and a text 50 high, a plain note gives 50 + 15 =
// 65 and a styled one 50 + 30 = 80. A value that is no text gives the larger of 20 + 12 = 32 and
// 28, so 32. An invalid value is measured as empty text.
double NoteCellController::rowHeight(const HeightInput& input)
{
    QTextDocument label;
    label.setDocumentMargin(0);
    label.setDefaultFont(input.labelFont);
    label.setPlainText(input.name);
    qreal labelHeight = noteCellTextHeight(label, input.labelColumnWidth - 30);
    qreal valueHeight = input.tableRowHeight;
    if (input.styled) {
        // Cutting the text and setting its width would change the document that styledStart()
        // keeps, so a copy is measured.
        std::unique_ptr<QTextDocument> text(input.styled->clone());
        QVLayoutItem::truncateStyledText(*text, RecordEditorLogic::kMeasuredValueLength);
        valueHeight = std::max({noteCellTextHeight(*text, textWidthForColumn(input.valueColumnWidth)) + 30,
                                labelHeight, input.tableRowHeight});
    } else if (!input.value.isValid() || input.value.typeId() == QMetaType::QString) {
        QTextDocument text;
        text.setDefaultFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        text.setPlainText(shownStart(input.value.toString()));
        valueHeight = std::max({noteCellTextHeight(text, textWidthForColumn(input.valueColumnWidth)) + 15,
                                labelHeight, input.tableRowHeight});
    } else {
        labelHeight += 12;
    }
    return std::ceil(std::max(labelHeight, valueHeight));
}

// Without a field no height is given. Without a table the defaults of HeightInput stand in for the
// widths and the row height.
std::optional<double> NoteCellController::heightOfRow(QTableView* table, int)
{
    if (!m_field)
        return std::nullopt;
    HeightInput input;
    input.name = m_field->name();
    input.labelFont = m_labelFont;
    if (table) {
        input.labelColumnWidth = table->columnWidth(0);
        // The value column stretches to the viewport; its width reads short before it is laid out.
        input.valueColumnWidth =
            std::max<qreal>(table->columnWidth(1), table->viewport()->width() - table->columnWidth(0));
        input.tableRowHeight = table->verticalHeader()->defaultSectionSize();
    }
    input.value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    // Has to come before the comparison below, because styledStart() may read the note again and
    // raise the generation.
    if (m_formEntry && !m_field->valueForKey(QStringLiteral("isPlainTextNote")).toBool())
        input.styled = styledStart();
    // The table asks for the height again and again while it lays its rows out; the note is
    // laid out again only when the note, the font or a width changed.
    const QString plain = input.value.typeId() == QMetaType::QString ? input.value.toString() : QString();
    // The address of the styled document is not enough, as a new document may be allocated where
    // the old one was; the generation tells them apart. Plain text is compared by address and
    // size, without looking at its characters, so an equal note in another buffer is merely
    // measured once more.
    const bool same = m_measured && m_measuredInput.name == input.name &&
                      m_measuredInput.labelFont == input.labelFont &&
                      m_measuredInput.labelColumnWidth == input.labelColumnWidth &&
                      m_measuredInput.valueColumnWidth == input.valueColumnWidth &&
                      m_measuredInput.tableRowHeight == input.tableRowHeight &&
                      m_measuredInput.styled == input.styled &&
                      m_measuredStyledGeneration == m_styledStartGeneration &&
                      m_measuredInput.value.typeId() == input.value.typeId() &&
                      (input.value.typeId() == QMetaType::QString
                           ? m_measuredPlain.constData() == plain.constData() && m_measuredPlain.size() == plain.size()
                           : m_measuredInput.value == input.value);
    if (!same) {
        m_measuredHeight = rowHeight(input);
        m_measuredInput = input;
        m_measuredPlain = plain;
        m_measuredStyledGeneration = m_styledStartGeneration;
        m_measured = true;
    }
    return m_measuredHeight;
}
