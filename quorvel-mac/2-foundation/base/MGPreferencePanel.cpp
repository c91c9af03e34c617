/*
 * Builds the preferences window from a toolbar, one scrolling pane at a time and a button bar, and
 * keeps the six list and record fonts. Panes are numbered from 0 and fonts from 1, and those tags
 * index the tables here. awakeFromNib() loads the saved fonts, lays out the window and shows the
 * first pane; setDatabaseDocument() has to come before it for saved fonts to appear. A font choice
 * runs from selectFont() through a replaceable chooser to changeMyFont(), which shows it and
 * writes it to the document's defaults. Fonts are stored by PostScript name and translated through
 * fontconfig both ways.
 */
#include "base/MGPreferencePanel.h"

#include "base/QVDatabaseDocument.h"
#include "base/ScreenFit.h"
#include "foundation/Localization.h"
#include "utilities/QVUserDefaults.h"

#include <QtGui/QActionGroup>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <fontconfig/fontconfig.h>

#include <cmath>

namespace {

struct FontSlot
{
    const char* label;
    const char* key; // "font_name_<key>", "font_size_<key>"
};

// By tag - 1.
constexpr FontSlot kFontSlots[MGPreferencePanel::fontCount] = {
    {"List first row:", "list_first_row"},  {"List second row:", "list_second_row"},
    {"Record labels:", "record_label"},     {"Record values:", "record_value"},
    {"Notes:", "notes"},                    {"Section headers:", "section"},
};

// Empty until setFontChooser() fills it; selectFont() then falls back to runFontDialog().
MGPreferencePanel::FontChooser& fontChooserSlot()
{
    static MGPreferencePanel::FontChooser chooser;
    return chooser;
}

// Returns at once; `done` is called when the dialog finishes, with no font when the user
// cancelled.
void runFontDialog(QWidget* parent, const QFont& current,
                   const std::function<void(const std::optional<QFont>&)>& done)
{
    auto* dialog = new QFontDialog(current, parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    QObject::connect(dialog, &QFontDialog::finished, dialog, [dialog, done](int result) {
        done(result == QDialog::Accepted ? std::optional<QFont>(dialog->selectedFont())
                                         : std::nullopt);
    });
    dialog->open();
}

// Indexes both tables without a check, so the tag must be from 0 to paneCount - 1. The style's own
// icon stands in when the theme lacks the named one.
QIcon paneIcon(int tag)
{
    static const char* themed[] = {"preferences-system", "view-list-details", "system-lock-screen",
                                   "applications-utilities", "view-refresh"};
    static const QStyle::StandardPixmap fallback[] = {
        QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogListView,
        QStyle::SP_MessageBoxWarning, QStyle::SP_DriveHDIcon, QStyle::SP_BrowserReload};
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themed[tag]));
    return icon.isNull() ? QApplication::style()->standardIcon(fallback[tag]) : icon;
}

// Returns the first value of the property, or an empty string when there is none. The text is
// copied, since the pattern owns the original and is destroyed by the callers.
QString fcString(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

// Fontconfig keeps its configuration for the process; initialising twice is harmless.
bool fontconfigReady()
{
    static const bool ready = FcInit();
    return ready;
}

} // namespace

// The position in this list is the pane's tag. The identifiers become the object names of both
// panes and toolbar actions, and selectedItemIdentifier() reports them.
const QStringList& MGPreferencePanel::itemIdentifiers()
{
    static const QStringList identifiers{
        QStringLiteral("GeneralItemIdentifier"), QStringLiteral("ListsItemIdentifier"),
        QStringLiteral("SecurityItemIdentifier"), QStringLiteral("DatabaseMaintenanceIdentifier"),
        QStringLiteral("SyncSettingsIdentifier")};
    return identifiers;
}

QString MGPreferencePanel::itemLabel(int tag)
{
    static const char* labels[] = {"General", "Lists", "Security", "Maintenance", "Sync"};
    return tag >= 0 && tag < paneCount ? qv::localized(labels[tag]) : QString();
}

QString MGPreferencePanel::itemToolTip(int tag)
{
    static const char* tips[] = {"General", "List Settings", "Security Settings",
                                 "Database Maintenance Tasks", "Sync Settings"};
    return tag >= 0 && tag < paneCount ? qv::localized(tips[tag]) : QString();
}

