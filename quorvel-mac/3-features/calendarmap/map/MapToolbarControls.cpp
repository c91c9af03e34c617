/*
 * Builds the row of map controls: three exclusive style segments, a points-of-interest button, a
 * search field and a locate button, appended to the given layout in that order. One factory gives
 * the buttons their shared setup, and the call returns a struct of pointers to the controls the
 * caller will need. Those pointers own nothing, since the widgets and the button group are created
 * as children of the passed parent. No signals are connected here, so the caller wires up
 * behaviour. A helper attached to the locate button keeps its minimum width large enough for both
 * of its texts.
 */
#include "calendarmap/map/MapToolbarControls.h"

#include "widgets/QVMenuToolButton.h"

#include "foundation/Localization.h"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace {

// The locate-me button reads "Stop Locating" while locating. Wide enough for either text from
// the start, it neither cuts the longer one off (where the bar has no room to give when the
// text changes) nor shifts the controls beside it each time locating starts and ends. The
// width follows the button's font and style, so it is measured again when either changes.
class LocateTextsWidth final : public QObject
{
public:
    explicit LocateTextsWidth(QToolButton* button) : QObject(button), m_button(button)
    {
        button->installEventFilter(this);
        measure();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_button && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
                                    event->type() == QEvent::Polish))
            measure();
        // Returning false lets the button go on to handle the event itself; the filter only
        // observes.
        return false;
    }

private:
    // The size hint depends on the current text, so each candidate is set on the button in turn
    // and the shown text is put back before returning. With hints of 96 and 80 pixels the minimum
    // width becomes 96.
    void measure()
    {
        const QString shown = m_button->text();
        int widest = 0;
        for (const QString& text : {qv::localized("Stop Locating"), qv::localized("Locate Me")}) {
            m_button->setText(text);
            widest = std::max(widest, m_button->sizeHint().width());
        }
        m_button->setText(shown);
        m_button->setMinimumWidth(widest);
    }

    QToolButton* m_button;
};

void coverBothLocateTexts(QToolButton* button)
{
    // The button is the helper's QObject parent and deletes it, so no pointer needs keeping.
    new LocateTextsWidth(button);
}

} // namespace

QToolButton* MapToolbarControls::toolButton(QWidget* parent, const QString& text, const QString& tip, const char* name,
                                            bool checkable, bool textOnly, bool opensMenu)
{
    auto* button = opensMenu ? new QVMenuToolButton(parent) : new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCheckable(checkable);
    if (textOnly)
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

MapToolbarControls MapToolbarControls::addTo(QWidget* parent, QLayout* row, const Options& options)
{
    MapToolbarControls controls;
    controls.mapStyle = new QButtonGroup(parent);
    controls.mapStyle->setExclusive(true);
    const QString offline = qv::localized("Aerial pictures are not available without a map service.");
    const QStringList styles = {qv::localized("Map"), qv::localized("Satellite"), qv::localized("Hybrid")};
    static const char* const names[] = {"mapStyleMap", "mapStyleSatellite", "mapStyleHybrid"};
    // The index ties together label, object name and group id, so the lists must keep the same
    // order. Only id 0 is enabled; the others carry the explanation as their tooltip. No segment
    // is checked here, so the group's checkedId() is -1 until one is.
    for (int i = 0; i < styles.size(); ++i) {
        auto* segment = toolButton(parent, styles[i], i == 0 ? styles[i] : offline, names[i], true,
                                   options.textOnlyButtons);
        segment->setEnabled(i == 0);
        controls.mapStyle->addButton(segment, i);
        row->addWidget(segment);
    }

    controls.pointsOfInterestButton =
        toolButton(parent, qv::localized("Points of Interest"), qv::localized("This map has no points of interest."),
                   "pointsOfInterestButton", true, options.textOnlyButtons);
    controls.pointsOfInterestButton->setEnabled(false);
    row->addWidget(controls.pointsOfInterestButton);
    // Only box layouts know stretch factors. There this gap and the search field both get factor 1
    // and compete equally for spare width.
    if (auto* box = qobject_cast<QBoxLayout*>(row))
        box->addStretch(1);

    controls.searchField = new QLineEdit(parent);
    controls.searchField->setObjectName(QStringLiteral("searchField"));
    controls.searchField->setPlaceholderText(qv::localized("City or latitude, longitude"));
    controls.searchField->setToolTip(qv::localized("Search for a city or coordinates"));
    controls.searchField->setClearButtonEnabled(true);
    controls.searchField->setMinimumWidth(options.searchMinimumWidth);
    if (auto* box = qobject_cast<QBoxLayout*>(row))
        box->addWidget(controls.searchField, 1);
    else
        row->addWidget(controls.searchField);

    controls.locateMeButton = toolButton(parent, qv::localized("Locate Me"), options.locateMeTip, "locateMeButton",
                                         false, options.textOnlyButtons);
    // Comes after the button style is set, because the measured width depends on it.
    coverBothLocateTexts(controls.locateMeButton);
    row->addWidget(controls.locateMeButton);
    return controls;
}
