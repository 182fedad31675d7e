#pragma once

#include <QImage>

// The companion's character sheet, drawn by the rig from the SVG: the front view with her proportions in head
// heights, her expressions, her hands, the props and the palette. Needs a QGuiApplication (it writes labels).
QImage companionCharacterSheet();
