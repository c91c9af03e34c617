#pragma once

#include <QtCore/QString>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

class QBoxLayout;
class QLayout;
class QWidget;

// The controls both map screens put in their bar, in this order: the map style segments
// (only the drawn map is offered without a map service), points of interest (none here, so
// disabled), the search field and the locate-me button. Each screen connects them to its own
// actions (connectTo) and adds what only it has around them.
struct MapToolbarControls
{
    QButtonGroup* mapStyle = nullptr;
    QToolButton* pointsOfInterestButton = nullptr;
    QLineEdit* searchField = nullptr;
    QToolButton* locateMeButton = nullptr;

    struct Options
    {
        // The locate-me button's tip: what locating does on that screen.
        QString locateMeTip;
        int searchMinimumWidth = 160;
        // Text-only buttons, as in a toolbar strip.
        bool textOnlyButtons = false;
    };

    // Makes the controls as children of `parent` and adds them to `row`, with a stretch
    // between the points-of-interest button and the search field.
    static MapToolbarControls addTo(QWidget* parent, QLayout* row, const Options& options);
    // A named tool button whose tip is also its accessible name.
    // Connects the controls to the screen's actions of the same names: setMapType,
    // displayPointsOfInterest, searchAction and locateMe, for as long as the screen lives.
    template <class Screen>
    void connectTo(Screen* screen) const
    {
        QObject::connect(mapStyle, &QButtonGroup::idClicked, screen,
                         [screen](int id) { screen->setMapType(id); });
        QObject::connect(pointsOfInterestButton, &QToolButton::toggled, screen,
                         [screen](bool on) { screen->displayPointsOfInterest(on); });
        QObject::connect(searchField, &QLineEdit::returnPressed, screen,
                         [screen] { screen->searchAction(); });
        QObject::connect(locateMeButton, &QToolButton::clicked, screen,
                         [screen] { screen->locateMe(); });
    }
    // `opensMenu`: a menu set on it opens at the press, its arrow beside the title.
    static QToolButton* toolButton(QWidget* parent, const QString& text, const QString& tip, const char* name,
                                   bool checkable = false, bool textOnly = false, bool opensMenu = false);
};
