"""Prints every barcode and 2D code zxing-cpp finds in a PGM picture, one JSON object a line:
its format, its text and the box around it in the picture's dots.

    read_symbols.py PICTURE.pgm [FORMAT...]

Each FORMAT (a name of zxingcpp.BarcodeFormat, default MatrixCodes: the 2D codes) is looked for
in a pass of its own. For MatrixCodes every symbol is given; for any other, the first one found,
since this zxing-cpp stops on an assertion when it gathers several rows of linear codes."""
import json
import sys

import numpy
import zxingcpp


def read_pgm(path):
    with open(path, "rb") as file:
        data = file.read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at : at + 1].isspace():
            at += 1
        start = at
        while not data[at : at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P5" or int(fields[3]) != 255:
        raise SystemExit(f"{path}: not an 8-bit PGM picture")
    width, height = int(fields[1]), int(fields[2])
    pixels = numpy.frombuffer(data, dtype=numpy.uint8, count=width * height, offset=at + 1)
    return pixels.reshape((height, width))


def main():
    image = read_pgm(sys.argv[1])
    for name in sys.argv[2:] or ["MatrixCodes"]:
        formats = getattr(zxingcpp.BarcodeFormat, name)
        if name == "MatrixCodes":
            for result in zxingcpp.read_barcodes(image, formats=formats):
                show(result)
        else:
            result = zxingcpp.read_barcode(image, formats=formats)
            if result is not None and result.valid:
                show(result)


def show(result):
    corners = [result.position.top_left, result.position.top_right,
               result.position.bottom_right, result.position.bottom_left]
    print(json.dumps({
        "format": str(result.format).split(".")[-1],
        "text": result.text,
        "left": min(p.x for p in corners),
        "right": max(p.x for p in corners),
        "top": min(p.y for p in corners),
        "bottom": max(p.y for p in corners),
    }))


if __name__ == "__main__":
    main()
