"""A decoder for the ESC/POS the cafe sends a thermal printer: the commands it
uses, turned into lines of text (with their look) and images. A byte outside
that subset is an error, so nothing the program sends goes unread."""
import struct
import zlib

ESC, GS, LF = 0x1B, 0x1D, 0x0A


class Image:
    """A raster block as the printer prints it: rows of dots, True for ink."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def inked(self):
        return any(any(row) for row in self.rows)

    def ink_columns(self):
        """The first and last column holding ink, or None."""
        cols = [x for x in range(self.width) if any(row[x] for row in self.rows)]
        return (cols[0], cols[-1]) if cols else None


class Line:
    def __init__(self, text, bold, width, height, align):
        self.text, self.bold, self.width, self.height, self.align = text, bold, width, height, align


class Receipt:
    def __init__(self):
        self.commands = []  # in order: "init", "code page 16", "drawer", "cut", "qr ..." ...
        self.blocks = []    # Line or Image, in print order
        self.qr = {}        # the QR functions' parameters: model, module, level, data

    def lines(self):
        return [b for b in self.blocks if isinstance(b, Line)]

    def images(self):
        return [b for b in self.blocks if isinstance(b, Image)]

    def text(self):
        return "\n".join(l.text for l in self.lines())


def decode(data):
    r = Receipt()
    bold, width, height, align = False, 1, 1, 0
    code_page = None
    text = bytearray()
    i = 0

    def take(n):
        nonlocal i
        if i + n > len(data):
            raise ValueError("command cut short at byte %d" % i)
        part = data[i:i + n]
        i += n
        return part

    while i < len(data):
        b = data[i]
        if b == LF:
            i += 1
            r.blocks.append(Line(text.decode("cp1252"), bold, width, height, align))
            text = bytearray()
        elif b == ESC:
            op = take(2)[1]
            if op == ord("@"):
                bold, width, height, align, code_page = False, 1, 1, 0, None
                r.commands.append("init")
            elif op == ord("M"):
                r.commands.append("font %s" % "AB"[take(1)[0] & 1])
            elif op == ord("t"):
                code_page = take(1)[0]
                r.commands.append("code page %d" % code_page)
            elif op == ord("p"):
                pin, on, off = take(3)
                r.commands.append("drawer")
                r.drawer = (pin, on * 2, off * 2)
            elif op == ord("a"):
                align = take(1)[0]
            elif op == ord("E"):
                bold = take(1)[0] & 1 == 1
            elif op == ord("d"):
                n = take(1)[0]
                r.commands.append("feed %d" % n)
                r.blocks.extend(Line("", False, 1, 1, 0) for _ in range(n))
            else:
                raise ValueError("ESC %r at byte %d is not one the cafe sends" % (chr(op), i - 2))
        elif b == GS:
            op = take(2)[1]
            if op == ord("!"):
                n = take(1)[0]
                width, height = (n >> 4) + 1, (n & 15) + 1
            elif op == ord("V"):
                m, n = take(2)
                if m != 66:
                    raise ValueError("GS V %d: only the partial cut with feed (66) is sent" % m)
                r.commands.append("cut")
            elif op == ord("v"):
                zero, mode, xl, xh, yl, yh = take(6)
                if zero != ord("0") or mode != 0:
                    raise ValueError("GS v %r %d is not GS v 0 at normal density" % (chr(zero), mode))
                row_bytes, rows = xl + 256 * xh, yl + 256 * yh
                raw = take(row_bytes * rows)
                image = Image(row_bytes * 8, rows, [
                    [bool(raw[y * row_bytes + x // 8] & (0x80 >> (x % 8))) for x in range(row_bytes * 8)]
                    for y in range(rows)])
                r.blocks.append(image)
                r.commands.append("raster")
            elif op == ord("("):
                if take(1) != b"k":
                    raise ValueError("GS ( other than GS ( k at byte %d" % i)
                pl, ph = take(2)
                body = take(pl + 256 * ph)
                cn, fn, params = body[0], body[1], body[2:]
                if cn != 49:
                    raise ValueError("GS ( k for a symbol other than QR")
                if fn == 65:
                    r.qr["model"] = params[0] - 48
                elif fn == 67:
                    r.qr["module"] = params[0]
                elif fn == 69:
                    r.qr["level"] = "LMQH"[params[0] - 48]
                elif fn == 80:
                    r.qr["data"] = bytes(params[1:])
                    r.qr["stored"] = pl + 256 * ph
                elif fn == 81:
                    r.commands.append("qr")
                else:
                    raise ValueError("GS ( k function %d is not one the cafe sends" % fn)
            else:
                raise ValueError("GS %r at byte %d is not one the cafe sends" % (chr(op), i - 2))
        elif b < 0x20 or b == 0x7F:
            raise ValueError("control byte 0x%02x at %d in text" % (b, i))
        else:
            text.append(b)
            i += 1
    if text:
        raise ValueError("text after the last line feed: %r" % bytes(text))
    return r


def write_png(path, image):
    """image (an Image) as a black-on-white PNG."""
    raw = b"".join(b"\0" + bytes(0 if dot else 255 for dot in row) for row in image.rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", image.width, image.height, 8, 0, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
