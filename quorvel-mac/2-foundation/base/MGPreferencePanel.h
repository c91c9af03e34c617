#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtWidgets/QDialog>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QLabel;
class QScrollArea;
class QToolBar;
class QVBoxLayout;
class QWidget;
class QVDatabaseDocument;

// Runs the frame of a document's preferences window: the toolbar of five exclusive pane
// buttons, the pane shown under it (the window takes the pane's size, its top-left corner
// kept), and the six display fonts of the document, stored by PostScript name and point size.
//
// The preferences window owns the panes' contents and fills the five pane views; the panel
// only shows one of them at a time. It needs its document before `awakeFromNib`, which reads
// the fonts. Main thread only.
class MGPreferencePanel : public QObject
{
    Q_OBJECT
public:
    enum Pane
    {
        GeneralPane = 0,
        ListsPane = 1,
        SecurityPane = 2,
        DatabaseMaintenancePane = 3,
        SyncPane = 4,
    };
    static constexpr int paneCount = 5;
    static constexpr int fontCount = 6;
    static constexpr double defaultFontSize = 13;

    // The toolbar item identifiers, labels, tooltips and window titles, by tag.
    static const QStringList& itemIdentifiers();
    static QString itemLabel(int tag);
    static QString itemToolTip(int tag);
    static QString paneTitle(int tag);
    // The settings keys of a font, by tag 1 to 6 (empty for any other tag).
    static QString fontNameKey(int tag);
    static QString fontSizeKey(int tag);

    MGPreferencePanel(QDialog* window, QObject* parent = nullptr);
    ~MGPreferencePanel() override;

    std::shared_ptr<QVDatabaseDocument> databaseDocument() const { return m_databaseDocument.lock(); }
    void setDatabaseDocument(const std::shared_ptr<QVDatabaseDocument>& document);

    QDialog* window() const { return m_window; }
    QWidget* contentView() const { return m_contentView; }
    // A strip below every pane, for the window's own buttons (Done).
    QWidget* buttonBar() const { return m_buttonBar; }
    QWidget* generalSettingsView() const { return m_panes[GeneralPane]; }
    QWidget* listSettingsView() const { return m_panes[ListsPane]; }
    QWidget* securitySettingsView() const { return m_panes[SecurityPane]; }
    QWidget* databaseMaintenanceView() const { return m_panes[DatabaseMaintenancePane]; }
    QWidget* syncSettingsView() const { return m_panes[SyncPane]; }
    QWidget* paneView(int tag) const;
    QToolBar* toolbar() const { return m_toolbar; }
    QList<QAction*> toolbarItems() const;

    // Reads the fonts, builds the toolbar and shows the general pane.
    void awakeFromNib();
    void mapViewsToToolbar();
    void firstPane();
    // Shows the pane of `tag` (0 to 4); any other tag changes nothing.
    void changePanes(int tag);
    int selectedPane() const { return m_selectedPane; }
    QString selectedItemIdentifier() const;

    // --- Fonts ---
    // The box of the six font fields and their buttons; the general pane shows it.
    QWidget* fontsView() const { return m_fontsView; }
    // The font field of a tag 1 to 6 (null otherwise): the font's name and size, set in it.
    QLabel* fontField(int tag) const;
    // The font a tag shows; the 13-point system font when none is stored or it is unknown.
    QFont fontForTag(int tag) const;
    int fontButtonTag() const { return m_fontButtonTag; }
    // Opens the font chooser on the field's font; the choice is stored at once.
    void selectFont(int tag);
    // Applies a chosen font to the font being edited and stores it.
    void changeMyFont(const QFont& font);

    // Asks the user for a font, window-modal on `parent`; answers nothing when cancelled.
    // The default opens a QFontDialog; tests install one that answers at once.
    using FontChooser = std::function<void(QWidget* parent, const QFont& current,
                                           std::function<void(const std::optional<QFont>&)>)>;
    static void setFontChooser(FontChooser chooser);

    // The installed font with this PostScript name at `size`; none when no installed font
    // carries the name.
    static std::optional<QFont> fontWithPostScriptName(const QString& name, double size);
    // The PostScript name of the installed face `font` resolves to; empty when none.
    static QString postScriptNameForFont(const QFont& font);
    // "DejaVu Sans Bold": the family, and the style unless it is the regular one.
    static QString displayNameForFont(const QFont& font);
    // The point size a font field shows ("13.0").
    static QString sizeText(double size);

private:
    QWidget* makeFontsBox();
    void showFont(int tag, const QFont& font);
    void resizeWindowToPane(QWidget* pane);

    QPointer<QDialog> m_window;
    std::weak_ptr<QVDatabaseDocument> m_databaseDocument;
    QToolBar* m_toolbar = nullptr;
    QActionGroup* m_group = nullptr;
    QWidget* m_contentView = nullptr;
    QScrollArea* m_contentScroll = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    std::array<QPointer<QWidget>, paneCount> m_panes;
    std::array<QPointer<QLabel>, fontCount> m_fontFields;
    std::array<QFont, fontCount> m_fonts;
    QWidget* m_fontsView = nullptr;
    QPointer<QWidget> m_buttonBar;
    QWidget* m_shownPane = nullptr;
    int m_selectedPane = -1;
    int m_fontButtonTag = 0;
};
