/*
 * Builds the strip of text controls, fills its font lists and keeps what it shows in step with the
 * canvas selection. loadView() creates the controls and wires user actions to the style commands,
 * and viewDidLoad() then sets starting values and leaves the controls disabled. After that
 * setSelectedLayoutItems() drives everything: it picks the text view to watch, enables or disables
 * the controls and shows a single item's look. Items, canvas and watched view are held by
 * QPointer, so they may be destroyed while still listed. Code that shows a state uses setters
 * which do not fire the user-action signals, so showing an item never restyles it.
 */
#include "layout/TextInspectorViewController.h"

#include "base/QVDatabaseDocument.h"
#include "layout/LayoutDisplayView.h"
#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/CWColorWell.h"
#include "widgets/QVTextView.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFontDatabase>
#include <QtGui/QDoubleValidator>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QToolButton>

namespace {

QToolButton* inspectorButton(QWidget* parent, const QString& name, const QString& text,
                             const QString& toolTip, bool checkable)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(toolTip);
    // The visible text is only a letter or a symbol, so the tool tip also serves as the name for
    // screen readers.
    button->setAccessibleName(toolTip);
    button->setCheckable(checkable);
    button->setAutoRaise(false);
    button->setMinimumWidth(28);
    // Tab focus only: a click on the button leaves the keyboard focus where it is, for example in
    // a text being edited.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The strip's groups of controls side by side, as many to a line as the pane's width takes:
// in a pane narrower than them all, a group that does not fit starts a new line, so that every
// control stays whole and in view and the window never has to grow for them. The strip is as
// tall as its lines.
class WrappingStrip : public QWidget
{
public:
    // Takes the groups as children, and so their ownership. Placing them at once gives the strip a
    // valid height before it is first shown, which the size hints below report.
    explicit WrappingStrip(const QList<QWidget*>& groups) : m_groups(groups)
    {
        setObjectName(QStringLiteral("TextInspectorView"));
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        for (QWidget* group : m_groups)
            group->setParent(this);
        place();
    }
    // One line must hold at least one group, so the widest group sets the least width: minimum
    // widths of 200, 300 and 150 give 300 + 16 = 316.
    QSize minimumSizeHint() const override
    {
        int widest = 0;
        for (const QWidget* group : m_groups)
            widest = std::max(widest, group->minimumSizeHint().width());
        return {widest + 2 * kMargin, height()};
    }
    // The width at which all groups share one line: 200, 300 and 150 give 650 plus two gaps of 12
    // and two margins of 8, so 690. The height is the current one, as only place() knows the
    // number of lines.
    QSize sizeHint() const override
    {
        int width = 0;
        for (const QWidget* group : m_groups)
            width += group->sizeHint().width() + (width > 0 ? kGap : 0);
        return {width + 2 * kMargin, height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    bool event(QEvent* event) override
    {
        // The strip has no QLayout of its own, so this event is how it learns that a group's size
        // hint has changed and the lines must be worked out again.
        if (event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(event);
    }

private:
    static constexpr int kMargin = 8;
    static constexpr int kGap = 12;
    static constexpr int kLineGap = 4;
    static constexpr int kTopBottom = 4;

    // Fills lines from left to right. With a width of 400 the right limit is 392. Groups of
    // 200x24, 180x28 and 100x24 start at x 8, then 220, where 220 + 180 = 400 is too far, so the
    // second moves to x 8, y 4 + 24 + 4 = 32. The third fits beside it at x 200. The strip becomes
    // 32 + 28 + 4 = 64 high.
    void place()
    {
        const int right = width() - kMargin;
        int x = kMargin;
        int y = kTopBottom;
        int lineHeight = 0;
        for (QWidget* group : m_groups) {
            const QSize size = group->sizeHint();
            // The first group of a line is never moved on, however wide, or an oversized group
            // would leave an empty line above it.
            if (x > kMargin && x + size.width() > right) {
                x = kMargin;
                y += lineHeight + kLineGap;
                lineHeight = 0;
            }
            // A group alone on a line narrower than it gives up what its controls can spare.
            const int width = std::max(group->minimumSizeHint().width(), std::min(size.width(), right - x));
            group->setGeometry(x, y, width, size.height());
            x += width + kGap;
            lineHeight = std::max(lineHeight, size.height());
        }
        const int wanted = y + lineHeight + kTopBottom;
        // Setting the height causes a resize, which calls place() again. That second pass finds
        // the height already right and stops here; without the test the two would keep calling
        // each other. The minimum is compared too, since the height can match by chance before it
        // has been fixed.
        if (height() != wanted || minimumHeight() != wanted) {
            setFixedHeight(wanted);
            updateGeometry();
        }
    }

    QList<QWidget*> m_groups;
};

// One group of the strip: its controls in a row, never parted.
QHBoxLayout* stripGroup(QList<QWidget*>& groups, const QString& name)
{
    // Created without a parent; the WrappingStrip adopts it once the list is handed over.
    auto* group = new QWidget;
    group->setObjectName(name);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    groups.append(group);
    return row;
}

// The order matters: loadView() pairs these names by position with its symbols and tool tips. The
// names are also the keys of m_alignmentButtons and the actions given to performItemCommand().
const QStringList& inspectorAlignmentActions()
{
    static const QStringList actions = {QStringLiteral("alignLeft"),     QStringLiteral("alignHorizontal"),
                                        QStringLiteral("alignVertical"), QStringLiteral("alignTop"),
                                        QStringLiteral("alignBottom"),   QStringLiteral("alignRight")};
    return actions;
}

} // namespace

TextInspectorViewController::TextInspectorViewController(QObject* parent) : QVBaseViewController(parent) {}

TextInspectorViewController::~TextInspectorViewController()
{
    // The observer added in viewDidLoad() captures this, so it must be gone before the controller
    // is.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_watchedTextView)
        disconnect(m_watchedTextView, nullptr, this, nullptr);
}

// Controls are parented to the group being filled, which strip and row point to and which change
// with each stripGroup() call. The returned WrappingStrip owns all groups.
QWidget* TextInspectorViewController::loadView()
{
    QList<QWidget*> groups;
    QHBoxLayout* row = stripGroup(groups, QStringLiteral("TextInspectorFonts"));
    QWidget* strip = groups.last();
    m_fontsPopup = new QComboBox(strip);
    m_fontsPopup->setObjectName(QStringLiteral("fontsPopup"));
    m_fontsPopup->setToolTip(qv::localized("Font"));
    // Narrow enough that the strip's controls mostly fit a pane beside the sidebar and the
    // inspector on a small screen; the list itself is as wide as its names.
    m_fontsPopup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_fontsPopup->setMinimumContentsLength(10);
    m_stylesPopup = new QComboBox(strip);
    m_stylesPopup->setObjectName(QStringLiteral("stylesPopup"));
    m_stylesPopup->setToolTip(qv::localized("Typeface"));
    m_stylesPopup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_stylesPopup->setMinimumContentsLength(6);
    m_sizesComboBox = new QComboBox(strip);
    m_sizesComboBox->setObjectName(QStringLiteral("sizesComboBox"));
    m_sizesComboBox->setToolTip(qv::localized("Size"));
    m_sizesComboBox->setEditable(true);
    // A typed size is not added to the list, so rows keep matching fontSizes(), which the
    // activated handler below indexes by row.
    m_sizesComboBox->setInsertPolicy(QComboBox::NoInsert);
    m_sizesComboBox->setMinimumContentsLength(4);
    // The line edit holds back editingFinished while its text is not acceptable to the validator,
    // so the handler below is reached only with a size from 1 to 999.
    m_sizesComboBox->lineEdit()->setValidator(new QDoubleValidator(1, 999, 1, m_sizesComboBox));
    for (double size : fontSizes())
        m_sizesComboBox->addItem(QString::number(size));
    row->addWidget(m_fontsPopup);
    row->addWidget(m_stylesPopup);
    row->addWidget(m_sizesComboBox);

    row = stripGroup(groups, QStringLiteral("TextInspectorStyles"));
    strip = groups.last();
    const QStringList traitNames = {QStringLiteral("B"), QStringLiteral("I"), QStringLiteral("U")};
    const QStringList traitTips = {qv::localized("Bold"), qv::localized("Italic"), qv::localized("Underline")};
    for (int i = 0; i < 3; ++i) {
        auto* b = inspectorButton(strip, QStringLiteral("biuControl%1").arg(i), traitNames[i], traitTips[i], true);
        QFont f = b->font();
        f.setBold(i == 0);
        f.setItalic(i == 1);
        f.setUnderline(i == 2);
        b->setFont(f);
        m_traitButtons.append(b);
        row->addWidget(b);
        // clicked comes only from the user, not from setChecked(), so setTraitSegments() can show
        // an item's traits without running the command.
        connect(b, &QToolButton::clicked, this, [this] { selectFontTrait(); });
    }
    row->addSpacing(4);
    m_alignmentGroup = new QButtonGroup(strip);
    m_alignmentGroup->setExclusive(true);
    const QStringList alignTexts = {QStringLiteral("\u2630 L"), QStringLiteral("\u2630 C"),
                                    QStringLiteral("\u2630 R"), QStringLiteral("\u2630 J")};
    const QStringList alignTips = {qv::localized("Align Text Left"), qv::localized("Centre Text"),
                                   qv::localized("Align Text Right"), qv::localized("Justify Text")};
    for (int i = 0; i < 4; ++i) {
        auto* b = inspectorButton(strip, QStringLiteral("alignmentControl%1").arg(i), alignTexts[i], alignTips[i], true);
        // The id equals the segment index, which lets selectedAlignmentSegment() return
        // checkedId() unchanged.
        m_alignmentGroup->addButton(b, i);
        m_alignmentSegments.append(b);
        row->addWidget(b);
    }
    connect(m_alignmentGroup, &QButtonGroup::idClicked, this, [this](int) { selectAlignment(); });
    row->addSpacing(4);
    m_colourWell = new CWColorWell(strip);
    m_colourWell->setObjectName(QStringLiteral("colourWell"));
    m_colourWell->setToolTip(qv::localized("Text Colour"));
    m_colourWell->setMinimumWidth(56);
    row->addWidget(m_colourWell);
    // Only a user's pick: the well also shows each selected item's colour, which must not be
    // written back to it.
    connect(m_colourWell, &CWColorWell::action, this,
            [this](const QColor& colour) { selectTextColour(colour); });

    // Built by hand rather than by stripGroup() because the view is kept in a member:
    // showAlignmentTools() fades it and turns its mouse handling on and off as a whole.
    m_alignmentControlsView = new QWidget;
    groups.append(m_alignmentControlsView);
    m_alignmentControlsView->setObjectName(QStringLiteral("alignmentControlsView"));
    auto* tools = new QHBoxLayout(m_alignmentControlsView);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(2);
    const QStringList toolTexts = {QStringLiteral("\u21E4"), QStringLiteral("\u2194"),
                                   QStringLiteral("\u2195"), QStringLiteral("\u2912"),
                                   QStringLiteral("\u2913"), QStringLiteral("\u21E5")};
    const QStringList toolTips = {qv::localized("Align Left Edges"), qv::localized("Align Horizontal Centers"),
                                  qv::localized("Align Vertical Centers"), qv::localized("Align Top Edges"),
                                  qv::localized("Align Bottom Edges"), qv::localized("Align Right Edges")};
    for (int i = 0; i < 6; ++i) {
        const QString action = inspectorAlignmentActions().at(i);
        auto* b = inspectorButton(m_alignmentControlsView, action + QStringLiteral("Button"),
                                  toolTexts[i], toolTips[i], false);
        // Aligning needs a reference and something to move, so these stay off until more than one
        // item is selected.
        b->setEnabled(false);
        m_alignmentButtons.insert(action, b);
        tools->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, action] { performItemCommand(action); });
    }
    // Fading by opacity instead of hiding keeps the group's place in the strip, so the other
    // groups do not move. The view owns the effect once it is set.
    m_alignmentOpacity = new QGraphicsOpacityEffect(m_alignmentControlsView);
    m_alignmentOpacity->setOpacity(1);
    m_alignmentControlsView->setGraphicsEffect(m_alignmentOpacity);

