#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QTabBar>

#include <memory>

class QToolButton;
class QVTabBar;
class QVTabStyle;

// What a tab bar asks of its owner. Every operation has the answer of a bar without rules.
class QVTabBarDelegate
{
public:
    virtual ~QVTabBarDelegate() = default;
    // Asked when a tab's close button is pressed; false keeps the tab (the delegate may
    // remove it itself).
    virtual bool shouldCloseTab(QVTabBar* bar, int index) { (void)bar, (void)index; return true; }
    // True hides the tab's close button.
    virtual bool disableTabClose(QVTabBar* bar, int index) { (void)bar, (void)index; return false; }
    virtual void didCloseTab(QVTabBar* bar, const QString& label) { (void)bar, (void)label; }
    // A drag moved the tab at `from` to `to`.
    virtual void didMoveTab(QVTabBar* bar, int from, int to) { (void)bar, (void)from, (void)to; }
    virtual bool shouldDragTab(QVTabBar* bar, int index) { (void)bar, (void)index; return true; }
    // Whether a dragged tab may come to rest at `proposedIndex`.
    virtual bool validateDrop(QVTabBar* bar, int proposedIndex)
    {
        (void)bar, (void)proposedIndex;
        return true;
    }
    virtual void didSelectTab(QVTabBar* bar, int index) { (void)bar, (void)index; }
    // The add-tab button was pressed.
    virtual void addNewTabToTabView(QVTabBar* bar) { (void)bar; }
};

// A tab bar with draggable tabs, per-tab close buttons decided by its delegate, an add-tab
// button after the last tab and scroll buttons when the tabs overflow. Each tab carries an
// identifier (any value). Tabs cannot be dragged out of the bar. Draws with QVTabStyle.
class QVTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit QVTabBar(QWidget* parent = nullptr);
    ~QVTabBar() override;

    QVTabBarDelegate* delegate() const { return m_delegate; }
    // Not owned; clear it before the delegate goes away.
    void setDelegate(QVTabBarDelegate* delegate) { m_delegate = delegate; }

    int addTabWithIdentifier(const QString& label, const QVariant& identifier);
    QVariant identifierAt(int index) const { return tabData(index); }

    // Placed after the last tab, unless the owner puts it into a layout of its own (which
    // keeps it clear of the tabs when they overflow).
    QToolButton* addTabButton() const { return m_addTabButton; }
    void setShowAddTabButton(bool show);
    bool showsAddTabButton() const { return m_showAddTabButton; }
    // The width kept free at the bar's trailing end for the add-tab button it holds itself
    // (0 when the button is hidden or in the owner's layout); the scroll arrows sit before it.
    int trailingReserve() const;
    // Where tab `index` is drawn: its rectangle, short of the add button's room for the last
    // tab (whose slot keeps that room so the tabs never run under the button).
    QRect tabFrame(int index) const;

    // Asks the delegate again which tabs show a close button.
    void setNeedsUpdate();
    bool isCloseButtonShown(int index) const;

    QVTabStyle* tabStyle() const { return m_style.get(); }

    // Moves a tab as a finished drag would, under the delegate's rules; false when a rule
    // refuses it (the tab stays).
    bool dragTab(int from, int to);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void initStyleOption(QStyleOptionTab* option, int tabIndex) const override;
    bool event(QEvent* event) override;
    void tabInserted(int index) override;
    void tabLayoutChange() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeAddTabButton();
    int lastVisibleTab() const;
    void closeRequested(int index);
    int minimumDragX() const;

    QVTabBarDelegate* m_delegate = nullptr;
    std::unique_ptr<QVTabStyle> m_style;
    QToolButton* m_addTabButton = nullptr;
    QWidget* m_trailingCover = nullptr;
    bool m_showAddTabButton = true;
    // The drag in progress: the tab's index when pressed.
    int m_dragFrom = -1;
    bool m_movingInCode = false;
    int m_pressOffset = 0;
    bool m_dragRefused = false;
};
