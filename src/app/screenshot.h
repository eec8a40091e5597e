// Renews the picture of the window shown in the documentation.
#pragma once

#include <QString>

// Runs the "Spiral function" test in a new main window of 1180 x 760 (larger
// than designed, so the plots have taken the extra room), waits for its end,
// traces the image of the domain plot's middle row with the pointer probe and
// writes the window as a PNG file. Returns 0 on success; otherwise prints why
// on standard error and returns 1.
int takeScreenshot(const QString& path);
