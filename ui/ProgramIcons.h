// The programs' icons, drawn in code like their other pictures: the unit's
// front panel, in the colours of the update tool's background, with a
// picture of what each program does with it. The same drawing gives the
// windows' icon at run time and the hicolor theme's PNGs at build time.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

#include <array>

namespace kdm::ui {

enum class ProgramIcon {
    VideoTool,  // kdmtool: a sync pulse on the unit's screen
    UpdateTool, // kdmupdate: an arrow into the unit
};

// The sizes the theme gets, in pixels.
inline constexpr std::array<int, 8> ProgramIconSizes{16, 22, 24, 32, 48, 64, 128, 256};

// The icon drawn at `size` x `size` pixels on a transparent ground. Needs no
// application object: it draws no text.
QImage drawProgramIcon(ProgramIcon which, int size);

// Every size of the icon, for a window.
QIcon programIcon(ProgramIcon which);

// The name the desktop entry, the metainfo and the theme know the program by.
QString programIconName(ProgramIcon which);

// Gives every window of the running program the icon, and tells the desktop
// (a Wayland compositor's task bar) which entry the program belongs to.
void presentProgram(ProgramIcon which);

} // namespace kdm::ui
