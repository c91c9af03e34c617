#include "calendarmap/map/MapToolbarControls.h"

#include "foundation/Localization.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

QToolButton* MapToolbarControls::toolButton(QWidget* parent, const QString& text, const QString& tip, const char* name,
                                            bool checkable, bool textOnly)
{
    auto* button = new QToolButton(parent);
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
    row->addWidget(controls.locateMeButton);
    return controls;
}
