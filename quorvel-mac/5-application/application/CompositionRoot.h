#pragma once

// The composition root: the panes, factories, registries and hooks of the shipped program are
// installed here, once at launch (QVApplication::finishLaunching). The controls and features
// only offer their makers; no part installs itself on a layer above its own.

// The makers the controls, the features and the preferences panes offer, each handed to the
// part that uses it: the photo viewer and previewer, the export sheet, the layout print view,
// the layout items, the label popups, the location editor, the table field inspector, the
// shortcut transformer, the table cells' save alert and the preferences' Sync and Lists panes.
void installFeatureMakers();