QString MGPreferencePanel::paneTitle(int tag)
{
    static const char* titles[] = {"General", "Lists", "Security Settings", "Database Maintenance",
                                   "Sync Settings"};
    return tag >= 0 && tag < paneCount ? qv::localized(titles[tag]) : QString();
}

QString MGPreferencePanel::fontNameKey(int tag)
{
    // Font tags start at 1, so tag 3 reads slot 2 and gives "font_name_record_label"; 0 and
    // anything above fontCount give an empty key.
    if (tag < 1 || tag > fontCount)
        return {};
    return QStringLiteral("font_name_") + QString::fromLatin1(kFontSlots[tag - 1].key);
}

QString MGPreferencePanel::fontSizeKey(int tag)
{
    if (tag < 1 || tag > fontCount)
        return {};
    return QStringLiteral("font_size_") + QString::fromLatin1(kFontSlots[tag - 1].key);
}

void MGPreferencePanel::setFontChooser(FontChooser chooser)
{
    fontChooserSlot() = std::move(chooser);
}

MGPreferencePanel::MGPreferencePanel(QDialog* window, QObject* parent)
    : QObject(parent), m_window(window)
{
    // The panes start without a parent; changePanes() gives one a parent while it is shown.
    for (int tag = 0; tag < paneCount; ++tag) {
        auto* pane = new QWidget;
        pane->setObjectName(itemIdentifiers().at(tag));
        m_panes[tag] = pane;
    }
    m_fontsView = makeFontsBox();
    m_buttonBar = new QWidget;
    auto* bar = new QHBoxLayout(m_buttonBar);
    bar->setContentsMargins(10, 4, 10, 10);
    bar->addStretch(1);
}

// A pane or button bar that sits in the window belongs to its parent widget, which deletes it.
// Only those without a parent are deleted here, as deleting the others would take them from a
// living layout.
MGPreferencePanel::~MGPreferencePanel()
{
    // Panes not shown at the moment have no parent widget.
    for (const auto& pane : m_panes)
        if (pane && !pane->parent())
            delete pane.data();
    if (m_buttonBar && !m_buttonBar->parent())
        delete m_buttonBar.data();
}

void MGPreferencePanel::setDatabaseDocument(const std::shared_ptr<QVDatabaseDocument>& document)
{
    m_databaseDocument = document;
}

QWidget* MGPreferencePanel::paneView(int tag) const
{
    return tag >= 0 && tag < paneCount ? m_panes[tag].data() : nullptr;
}

QList<QAction*> MGPreferencePanel::toolbarItems() const
{
    return m_group ? m_group->actions() : QList<QAction*>();
}

QString MGPreferencePanel::selectedItemIdentifier() const
{
    QAction* checked = m_group ? m_group->checkedAction() : nullptr;
    return checked ? checked->objectName() : QString();
}

// Each field carries its defaults key as object name, and each button passes its own tag to
// selectFont(). Rows are tag - 1, in the order of kFontSlots.
QWidget* MGPreferencePanel::makeFontsBox()
{
    auto* box = new QGroupBox(qv::localized("Fonts"));
    auto* grid = new QGridLayout(box);
    for (int tag = 1; tag <= fontCount; ++tag) {
        auto* label = new QLabel(qv::localized(kFontSlots[tag - 1].label), box);
        auto* field = new QLabel(box);
        field->setObjectName(fontNameKey(tag));
        field->setFrameShape(QFrame::StyledPanel);
        field->setMinimumWidth(220);
        field->setTextInteractionFlags(Qt::NoTextInteraction);
        auto* button = new QPushButton(qv::localized("Select..."), box);
        button->setProperty("tag", tag);
        connect(button, &QPushButton::clicked, this, [this, tag] { selectFont(tag); });
        grid->addWidget(label, tag - 1, 0, Qt::AlignRight);
        grid->addWidget(field, tag - 1, 1);
        grid->addWidget(button, tag - 1, 2);
        m_fontFields[tag - 1] = field;
    }
    return box;
}

