#pragma once

class QVApplication;

// The one place that assembles the shipped program: every window, pane, sheet, factory,
// registry and hook that the foundation, the features and the main window offer is installed
// here, at launch, before the first document opens. The parts themselves only provide plain
// make… and factory functions; none of them installs itself on a higher layer.

// Installs everything the shipped program runs with. `app` answers the hooks that need the
// application object (trusting scripts, alerts that wait for a window). Called once by
// QVApplication::finishLaunching.
void installShippedComponents(QVApplication& app);

// Makes every document open in the main window. Part of installShippedComponents; tests and
// tools that open documents without the rest of the shipped wiring call it alone.
void installDocumentWindow();

// Gives every document made from now on the sync feature's sync (its listener, peers and
// providers). Part of installShippedComponents; tests that make documents without the rest of
// the shipped wiring call it alone.
void installDocumentSync();
