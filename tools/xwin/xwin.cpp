// velmora_xwin: small X11 helper for smoke tests and headless runs.
//   velmora_xwin painted TITLE TIMEOUT_S OUT.ppm   wait until a window titled TITLE shows a painted picture
//                                                    (more than a handful of colours), then save it
//   velmora_xwin close TITLE                        ask that window to close, as a window manager would
//   velmora_xwin size TITLE                         print the window's size as "WIDTH HEIGHT"
//   velmora_xwin resize TITLE WIDTH HEIGHT          resize the window as a user would, then wait until it has
//                                                   that size
//   velmora_xwin key TITLE KEYS                     focus the window and type KEYS there, e.g. "ctrl+q"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads the title from _NET_WM_NAME as UTF8_STRING, reading up to 1024 32-bit units. If that
// property is missing or of another type, it falls back to the legacy WM_NAME through XFetchName.
// Returns an empty string when neither gives a name.
std::string windowTitle(Display* display, Window window) {
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    // count holds items, and for an 8-bit UTF8_STRING those are bytes, so the title keeps its
    // exact length instead of stopping at a NUL.
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// Depth-first search. A window matches only when its title is exactly equal and its map state is
// IsViewable. Otherwise its children are searched in the order XQueryTree lists them, and the
// first match found is returned.
std::optional<Window> findWindow(Display* display, Window root, const std::string& title) {
  if (windowTitle(display, root) == title) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(display, root, &attrs) && attrs.map_state == IsViewable) return root;
  }
  Window parent, *children = nullptr;
  Window root_return;
  unsigned int count = 0;
  // A window destroyed during the walk makes XQueryTree fail; with errors ignored, this just drops
  // that branch.
  if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  // The loop stops at the first match, so a match deep inside an earlier child wins over any later
  // sibling.
  for (unsigned int i = 0; i < count && !found; ++i) found = findWindow(display, children[i], title);
  if (children) XFree(children);
  return found;
}

