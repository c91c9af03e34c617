/*
 * Combines a flat, editable QComboBox with the drawing of QVComboBoxCell. The setters below store
 * each value twice, in m_properties for callers to read and in m_cell for painting, and then
 * repaint. While the box has no items, presses on the line edit are handed to the box by
 * eventFilter and dropped in mousePressEvent, and updateClickFocus, run as rows come and go, keeps
 * a click from taking the focus. The line edit is transparent and is put back in its place after
 * Qt moves it.
 */
#include "widgets/QVComboBox.h"

#include "widgets/QVCaseComboBoxCell.h"

#include <QtCore/QAbstractItemModel>
#include <QtGui/QFontDatabase>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyleOptionComboBox>
#include <QtWidgets/QStylePainter>

#include <limits>

QVComboBox::QVComboBox(QWidget* parent) : QComboBox(parent)
{
    // Comes first: it creates the line edit that the calls below and QVCaseComboBoxCell rely on.
    setEditable(true);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setInsertPolicy(QComboBox::NoInsert);
    QLineEdit* edit = lineEdit();
    edit->setFrame(false);
    // Not cut at a line edit's 32767 characters (see QVTextField).
    edit->setMaxLength(std::numeric_limits<int>::max());
    clearLineEditBackground();
    edit->installEventFilter(this);
    // Connected to the model in place now; a model set later would need the same connections.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model(), signal, this, &QVComboBox::updateClickFocus);
    connect(model(), &QAbstractItemModel::modelReset, this, &QVComboBox::updateClickFocus);
    // Inside the constructor this uses QVComboBox's own redirectsTextPresses, so a subclass with a
    // different answer has to call updateClickFocus again.
    updateClickFocus();
    m_completion = new QVCaseComboBoxCell(this);
    const QFont rows = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QVComboBoxCell::installRowLook(this, rows);
}

void QVComboBox::setBorderColour(const QColor& colour)
{
    m_properties.borderColour = colour;
    m_cell.borderColour = colour;
    update();
}

void QVComboBox::setFillColour(const QColor& colour)
{
    m_properties.fillColour = colour;
    m_cell.theFillColour = colour;
    update();
}

void QVComboBox::setIsDrawingStroke(bool drawing)
{
    m_properties.isDrawingStroke = drawing;
    m_cell.isDrawingStroke = drawing;
    update();
}

void QVComboBox::setIsDrawingFill(bool drawing)
{
    m_properties.isDrawingFill = drawing;
    m_cell.isDrawingFill = drawing;
    update();
}

void QVComboBox::setStrokeWidth(std::optional<double> width)
{
    m_properties.strokeWidth = width;
    // An unset width is drawn as 1, while m_properties keeps it unset.
    m_cell.theStrokeWidth = width.value_or(1.0);
    update();
}

void QVComboBox::setIsDrawingBaseline(bool drawing)
{
    m_properties.isDrawingBaseline = drawing;
    m_cell.isDrawingBaseline = drawing;
    update();
}

void QVComboBox::setBorderCornerRadius(std::optional<double> radius)
{
    m_properties.borderCornerRadius = radius;
    m_cell.cornerRadius = radius.value_or(0.0);
    update();
}

void QVComboBox::setBaseline(double baseline)
{
    m_properties.baseline = baseline;
    // The cell takes 0 as not set, so the next call to baseline() computes it.
    m_cell.baseline = baseline;
    update();
}

double QVComboBox::baseline()
{
    // Not const, because the cell keeps the value it computes and m_properties gets a copy.
    m_properties.baseline = m_cell.computedBaseline(font());
    return m_properties.baseline;
}

QSize QVComboBox::sizeHint() const
{
    QSize size = QComboBox::sizeHint();
    // The same height controlRect gives the native control, whatever the font.
    size.setHeight(int(QVComboBoxCell::kControlHeight));
    return size;
}

QSize QVComboBox::minimumSizeHint() const
{
    QSize size = QComboBox::minimumSizeHint();
    size.setHeight(int(QVComboBoxCell::kControlHeight));
    return size;
}

bool QVComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() &&
        (event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick) &&
        redirectsTextPresses()) {
        // Ignored and filtered: Qt hands the press on to this combo box, which decides.
        event->ignore();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void QVComboBox::mousePressEvent(QMouseEvent* event)
{
    if (count() == 0) {
        event->accept(); // nothing to choose: the click does nothing at all
        return;
    }
    QComboBox::mousePressEvent(event);
}

void QVComboBox::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    // paintEvent shows the focus band by hasFocus(), so gaining and losing focus both repaint.
    update();
    QVControlSupport::announceFirstResponder(this, m_handlesView, m_delegate);
}

void QVComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    update();
}

void QVComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.rect = QVComboBoxCell::controlRect(rect()).toRect();
    // The native control goes first; the cell's fill then covers its text area, and the focus band
    // lies on top of both.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    m_cell.drawWithFrame(painter, rect(), palette().color(QPalette::Base));
    if (hasFocus()) {
        const QRectF outer = QVComboBoxCell::focusBandRect(rect());
        QPainterPath band;
        // With the odd-even rule the inner rectangle cuts a hole in the outer one, leaving a frame
        // 1 wide.
        band.setFillRule(Qt::OddEvenFill);
        band.addRect(outer);
        band.addRect(outer.adjusted(1, 1, -1, -1));
        painter.fillPath(band, palette().color(QPalette::Highlight));
    }
}

void QVComboBox::placeLineEdit()
{
    if (QLineEdit* edit = lineEdit()) {
        QRectF text = QVComboBoxCell::textRect(rect());
        // textRect starts 4 down but keeps the full height; in a box 26 high this cuts it to 22,
        // so the edit does not hang out below.
        text.setHeight(std::min(text.height(), height() - text.y()));
        edit->setGeometry(text.toRect());
    }
}

void QVComboBox::resizeEvent(QResizeEvent* event)
{
    // Qt places the line edit itself in the base call, so placeLineEdit has to follow.
    QComboBox::resizeEvent(event);
    placeLineEdit();
}

void QVComboBox::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        clearLineEditBackground();
    placeLineEdit();
}

void QVComboBox::clearLineEditBackground()
{
    QLineEdit* edit = lineEdit();
    if (!edit || edit->palette().color(QPalette::Base) == QColor(Qt::transparent))
        return;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent); // the box's own fill shows through
    edit->setPalette(pal);
}

void QVComboBox::updateClickFocus()
{
    // Qt gives a clicked widget the focus before the press arrives; a box that ignores the
    // click must not take the focus either. The keyboard still reaches it.
    const Qt::FocusPolicy policy = redirectsTextPresses() ? Qt::TabFocus : Qt::StrongFocus;
    setFocusPolicy(policy);
    // A press in the text area lands on the line edit first, so it needs the same policy.
    if (QLineEdit* edit = lineEdit())
        edit->setFocusPolicy(policy);
}