// Works without a document too: the fields then show the system font. The layout must be built
// before firstPane(), because changePanes() does nothing while there is no content layout.
void MGPreferencePanel::awakeFromNib()
{
    auto document = m_databaseDocument.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    for (int tag = 1; tag <= fontCount; ++tag) {
        const QString name =
            defaults ? defaults->objectForKey(fontNameKey(tag)).toString() : QString();
        double size = defaults ? defaults->floatForKey(fontSizeKey(tag)) : 0;
        // Settings also arrive from peers: a size that is no positive number never reaches Qt.
        if (!std::isfinite(size) || size <= 0)
            size = defaultFontSize;
        // A name that is missing or not installed here falls back to the system font at the
        // default size, even if a usable size was saved. The fallback is only shown; nothing is
        // written to the defaults.
        std::optional<QFont> font = name.isEmpty() ? std::nullopt : fontWithPostScriptName(name, size);
        if (!font) {
            QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            system.setPointSizeF(defaultFontSize);
            font = system;
        }
        showFont(tag, *font);
    }
    mapViewsToToolbar();
    firstPane();
}

void MGPreferencePanel::mapViewsToToolbar()
{
    if (!m_window)
        return;
    // The widgets are built once. A later call only puts the title and the checked button back to
    // General and leaves the shown pane alone.
    if (!m_toolbar) {
        m_toolbar = new QToolBar(m_window);
        m_toolbar->setObjectName(QStringLiteral("%1.mgpreferencepanel.toolbar")
                                     .arg(qv::localized("Quorvel Mac")));
        m_toolbar->setMovable(false);
        m_toolbar->setFloatable(false);
        m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
        m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        m_toolbar->setIconSize(QSize(24, 24));
        m_group = new QActionGroup(m_toolbar);
        m_group->setExclusive(true);
        for (int tag = 0; tag < paneCount; ++tag) {
            auto* item = new QAction(paneIcon(tag), itemLabel(tag), m_group);
            item->setObjectName(itemIdentifiers().at(tag));
            item->setToolTip(itemToolTip(tag));
            item->setCheckable(true);
            item->setData(tag);
            // triggered comes from the user's click and not from setChecked(), so the check set in
            // changePanes() does not call back into it.
            connect(item, &QAction::triggered, this, [this, tag] { changePanes(tag); });
            m_toolbar->addAction(item);
            // Pane buttons take no focus: a focus frame would read as a second selected pane.
            if (QWidget* button = m_toolbar->widgetForAction(item))
                button->setFocusPolicy(Qt::NoFocus);
        }
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(m_toolbar);
        // A pane taller than the screen scrolls between the toolbar and the buttons, which
        // stay in view.
        m_contentScroll = new QScrollArea(m_window);
        m_contentScroll->setObjectName(QStringLiteral("contentScroll"));
        m_contentScroll->setFrameShape(QFrame::NoFrame);
        // Lets the content widget grow to the width and height of the scroll area instead of
        // staying at its own size hint.
        m_contentScroll->setWidgetResizable(true);
        m_contentScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_contentView = new QWidget;
        m_contentView->setObjectName(QStringLiteral("contentView"));
        m_contentLayout = new QVBoxLayout(m_contentView);
        m_contentLayout->setContentsMargins(0, 0, 0, 0);
        m_contentScroll->setWidget(m_contentView);
        layout->addWidget(m_contentScroll, 1);
        // Adding the bar to the layout makes it a child of the window, which owns it from then on.
        layout->addWidget(m_buttonBar);
    }
    m_window->setWindowTitle(paneTitle(GeneralPane));
    m_group->actions().at(GeneralPane)->setChecked(true);
}

void MGPreferencePanel::firstPane()
{
    changePanes(GeneralPane);
}

void MGPreferencePanel::changePanes(int tag)
{
    if (tag < 0 || tag >= paneCount || !m_window || !m_contentLayout)
        return;
    // Button, title and m_selectedPane are set even when the pane is already showing, so they
    // agree however the call came about.
    m_group->actions().at(tag)->setChecked(true);
    m_window->setWindowTitle(paneTitle(tag));
    QWidget* pane = m_panes[tag];
    m_selectedPane = tag;
    if (pane == m_shownPane)
        return;
    // The old pane is taken out of the layout and made parentless, not deleted: it keeps its state
    // for the next visit, and the destructor becomes responsible for it.
    if (m_shownPane) {
        m_contentLayout->removeWidget(m_shownPane);
        m_shownPane->hide();
        m_shownPane->setParent(nullptr);
    }
    m_contentLayout->addWidget(pane);
    pane->show();
    m_shownPane = pane;
    resizeWindowToPane(pane);
}

