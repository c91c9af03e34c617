#include "widgets/QVTabBar.h"

#include <algorithm>

#include "widgets/QVTabStyle.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QStyleOptionTab>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

namespace {

// Covers the tabs scrolled under the bar's trailing end, where its own add button sits while
// the tabs overflow (the base draws tabs, and places their close buttons, across its width).
class TrailingCover : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QVTabStyle::drawBezelOfTabBarView(&painter, rect(), palette());
        painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
    }
};

} // namespace

QVTabBar::QVTabBar(QWidget* parent) : QTabBar(parent), m_style(std::make_unique<QVTabStyle>())
{
    setStyle(m_style.get());
    // Tabs are measured with the title's bold font, so titles are not cut short.
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(QVTabStyle::titlePixelSize);
    setFont(f);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideRight);
    setMovable(true);
    setTabsClosable(true);
    setDocumentMode(true);

    m_trailingCover = new TrailingCover(this);
    m_trailingCover->hide();
    m_addTabButton = new QToolButton(this);
    m_addTabButton->setText(QStringLiteral("+"));
    m_addTabButton->setAutoRaise(true);
    m_addTabButton->setAccessibleName(tr("Add Tab"));
    m_addTabButton->setFocusPolicy(Qt::NoFocus);
    connect(m_addTabButton, &QToolButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->addNewTabToTabView(this);
    });
    connect(this, &QTabBar::tabCloseRequested, this, &QVTabBar::closeRequested);
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        if (m_delegate && index >= 0)
            m_delegate->didSelectTab(this, index);
    });
    // A drag ends in tabMoved (after its slide, when animated); moves made in code tell the
    // delegate themselves.
    connect(this, &QTabBar::tabMoved, this, [this](int from, int to) {
        if (m_delegate && !m_movingInCode)
            m_delegate->didMoveTab(this, from, to);
    });
}

QVTabBar::~QVTabBar()
{
    // The style must not outlive its use by the widget.
    m_delegate = nullptr;
    setStyle(nullptr);
}

int QVTabBar::addTabWithIdentifier(const QString& label, const QVariant& identifier)
{
    const int index = addTab(label);
    setTabData(index, identifier);
    setNeedsUpdate();
    return index;
}

void QVTabBar::setShowAddTabButton(bool show)
{
    m_showAddTabButton = show;
    m_addTabButton->setVisible(show);
    updateGeometry();
    // The room kept for the button changed: lay the tabs and their arrows out again.
    setElideMode(elideMode());
    placeAddTabButton();
}

void QVTabBar::setNeedsUpdate()
{
    const auto side = ButtonPosition(style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition,
                                                        nullptr, this));
    bool shownChanged = false;
    for (int i = 0; i < count(); ++i) {
        if (QWidget* button = tabButton(i, side)) {
            const bool shown = !(m_delegate && m_delegate->disableTabClose(this, i));
            shownChanged = shownChanged || button->isHidden() == shown;
            button->setVisible(shown);
        }
    }
    // A shown close button takes room from its tab's title: the tabs' least widths changed, so
    // they are laid out again (before scroll arrows, a tab keeps the first letters of its title).
    if (shownChanged)
        setElideMode(elideMode());
    update();
}

bool QVTabBar::isCloseButtonShown(int index) const
{
    const auto side = ButtonPosition(style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition,
                                                        nullptr, this));
    QWidget* button = tabButton(index, side);
    return button && !button->isHidden();
}

void QVTabBar::closeRequested(int index)
{
    if (index < 0 || index >= count())
        return;
    if (m_delegate && !m_delegate->shouldCloseTab(this, index))
        return;
    const QString label = tabText(index);
    removeTab(index);
    if (m_delegate)
        m_delegate->didCloseTab(this, label);
}

bool QVTabBar::dragTab(int from, int to)
{
    if (from < 0 || from >= count() || to < 0 || to >= count())
        return false;
    if (m_delegate && (!m_delegate->shouldDragTab(this, from) || !m_delegate->validateDrop(this, to)))
        return false;
    if (from == to)
        return true;
    m_movingInCode = true;
    moveTab(from, to);
    m_movingInCode = false;
    if (m_delegate)
        m_delegate->didMoveTab(this, from, to);
    return true;
}

int QVTabBar::lastVisibleTab() const
{
    for (int i = count() - 1; i >= 0; --i)
        if (isTabVisible(i))
            return i;
    return -1;
}

QSize QVTabBar::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    size.setHeight(qMax(size.height(), 26));
    size.setWidth(qMax(size.width() + 12, 80));
    // The last tab's slot carries the room for the add button held at the bar's end. The base
    // lays the tabs out, squeezes them and decides when they overflow from these sizes, so the
    // tabs give way before they reach the button instead of running under it. Its minimum
    // (the same hint with the title elided) carries the room too.
    if (index == lastVisibleTab())
        size.rwidth() += trailingReserve();
    return size;
}

QSize QVTabBar::minimumTabSizeHint(int index) const
{
    // Narrower than its full size, a tab still shows the first letters of its title and the
    // ellipsis (the style shortens the title to the room it is given).
    QSize size = tabSizeHint(index);
    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(QVTabStyle::titlePixelSize);
    const QString title = tabText(index);
    const QString shortest = title.size() > 3 ? title.left(3) + QChar(0x2026) : title;
    int width = QFontMetrics(font).horizontalAdvance(shortest) + 20;
    // A button on the tab (the designer's close button) takes its room from the title's.
    for (const auto side : {QTabBar::LeftSide, QTabBar::RightSide}) {
        const QWidget* button = tabButton(index, side);
        if (button && !button->isHidden())
            width += button->sizeHint().width() + 6;
    }
    if (index == lastVisibleTab())
        width += trailingReserve();
    size.setWidth(std::min(size.width(), width));
    return size;
}

