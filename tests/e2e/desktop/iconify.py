"""Marks an X window as iconified (WM_STATE IconicState), as a window manager does when the
window's minimize button is pressed; on a display without a window manager this is how a
test minimizes a window. Usage: iconify.py WINDOW_ID (on $DISPLAY)."""

import ctypes
import sys

ICONIC_STATE = 3
PROP_MODE_REPLACE = 0


def main():
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XChangeProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
        ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int,
    ]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    state = xlib.XInternAtom(display, b"WM_STATE", 0)
    # Format 32 data goes to Xlib as C longs: the state and the icon window (none).
    data = (ctypes.c_long * 2)(ICONIC_STATE, 0)
    xlib.XChangeProperty(display, int(sys.argv[1], 0), state, state, 32, PROP_MODE_REPLACE,
                         data, 2)
    xlib.XCloseDisplay(display)


if __name__ == "__main__":
    main()
