/*
 * Finds top-level windows on the X server by walking the root window's direct children, skipping
 * any that are not viewable. A window is matched by its WM_NAME title to get its rectangle or to
 * send it WM_DELETE_WINDOW, or by its _NET_WM_WINDOW_TYPE to spot a tooltip. Each public function
 * opens its own display connection from the DISPLAY environment variable and closes it before
 * returning, so calls share no state and may come in any order. The first match in the order
 * XQueryTree lists the children, bottom to top of the stacking order, is the one taken.
 */
#include "tests/ui/top_level_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace korvan::testing {
namespace {

// Reads up to 16 long words of the window's type list as atoms; true when any of them equals
// `type`. A window without the property, or with data that is not 32-bit, gives false.
bool HasWindowType(Display* display, Window window, Atom type) {
  const Atom property = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 16, False, XA_ATOM, &actualType, &format,
                         &count, &after, &data) != Success ||
      data == nullptr) {
    return false;
  }
  bool found = false;
  if (format == 32) {
    // The server returns 32-bit property items as an array of long, the same width as Atom.
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      found = found || atoms[i] == type;
    }
  }
  XFree(data);
  return found;
}

}  // namespace

bool RequestClose(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return false;
  }
  bool sent = false;
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // XQueryTree writes the root back into `root`. The children array is freed once the walk ends.
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && !sent; ++i) {
      XWindowAttributes attributes{};
      XTextProperty name{};
      if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
          attributes.map_state != IsViewable || XGetWMName(display, children[i], &name) == 0 ||
          name.value == nullptr) {
        continue;
      }
      // WM_NAME bytes are taken by count, not up to a terminator, and compared byte for byte with
      // `title`.
      const std::string text(reinterpret_cast<const char*>(name.value), name.nitems);
      XFree(name.value);
      if (text != title) {
        continue;
      }
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = children[i];
      event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      // With an empty event mask, the event goes to the client that created the window. The walk
      // stops at the first window the send succeeds for.
      sent = XSendEvent(display, children[i], False, NoEventMask, &event) != 0;
    }
    XFree(children);
  }
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

std::optional<ScreenRect> FindShownTooltip() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return std::nullopt;
  }
  const Atom tooltip = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  std::optional<ScreenRect> found;
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable && HasWindowType(display, children[i], tooltip)) {
        // Coordinates are relative to the parent, which here is the root, so they are screen
        // coordinates.
        found = ScreenRect{attributes.x, attributes.y, attributes.width, attributes.height};
      }
    }
    XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

// Same walk as RequestClose, but a matching title yields the window's rectangle instead of sending
// anything.
std::optional<ScreenRect> FindTopLevelWindow(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return std::nullopt;
  }
  std::optional<ScreenRect> found;
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
          attributes.map_state != IsViewable) {
        continue;
      }
      XTextProperty name{};
      if (XGetWMName(display, children[i], &name) == 0 || name.value == nullptr) {
        continue;
      }
      const std::string text(reinterpret_cast<const char*>(name.value), name.nitems);
      XFree(name.value);
      if (text == title) {
        found = ScreenRect{attributes.x, attributes.y, attributes.width, attributes.height};
      }
    }
    XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

}  // namespace korvan::testing