    // activated fires for a user's choice only, not when the list is filled or its row set by
    // code. The row is used as an index into m_fontFamilies, so popup and list must keep the same
    // order.
    connect(m_fontsPopup, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_fontFamilies.size()) {
            m_selectedFontFamily = m_fontFamilies.at(index);
            selectFontFamily();
        }
    });
    connect(m_stylesPopup, &QComboBox::activated, this, [this](int index) {
        m_selectedFontIndex = index;
        selectFontStyle();
    });
    connect(m_sizesComboBox, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < fontSizes().size()) {
            m_selectedFontSizeIndex = index;
            m_selectedFontSize = fontSizes().at(index);
            selectFontSize();
        }
    });
    // Handles typed sizes. editingFinished also fires when the field merely loses focus, so an
    // unchanged size is ignored: with 12 selected, typing 13.5 runs the command, while tabbing
    // through does nothing. The flag keeps the handler quiet while code is updating the controls.
    connect(m_sizesComboBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (m_updatingControls)
            return;
        bool ok = false;
        const double size = QLocale().toDouble(m_sizesComboBox->lineEdit()->text(), &ok);
        if (ok && size > 0 && size != m_selectedFontSize) {
            m_selectedFontSize = size;
            selectFontSize();
        }
    });
    return new WrappingStrip(groups);
}

