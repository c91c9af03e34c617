#pragma once

// The composition root: the panes, factories, registries and hooks of the shipped program,
// installed once at launch (QVApplication::finishLaunching) in one list. The features and
// controls offer their makers; only here is each handed to the part that uses it, so no
// feature reaches a folder above its own.
namespace CompositionRoot {
void install();
} // namespace CompositionRoot
