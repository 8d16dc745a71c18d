// Where another program's top-level window is on the X server, found by its title: for tests
// that click into a window of a program started as a process.
#pragma once

#include <optional>
#include <string>

namespace korvan::testing {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The first mapped top-level window titled `title`, in screen coordinates.
std::optional<ScreenRect> FindTopLevelWindow(const std::string& title);

// Asks the top-level window titled `title` to close, as a window manager's close button does:
// the WM_DELETE_WINDOW message of the window's WM_PROTOCOLS, sent through the X server. False
// when no such window is mapped.
bool RequestClose(const std::string& title);

// The tooltip window the X server shows now, if any: a mapped top-level window of the tooltip
// type (_NET_WM_WINDOW_TYPE_TOOLTIP), as the toolkit makes one when the pointer rests on a
// control with a tooltip.
std::optional<ScreenRect> FindShownTooltip();

}  // namespace korvan::testing