void TextInspectorViewController::viewDidLoad()
{
    QStringList families = QFontDatabase::families();
    // Case is folded first, so that families differing only in case sort together, and the
    // comparison follows the user's locale.
    std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded()) < 0;
    });
    m_fontFamilies = families;
    m_fontsForSelectedFamily.clear();
    // The family must be set before updateFontStyles(), which builds the style list from it, and
    // the popups are reloaded last, when family, style and size are all in place.
    m_selectedFontFamily = QStringLiteral("Helvetica");
    updateFontStyles();
    m_selectedFontIndex = 0;
    m_selectedFontSizeIndex = 3;
    m_selectedFontSize = fontSizes().at(3);
    reloadFontControls();

    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    // The alignment tools start faded out unless the document's defaults say the layout inspector
    // is showing; with no document or no defaults they are faded out too.
    if (!(defaults && defaults->boolForKey(QStringLiteral("layout-inspector-visible"))))
        m_alignmentOpacity->setOpacity(0);
    auto& center = qv::NotificationCenter::defaultCenter();
    // Bound to this document as sender, so a control gaining focus in another document's window
    // does not change the selection here. If the notification carries no layout item, the cast
    // gives null and the selection stays.
    if (document)
        center.addObserver(this, QStringLiteral("MyControlDidBecomeFirstResponderNotification"),
                           static_cast<QObject*>(document.get()), [this](const qv::Notification& n) {
                               auto* item = qobject_cast<LayoutItemView*>(
                                   n.userInfo.value(QStringLiteral("layoutItem")).value<QObject*>());
                               if (item)
                                   setSelectedLayoutItems({item});
                           });
    // Quitting runs the controller's own handler, so an edit still in progress is dealt with
    // before the event loop ends.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TextInspectorViewController::handleAppWillTerminate);
    disableControls();
}