// Used as the X error handler, so errors from windows vanishing mid-walk are ignored instead of
// ending the process.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Retries every 250 ms until the deadline. A timeout of zero or less never enters the loop and
// fails at once with exit 1.
int painted(Display* display, const std::string& title, int timeout_s, const std::string& out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto window = findWindow(display, DefaultRootWindow(display), title)) {
      XWindowAttributes attrs;
      XGetWindowAttributes(display, *window, &attrs);
      if (XImage* image = XGetImage(display, *window, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap)) {
        std::set<unsigned long> colours;
        // Samples every third pixel in both directions and stops at 64 distinct values. For
        // example, a 300×200 window gives at most 100×67 = 6700 samples, of which only 8 distinct
        // colours are needed below.
        for (int y = 0; y < attrs.height && colours.size() < 64; y += 3) {
          for (int x = 0; x < attrs.width && colours.size() < 64; x += 3) colours.insert(XGetPixel(image, x, y));
        }
        // A blank or single-colour window is not painted yet; text and a logo bring many colours.
        if (colours.size() >= 8) {
          std::ofstream ppm(out, std::ios::binary);
          // Binary PPM: a "P6" header with width, height and maximum 255, then three bytes per
          // pixel, row by row from the top.
          ppm << "P6\n" << attrs.width << " " << attrs.height << "\n255\n";
          for (int y = 0; y < attrs.height; ++y) {
            for (int x = 0; x < attrs.width; ++x) {
              const unsigned long p = XGetPixel(image, x, y);
              // Takes red, green and blue from bits 23–16, 15–8 and 7–0 of the pixel value.
              const char rgb[3] = {static_cast<char>((p >> 16) & 0xff), static_cast<char>((p >> 8) & 0xff),
                                   static_cast<char>(p & 0xff)};
              ppm.write(rgb, 3);
            }
          }
          XDestroyImage(image);
          // On success, the output path is printed on stdout and the exit status is 0.
          std::cout << out << '\n';
          return 0;
        }
        XDestroyImage(image);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  std::cerr << "velmora_xwin: no painted window titled '" << title << "' within " << timeout_s << " s\n";
  return 1;
}

// Sends WM_PROTOCOLS with WM_DELETE_WINDOW, so the client itself decides whether to close. Returns
// 0 once the message is sent, not once the window is gone.
int close(Display* display, const std::string& title) {
  auto window = findWindow(display, DefaultRootWindow(display), title);
  if (!window) {
    std::cerr << "velmora_xwin: no window titled '" << title << "'\n";
    return 1;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  // The second data word carries the timestamp of the request.
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, *window, False, NoEventMask, &event);
  // Flushes so the event reaches the server before main closes the display.
  XFlush(display);
  return 0;
}

int size(Display* display, const std::string& title) {
  auto window = findWindow(display, DefaultRootWindow(display), title);
  XWindowAttributes attrs;
  if (!window || !XGetWindowAttributes(display, *window, &attrs)) {
    std::cerr << "velmora_xwin: no window titled '" << title << "'\n";
    return 1;
  }
  std::cout << attrs.width << ' ' << attrs.height << '\n';
  return 0;
}

// A width or height that is not positive is reported with the same "no window" message as a
// missing window.
int resize(Display* display, const std::string& title, int width, int height) {
  auto window = findWindow(display, DefaultRootWindow(display), title);
  if (!window || width <= 0 || height <= 0) {
    std::cerr << "velmora_xwin: no window titled '" << title << "'\n";
    return 1;
  }
  XResizeWindow(display, *window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // XSync makes sure the resize request has reached the server before polling starts. If the
  // window manager or client refuses or adjusts the size, the loop runs the full 30 seconds and
  // fails.
  XSync(display, False);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(display, *window, &attrs) && attrs.width == width && attrs.height == height) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::cerr << "velmora_xwin: the window kept its size\n";
  return 1;
}

// KEYS: modifier names and one key name (an X keysym name such as "q" or "F5") joined by "+".
int key(Display* display, const std::string& title, const std::string& keys) {
  auto window = findWindow(display, DefaultRootWindow(display), title);
  if (!window) {
    std::cerr << "velmora_xwin: no window titled '" << title << "'\n";
    return 1;
  }
  std::vector<KeyCode> codes;
  std::size_t start = 0;
  // The `<=` lets the last part, after the final '+', be parsed. find returns npos, which is
  // clamped to size, and start then becomes size+1, ending the loop.
  while (start <= keys.size()) {
    const auto end = std::min(keys.find('+', start), keys.size());
    std::string name = keys.substr(start, end - start);
    if (name == "ctrl") name = "Control_L";
    if (name == "shift") name = "Shift_L";
    if (name == "alt") name = "Alt_L";
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) {
      std::cerr << "velmora_xwin: no key named '" << name << "'\n";
      return 2;
    }
    codes.push_back(code);
    start = end + 1;
  }
  XRaiseWindow(display, *window);
  XSetInputFocus(display, *window, RevertToParent, CurrentTime);
  XSync(display, False);
  // The pause gives the window manager and client time to act on the focus change before the key
  // events arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // All keys are pressed in order and then released in reverse, so the modifiers are held while
  // the last key goes down.
  for (const KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
  XSync(display, False);
  return 0;
}

}  // namespace

// Exit 2 covers usage errors, a display that cannot be opened, and an unknown command or wrong
// argument count. The close and size commands ignore extra arguments.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: velmora_xwin painted TITLE TIMEOUT_S OUT.ppm | close TITLE | size TITLE |"
                 " resize TITLE WIDTH HEIGHT | key TITLE KEYS\n";
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::cerr << "velmora_xwin: cannot open display\n";
    return 2;
  }
  XSetErrorHandler(ignoreErrors);  // windows come and go while we walk the tree
  int status = 2;
  if (std::strcmp(argv[1], "painted") == 0 && argc == 5) {
    // atoi turns a non-number into 0, which makes painted fail immediately.
    status = painted(display, argv[2], std::atoi(argv[3]), argv[4]);
  } else if (std::strcmp(argv[1], "close") == 0) {
    status = close(display, argv[2]);
  } else if (std::strcmp(argv[1], "size") == 0) {
    status = size(display, argv[2]);
  } else if (std::strcmp(argv[1], "resize") == 0 && argc == 5) {
    status = resize(display, argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  } else if (std::strcmp(argv[1], "key") == 0 && argc == 4) {
    status = key(display, argv[2], argv[3]);
  }
  XCloseDisplay(display);
  return status;
}