void MGPreferencePanel::resizeWindowToPane(QWidget* pane)
{
    // The window takes the size of the pane with the bars above and below it, as far as the
    // screen it is on leaves room; the user does not resize it. Keep the top-left corner where
    // the user saw it.
    const QPoint topLeft = m_window->pos();
    // Makes the layout take in the pane just added; otherwise the size hint below could still be
    // that of the previous pane.
    m_contentLayout->activate();
    const QSize paneSize = m_contentView->sizeHint().expandedTo(pane->minimumSizeHint());
    const int bars = m_toolbar->sizeHint().height() + m_buttonBar->sizeHint().height();
    // The widest of the three parts sets the width. A pane of 500 by 700 with bars of 60 and 50
    // wants 500 by 810; with 768 free and a scroll bar 15 wide, the window becomes 515 by 768.
    QSize wanted(std::max({paneSize.width(), m_toolbar->sizeHint().width(), m_buttonBar->sizeHint().width()}),
                 paneSize.height() + bars);
    // The window's frame is subtracted, because setFixedSize() below counts only the area inside
    // it.
    const QSize free = ScreenFit::availableGeometry(m_window).size().shrunkBy(ScreenFit::frameMargins(m_window));
    if (free.isValid() && wanted.height() > free.height()) {
        // The vertical scroll bar takes its width beside the pane.
        wanted.rwidth() += m_contentScroll->verticalScrollBar()->sizeHint().width();
        wanted.setHeight(free.height());
    }
    // Also limits the width, including what the scroll bar has just added. An invalid size means
    // there is no usable measure of the screen, and the wanted size stands.
    if (free.isValid())
        wanted = wanted.boundedTo(free);
    m_window->setFixedSize(wanted);
    m_window->move(topLeft);
}

QLabel* MGPreferencePanel::fontField(int tag) const
{
    return tag >= 1 && tag <= fontCount ? m_fontFields[tag - 1].data() : nullptr;
}

QFont MGPreferencePanel::fontForTag(int tag) const
{
    return tag >= 1 && tag <= fontCount ? m_fonts[tag - 1] : QFont();
}

// Keeps the font for the next dialog and shows its name and size in the font itself. The tag must
// be from 1 to fontCount, since m_fonts is indexed before fontField() makes its own check.
void MGPreferencePanel::showFont(int tag, const QFont& font)
{
    m_fonts[tag - 1] = font;
    if (QLabel* field = fontField(tag)) {
        field->setText(displayNameForFont(font) + QLatin1Char(' ') + sizeText(font.pointSizeF()));
        field->setFont(font);
    }
}

void MGPreferencePanel::selectFont(int tag)
{
    if (tag < 1 || tag > fontCount)
        return;
    // Remembers which button asked. An answer for another tag is dropped below, so when a second
    // button is pressed before the first dialog ends, only the later choice counts.
    m_fontButtonTag = tag;
    FontChooser chooser = fontChooserSlot() ? fontChooserSlot() : FontChooser(runFontDialog);
    // The chooser may answer after this panel is gone; the guarded pointer is then null and the
    // answer is ignored.
    QPointer<MGPreferencePanel> self(this);
    chooser(m_window, fontForTag(tag), [self, tag](const std::optional<QFont>& chosen) {
        if (!self || !chosen || self->m_fontButtonTag != tag)
            return;
        self->changeMyFont(*chosen);
    });
}

// Applies to the font whose button was pressed last, as noted in m_fontButtonTag, and does nothing
// before any was. Without a document the choice is shown but not saved.
void MGPreferencePanel::changeMyFont(const QFont& chosen)
{
    const int tag = m_fontButtonTag;
    if (tag < 1 || tag > fontCount)
        return;
    QFont font = chosen;
    // A font sized in pixels reports a point size of -1, which must not reach the label or the
    // defaults.
    if (!std::isfinite(font.pointSizeF()) || font.pointSizeF() <= 0)
        font.setPointSizeF(defaultFontSize);
    showFont(tag, font);
    auto document = m_databaseDocument.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    // Worked out from the font after its size was corrected. An empty result means fontconfig has
    // no name to offer, and an empty name is not stored.
    const QString postScriptName = postScriptNameForFont(font);
    if (!postScriptName.isEmpty())
        defaults->setObject(postScriptName, fontNameKey(tag));
    defaults->setFloat(font.pointSizeF(), fontSizeKey(tag));
}

