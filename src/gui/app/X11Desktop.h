#pragma once

class QWindow;

// What the X11 window managers need told directly: Qt maps a window's flags onto a window type
// and a few states, never onto the taskbar and pager hints.
namespace corvane::x11desktop {

// Marks a window that is about to be mapped as one for neither taskbar nor pager. The window
// manager drops the state when the window is withdrawn, so it is set again before every showing.
// Nothing happens off X11 or for a window without a native handle.
void skipTaskbarAndPager(QWindow* window);

// Whether the window manager names no window as active (_NET_ACTIVE_WINDOW unset or None), as
// after it took the focus from a closed window and gave it to nobody. False off X11.
[[nodiscard]] bool noWindowActive();

} // namespace corvane::x11desktop
