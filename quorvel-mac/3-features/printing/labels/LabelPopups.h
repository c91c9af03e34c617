#pragma once

// Gives the layout inspector its label template chooser and label sheet editor. Installed
// once at launch.
namespace LabelPopups {
void install();
} // namespace LabelPopups
