#pragma once

#include <QRect>
#include <QRegion>
#include <QWidget>

#include <optional>

// The X11 side of reminder panels: EWMH hints, input shapes and the compositor check.
// Every function does nothing (or answers the safe default) when Qt does not run on xcb.

bool runsOnX11();

// True when the X server is XWayland: a Wayland compositor shows its windows, with rules of its own about when
// it applies their shapes. Xwayland 23.1 and later offer the XWAYLAND extension; before, only the names of
// its RandR outputs (XWAYLAND<n>) tell, and some compositors name them otherwise (Mutter 48: Meta-<n>).
bool runsOnXWayland();

// Whether reminder panels on XWayland restate their shapes before every frame (see restateShapes): only
// where the compositor loses an XWayland window's input shape with its frames. Decided once at start.
bool restatesShapesOnXWayland();
void setRestatesShapesOnXWayland(bool restate);

// True when a compositing manager owns _NET_WM_CM_S<n> of the default screen; only then
// is a translucent window drawn over the desktop instead of over black.
bool compositingManagerRunning();

// Keeps a managed window out of the taskbar and pager, above other windows and on every
// desktop. Must be called after the native window exists and before it is mapped.
void markAsReminderPanel(QWidget *window);

// Limits where the window takes clicks; outside the region they reach the windows below.
void setInputRegion(QWidget *window, const QRegion &region);

// Tells the compositor that the window's shapes changed without changing what it shows or where it takes
// clicks: its opaque region becomes a pixel outside the window, chosen by the serial (give a new one each
// time). Returns once the X server has handled it, so the compositor has heard of it before it sees the
// window's next frame. Mutter 43 applies an XWayland window's input shape only with a frame that follows
// such a change; any other frame lets the whole window take the pointer.
void restateShapes(QWidget *window, quint32 serial);

// The X window that has the keyboard (or None / PointerRoot); 0 off X11.
quint32 inputFocusWindow();
// Gives the keyboard to a window directly, as a window the window manager does not manage must;
// when that window no longer exists the keyboard follows the pointer.
void setInputFocusWindow(quint32 window);

// True when the window manager lists _NET_WM_USER_TIME among what it supports, so a window mapped with a
// user time of 0 does not take the keyboard; also true off X11 and where no window manager says what it
// supports.
bool windowManagerHonoursUserTime();

// The top-level window under the pointer (a panel, for a click on its tray), in root coordinates
// of the X server; nothing off X11 or over the bare root window.
std::optional<QRect> topLevelWindowUnderPointer();

// Sends the requests Qt has queued to the X server now, not when the event loop next waits.
void flushDisplayRequests();