// --- Relations and selection ---

QList<LayoutItemView*> TextInspectorViewController::allLayoutItems() const
{
    // An item destroyed since it was set leaves a null QPointer in the list. Skipping those gives
    // callers live pointers only.
    QList<LayoutItemView*> items;
    for (const auto& item : m_allLayoutItems) {
        if (item)
            items.append(item);
    }
    return items;
}

void TextInspectorViewController::setAllLayoutItems(const QList<LayoutItemView*>& items)
{
    m_allLayoutItems.clear();
    for (LayoutItemView* item : items)
        m_allLayoutItems.append(item);
}

// Destroyed items are left out, so the result can be shorter than the list that was set; the next
// surviving item then comes first and so becomes the reference for aligning.
QList<LayoutItemView*> TextInspectorViewController::selectedLayoutItems() const
{
    QList<LayoutItemView*> items;
    for (const auto& item : m_selectedLayoutItems) {
        if (item)
            items.append(item);
    }
    return items;
}

// Calls view() before anything else, since the steps below use controls that loadView() creates. A
// list of one must not hold null, as that item is dereferenced. The list is stored before the
// controls are enabled because enableControls() counts the selected items.
void TextInspectorViewController::setSelectedLayoutItems(const QList<LayoutItemView*>& items)
{
    view();
    m_selectedLayoutItems.clear();
    for (LayoutItemView* item : items)
        m_selectedLayoutItems.append(item);
    if (items.size() == 1) {
        LayoutItemView* item = items.first();
        auto* text = qobject_cast<TextLayoutItem*>(item);
        // Only a text item has an editor to follow; passing null for other items drops the one
        // watched before.
        watchTextView(text ? text->textView() : nullptr);
        // Photo fields, lines, shapes, pictures and buttons have no text to style.
        const bool photo = item->className() == u"PhotoFieldLayoutItem";
        // Field items other than photos, and text items, have a look to show. The controls are
        // enabled first and then filled from the stored item, if there is one.
        if ((item->isFieldItem() && !photo) || text) {
            enableControls();
            if (item->layoutItem())
                setInspectorControlsFromSelection(*item->layoutItem());
        } else {
            disableControls();
        }
    } else if (items.size() > 1) {
        watchTextView(nullptr);
        enableControls();
        for (QToolButton* b : std::as_const(m_alignmentButtons))
            b->setEnabled(true);
    } else {
        // An empty selection only stops the watching; the controls keep the values and enabled
        // state they had.
        watchTextView(nullptr);
    }
}

