"""The program's windows as the X server shows them, and the close request a window manager
sends when the user clicks a window's close button (WM_DELETE_WINDOW), through libX11 itself:
the tests run without a window manager."""
import ctypes
import ctypes.util
import os
import struct
import zlib

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XInternAtom.restype = ctypes.c_ulong
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XQueryTree.argtypes = [
    ctypes.c_void_p,
    ctypes.c_ulong,
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
    ctypes.POINTER(ctypes.c_uint),
]
_x.XGetWindowProperty.argtypes = [
    ctypes.c_void_p,
    ctypes.c_ulong,
    ctypes.c_ulong,
    ctypes.c_long,
    ctypes.c_long,
    ctypes.c_int,
    ctypes.c_ulong,
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_void_p),
]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XGetImage.restype = ctypes.c_void_p
_x.XGetImage.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
    ctypes.c_ulong, ctypes.c_int,
]
_x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x.XFlush.argtypes = [ctypes.c_void_p]


class _WindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
        ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


_x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_WindowAttributes)]


class _ImageHead(ctypes.Structure):
    """The leading fields of an XImage, as far as reading its pixels needs."""
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ]


def _png(width, height, rows):
    """A PNG file's bytes for rows of RGB bytes."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 6))
        + chunk(b"IEND", b"")
    )


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    # XEvent is 24 longs long.
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_IS_VIEWABLE = 2
_Z_PIXMAP = 2
_ALL_PLANES = (1 << (8 * ctypes.sizeof(ctypes.c_ulong))) - 1
_ANY_PROPERTY_TYPE = 0


class Display:
    def __init__(self):
        self._display = _x.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not self._display:
            raise RuntimeError("no X display")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        _x.XCloseDisplay(self._display)

    def _atom(self, name):
        return _x.XInternAtom(self._display, name.encode(), 0)

    def _cardinal(self, window, name):
        kind, format_, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        _x.XGetWindowProperty(self._display, window, self._atom(name), 0, 1, 0, _ANY_PROPERTY_TYPE,
                              ctypes.byref(kind), ctypes.byref(format_), ctypes.byref(count),
                              ctypes.byref(after), ctypes.byref(data))
        try:
            return ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0] if count.value else None
        finally:
            if data:
                _x.XFree(data)

    def shown_windows_of(self, pid):
        """The top-level windows that process `pid` shows now."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        _x.XQueryTree(self._display, _x.XDefaultRootWindow(self._display), ctypes.byref(root),
                      ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
        windows = [children[i] for i in range(count.value)]
        if children:
            _x.XFree(children)
        found = []
        for window in windows:
            attributes = _WindowAttributes()
            if not _x.XGetWindowAttributes(self._display, window, ctypes.byref(attributes)):
                continue
            if attributes.map_state == _IS_VIEWABLE and self._cardinal(window, "_NET_WM_PID") == pid:
                found.append(window)
        return found

    def opaque(self, window):
        """Whether a compositing window manager would draw the window: a window that asks to be
        transparent carries _NET_WM_WINDOW_OPACITY below 0xffffffff."""
        opacity = self._cardinal(window, "_NET_WM_WINDOW_OPACITY")
        return opacity is None or opacity & 0xFFFFFFFF == 0xFFFFFFFF

    def ask_to_close(self, window):
        """What a window manager sends when the user clicks the window's close button."""
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = self._atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = self._atom("WM_DELETE_WINDOW")
        event.client.data[1] = 0  # CurrentTime
        _x.XSendEvent(self._display, window, 0, 0, ctypes.byref(event))
        _x.XFlush(self._display)

    def save_png(self, window, path):
        """Writes what the window shows now as a PNG file (a true-colour display, as Xvfb's)."""
        attributes = _WindowAttributes()
        if not _x.XGetWindowAttributes(self._display, window, ctypes.byref(attributes)):
            raise RuntimeError("the window is gone")
        width, height = attributes.width, attributes.height
        image = _x.XGetImage(self._display, window, 0, 0, width, height, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            raise RuntimeError("the window's pixels could not be read")
        head = _ImageHead.from_address(image)
        try:
            if head.bits_per_pixel != 32:
                raise RuntimeError(f"{head.bits_per_pixel} bits per pixel are not read here")
            pixels = ctypes.string_at(head.data, head.bytes_per_line * height)
            shifts = [(mask & -mask).bit_length() - 1 for mask in (head.red_mask, head.green_mask, head.blue_mask)]
            order = "little" if head.byte_order == 0 else "big"
            rows = []
            for y in range(height):
                line = pixels[y * head.bytes_per_line:y * head.bytes_per_line + 4 * width]
                row = bytearray()
                for x in range(width):
                    value = int.from_bytes(line[4 * x:4 * x + 4], order)
                    row += bytes((value >> shift) & 0xFF for shift in shifts)
                rows.append(bytes(row))
        finally:
            # What XDestroyImage does for an image of XGetImage's.
            if head.data:
                _x.XFree(head.data)
            _x.XFree(image)
        path.write_bytes(_png(width, height, rows))
