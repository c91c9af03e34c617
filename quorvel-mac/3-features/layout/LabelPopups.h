#pragma once

class LayoutPropertiesTabViewController;
class QWidget;

// The layout inspector's label template chooser and label sheet editor (the printing work's
// label controllers): each makes its popup's view for the inspector, which shows it at
// `anchor`. The application installs them as the inspector's label popup factories.
namespace LabelPopups {
QWidget* makeLabelSelector(LayoutPropertiesTabViewController& inspector, QWidget* anchor);
QWidget* makeLabelEditor(LayoutPropertiesTabViewController& inspector, QWidget* anchor);
} // namespace LabelPopups