// Keeps at most one text view connected. Asking again for the same view returns early, which
// avoids a second connection and a handler that runs twice per caret move. A view that has been
// destroyed reads as null here, so there is nothing to disconnect.
void TextInspectorViewController::watchTextView(QVTextView* view)
{
    if (m_watchedTextView == view)
        return;
    if (m_watchedTextView)
        disconnect(m_watchedTextView, nullptr, this, nullptr);
    m_watchedTextView = view;
    if (!view)
        return;
    connect(view, &QTextEdit::cursorPositionChanged, this, [this] {
        if (m_watchedTextView)
            textViewDidChangeSelection(m_watchedTextView);
    });
}

// --- Controls ---

void TextInspectorViewController::enableControls()
{
    view();
    for (QWidget* w : {static_cast<QWidget*>(m_fontsPopup), static_cast<QWidget*>(m_stylesPopup),
                       static_cast<QWidget*>(m_sizesComboBox), static_cast<QWidget*>(m_colourWell)})
        w->setEnabled(true);
    for (QToolButton* b : m_traitButtons + m_alignmentSegments)
        b->setEnabled(true);
    // Several items may differ in style, so no trait or alignment is shown as pressed rather than
    // the look of one of them.
    if (selectedLayoutItems().size() > 1) {
        setTraitSegments(false, false, false);
        setAlignmentSegment(-1);
        for (QToolButton* b : std::as_const(m_alignmentButtons))
            b->setEnabled(true);
    }
}

// Clears the pressed states as well as greying the controls, so no look of an earlier item stays
// visible.
void TextInspectorViewController::disableControls()
{
    view();
    for (QWidget* w : {static_cast<QWidget*>(m_fontsPopup), static_cast<QWidget*>(m_stylesPopup),
                       static_cast<QWidget*>(m_sizesComboBox), static_cast<QWidget*>(m_colourWell)})
        w->setEnabled(false);
    for (QToolButton* b : m_traitButtons + m_alignmentSegments)
        b->setEnabled(false);
    setTraitSegments(false, false, false);
    setAlignmentSegment(-1);
    for (QToolButton* b : std::as_const(m_alignmentButtons))
        b->setEnabled(false);
}

// The fonts popup stands for the whole strip, because enableControls() and disableControls()
// switch it together with the other text controls. Before the view is loaded the pointer is null
// and the answer is false.
bool TextInspectorViewController::areControlsEnabled() const
{
    return m_fontsPopup && m_fontsPopup->isEnabled();
}

