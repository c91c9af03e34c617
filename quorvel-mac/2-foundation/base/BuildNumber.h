#pragma once

#include <QtCore/QString>

// The build the program was made from, shown beside its version: the number of commits of the
// source tree, or the date of the build where the tree is no git checkout. Set when the build
// is configured; empty only when neither is known.
QString quorvelBuildNumber();