void QVTabBar::initStyleOption(QStyleOptionTab* option, int tabIndex) const
{
    QTabBar::initStyleOption(option, tabIndex);
    // The base shortens the title to its own idea of the text's room, which in a narrow tab
    // leaves nothing; the style shortens the whole title to the room it draws it in.
    option->text = tabText(tabIndex);
    // The last tab is drawn, and its close button placed, short of the room its slot keeps
    // for the add button.
    if (tabIndex == lastVisibleTab())
        option->rect.setRight(option->rect.right() - trailingReserve());
}

QRect QVTabBar::tabFrame(int index) const
{
    QRect rect = tabRect(index);
    if (index == lastVisibleTab())
        rect.setRight(rect.right() - trailingReserve());
    return rect;
}

QSize QVTabBar::sizeHint() const
{
    QSize size = QTabBar::sizeHint();
    // With a tab shown, the last one's slot already holds the button's room.
    if (lastVisibleTab() < 0)
        size.rwidth() += trailingReserve();
    return size;
}

QSize QVTabBar::minimumSizeHint() const
{
    QSize size = QTabBar::minimumSizeHint();
    // Beside a narrow record the bar may shrink to its current tab with a shortened title (the
    // others are reached by its scroll arrows), rather than widening the pane past the window.
    if (count() > 0 && usesScrollButtons())
        size.setWidth(
            std::min(size.width(),
                     QTabBar::minimumTabSizeHint(std::max(currentIndex(), 0)).width()));
    size.rwidth() += trailingReserve();
    return size;
}

bool QVTabBar::event(QEvent* event)
{
    const bool handled = QTabBar::event(event);
    // An owner that puts the button into its own layout takes its room from the last tab;
    // handed back, the button gets it again.
    if ((event->type() == QEvent::ChildRemoved || event->type() == QEvent::ChildAdded)
        && m_addTabButton && static_cast<QChildEvent*>(event)->child() == m_addTabButton)
        setElideMode(elideMode());
    return handled;
}

void QVTabBar::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    setNeedsUpdate();
}

void QVTabBar::tabLayoutChange()
{
    QTabBar::tabLayoutChange();
    placeAddTabButton();
}

int QVTabBar::trailingReserve() const
{
    if (!m_showAddTabButton || !m_addTabButton || m_addTabButton->parentWidget() != this)
        return 0;
    return m_addTabButton->sizeHint().width() + 4;
}

void QVTabBar::placeAddTabButton()
{
    // The base lays out tabs while the bar is being made; an owner may also have put the
    // button into its own layout.
    if (!m_addTabButton || m_addTabButton->parentWidget() != this) {
        if (m_trailingCover)
            m_trailingCover->hide();
        return;
    }
    const int reserve = trailingReserve();
    bool overflowing = false;
    for (const QToolButton* b : findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        overflowing = overflowing || (b != m_addTabButton && b->arrowType() != Qt::NoArrow &&
                                      !b->isHidden());
    if (overflowing && reserve > 0) {
        m_trailingCover->setGeometry(width() - reserve, 0, reserve, height());
        m_trailingCover->show();
        m_trailingCover->raise();
    } else {
        m_trailingCover->hide();
    }
    const QSize size(m_addTabButton->sizeHint().width(), qMax(20, height() - 4));
    // After the last tab; at the trailing end once the tabs overflow, where the style keeps
    // the scroll arrows clear of it.
    const int last = lastVisibleTab();
    int x = last >= 0 ? tabFrame(last).right() + 3 : 2;
    x = qMin(x, width() - size.width() - 2);
    m_addTabButton->setGeometry(QRect(QPoint(qMax(0, x), (height() - size.height()) / 2), size));
    m_addTabButton->raise();
}

void QVTabBar::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        QVTabStyle::drawBezelOfTabBarView(&painter, rect(), palette());
        painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
    }
    QTabBar::paintEvent(event);
}

int QVTabBar::minimumDragX() const
{
    // Keep the dragged tab right of the first tab when nothing may land at index 0.
    if (!m_delegate || m_delegate->validateDrop(const_cast<QVTabBar*>(this), 0) || count() < 2)
        return INT_MIN;
    return tabRect(0).right() + 1 + m_pressOffset;
}

void QVTabBar::mousePressEvent(QMouseEvent* event)
{
    const int index = tabAt(event->position().toPoint());
    // The room the last tab's slot keeps for the add button is not part of the tab.
    if (index >= 0 && !tabFrame(index).contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    m_dragFrom = index;
    m_dragRefused = index >= 0 && m_delegate && !m_delegate->shouldDragTab(this, index);
    if (index >= 0)
        m_pressOffset = event->position().toPoint().x() - tabRect(index).left();
    if (m_dragRefused)
        setMovable(false);
    QTabBar::mousePressEvent(event);
}

void QVTabBar::mouseMoveEvent(QMouseEvent* event)
{
    const int minX = minimumDragX();
    if (m_dragFrom >= 0 && !m_dragRefused && (event->buttons() & Qt::LeftButton) && minX != INT_MIN
        && event->position().x() < minX) {
        QMouseEvent clamped(event->type(), QPointF(minX, event->position().y()),
                            event->scenePosition(), event->globalPosition(), event->button(),
                            event->buttons(), event->modifiers());
        QTabBar::mouseMoveEvent(&clamped);
        return;
    }
    QTabBar::mouseMoveEvent(event);
}

void QVTabBar::mouseReleaseEvent(QMouseEvent* event)
{
    QTabBar::mouseReleaseEvent(event);
    if (m_dragRefused)
        setMovable(true);
    m_dragFrom = -1;
    m_dragRefused = false;
}