void TextInspectorViewController::showAlignmentTools(bool show)
{
    view();
    // The buttons take no clicks while faded out.
    m_alignmentControlsView->setAttribute(Qt::WA_TransparentForMouseEvents, !show);
    // Nobody would see a fade while the strip is hidden, so the final opacity is set directly.
    if (!view()->isVisible()) {
        m_alignmentOpacity->setOpacity(show ? 1.0 : 0.0);
        return;
    }
    // With no start value the fade begins at the current opacity, so a change of mind halfway
    // continues from there without a jump. The effect is the parent, and the animation deletes
    // itself when it stops.
    auto* animation = new QPropertyAnimation(m_alignmentOpacity, "opacity", m_alignmentOpacity);
    animation->setDuration(200);
    animation->setEndValue(show ? 1.0 : 0.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The trait buttons are stored in the order bold, italic, underline; this and the next two getters
// rely on it and return false before the controls exist.
bool TextInspectorViewController::isBold() const
{
    return !m_traitButtons.isEmpty() && m_traitButtons[0]->isChecked();
}

bool TextInspectorViewController::isItalic() const
{
    return m_traitButtons.size() > 1 && m_traitButtons[1]->isChecked();
}

bool TextInspectorViewController::isUnderlined() const
{
    return m_traitButtons.size() > 2 && m_traitButtons[2]->isChecked();
}

// Gives -1 both before the strip is built and when no segment is pressed.
int TextInspectorViewController::selectedAlignmentSegment() const
{
    return m_alignmentGroup ? m_alignmentGroup->checkedId() : -1;
}

void TextInspectorViewController::setTraitSegments(bool bold, bool italic, std::optional<bool> underline)
{
    if (m_traitButtons.size() < 3)
        return;
    m_traitButtons[0]->setChecked(bold);
    m_traitButtons[1]->setChecked(italic);
    if (underline)
        m_traitButtons[2]->setChecked(*underline);
}

void TextInspectorViewController::setAlignmentSegment(int segment)
{
    if (!m_alignmentGroup)
        return;
    // Any index outside the segments, such as -1 or 4, means none pressed.
    if (segment < 0 || segment >= m_alignmentSegments.size()) {
        // An exclusive group keeps one on: it lets go while all are turned off.
        m_alignmentGroup->setExclusive(false);
        for (QToolButton* b : std::as_const(m_alignmentSegments))
            b->setChecked(false);
        // Restored at once, so that the user's next click again leaves exactly one segment
        // pressed.
        m_alignmentGroup->setExclusive(true);
        return;
    }
    // The exclusive group releases the segment pressed before.
    m_alignmentSegments[segment]->setChecked(true);
}

// Returns an invalid colour while there is no colour well.
QColor TextInspectorViewController::shownColour() const
{
    return m_colourWell ? m_colourWell->color() : QColor();
}

QToolButton* TextInspectorViewController::traitButton(int segment) const
{
    return segment >= 0 && segment < m_traitButtons.size() ? m_traitButtons[segment] : nullptr;
}

QToolButton* TextInspectorViewController::alignmentSegmentButton(int segment) const
{
    return segment >= 0 && segment < m_alignmentSegments.size() ? m_alignmentSegments[segment] : nullptr;
}

// An unknown action name, or a call before the strip is built, gives null.
QToolButton* TextInspectorViewController::alignmentButton(const QString& action) const
{
    return m_alignmentButtons.value(action);
}

void TextInspectorViewController::redrawItem(LayoutItemView* item)
{
    if (item)
        emit item->needsDisplay(item);
}

// Out of line: the canvas is only declared in the header, and a QPointer converts only a
// complete type.
LayoutDisplayView* TextInspectorViewController::layoutDisplayView() const
{
    return m_layoutDisplayView;
}

void TextInspectorViewController::setLayoutDisplayView(LayoutDisplayView* canvas)
{
    // Not owned: the QPointer turns null when the canvas is destroyed.
    m_layoutDisplayView = canvas;
}