// Asks fontconfig for installed faces with this exact PostScript name and builds the QFont from
// the family and style of the first. FcFontList only lists real matches, where a font match would
// offer a substitute, so an absent font gives no value and the caller picks the fallback.
std::optional<QFont> MGPreferencePanel::fontWithPostScriptName(const QString& name, double size)
{
    if (name.isEmpty() || !fontconfigReady())
        return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME,
                       reinterpret_cast<const FcChar8*>(name.toUtf8().constData()));
    // Only the properties named here are present in the listed faces; fcString() would find
    // nothing for others.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    std::optional<QFont> result;
    if (fonts && fonts->nfont > 0) {
        const QString family = fcString(fonts->fonts[0], FC_FAMILY);
        const QString style = fcString(fonts->fonts[0], FC_STYLE);
        if (!family.isEmpty()) {
            QFont font(family);
            if (!style.isEmpty())
                font.setStyleName(style);
            // Repeats the check on the size, as this function can also be called with a value
            // nobody has tested.
            font.setPointSizeF(std::isfinite(size) && size > 0 ? size : defaultFontSize);
            result = font;
        }
    }
    // The strings were copied into QStrings above, so the fontconfig objects can go; the caller of
    // FcFontList must free its result.
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return result;
}

// Lists the installed faces of the font's family and returns the PostScript name of the best
// scoring one, or an empty string when none has a name. QFontInfo supplies the family really in
// use, which may differ from the one requested.
QString MGPreferencePanel::postScriptNameForFont(const QFont& font)
{
    if (!fontconfigReady())
        return {};
    const QFontInfo info(font);
    const QString family = info.family();
    const QString style = !font.styleName().isEmpty() ? font.styleName() : info.styleName();
    static const QStringList regular{QStringLiteral("Regular"), QStringLiteral("Book"),
                                     QStringLiteral("Normal"), QStringLiteral("Roman")};
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_STYLE, FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    // A face lists several families and styles ("DejaVu Sans Condensed" is also "DejaVu
    // Sans", its "Condensed Bold" also "Bold"): the face whose first names match wins.
    QString found;
    int best = 0;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* face = fonts->fonts[i];
        const QString primaryStyle = fcString(face, FC_STYLE);
        // For "DejaVu Sans" in "Bold", the face with those first names gets 2 + 4 = 6, the
        // family's "Book" face 2 + 1 = 3, and the "Condensed Bold" face, whose first family name
        // differs, 1.
        int score = fcString(face, FC_FAMILY) == family ? 2 : 1;
        // Without a style the regular face is the one wanted, so it earns the full 4 points.
        if (style.isEmpty() ? regular.contains(primaryStyle) : primaryStyle == style)
            score += 4;
        else if (regular.contains(primaryStyle))
            score += 1; // the family's regular face when the style is not found
        // Strictly greater, so the first of equal faces stays. A face without a PostScript name
        // does not raise the mark and cannot shut out a lower one that has a name.
        if (score > best) {
            const QString name = fcString(face, FC_POSTSCRIPT_NAME);
            if (!name.isEmpty()) {
                best = score;
                found = name;
            }
        }
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// Leaves out styles that only mean the plain face: "DejaVu Sans" in "Book" shows as "DejaVu Sans",
// in "Bold" as "DejaVu Sans Bold".
QString MGPreferencePanel::displayNameForFont(const QFont& font)
{
    const QFontInfo info(font);
    const QString style = !font.styleName().isEmpty() ? font.styleName() : info.styleName();
    static const QStringList regular{QStringLiteral("Regular"), QStringLiteral("Book"),
                                     QStringLiteral("Normal"), QStringLiteral("Roman")};
    if (style.isEmpty() || regular.contains(style))
        return info.family();
    return info.family() + QLatin1Char(' ') + style;
}

QString MGPreferencePanel::sizeText(double size)
{
    // One decimal in each case, with a point whatever the user's locale: 12 gives "12.0".
    return QString::number(size, 'f', 1);
}
