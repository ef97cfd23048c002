#!/usr/bin/python3
"""Ink overlap of two pictures within one pixel, as an F-score.

    ink_fscore.py OURS.png REFERENCE.png

Both are composited on white and the reference is centred on a canvas of the
size of ours (a thumbnail fits the drawing into a square). A pixel is ink when
it is darker than 160 in some channel's luminance. Precision is the share of
our ink with reference ink within one pixel (its 3 x 3 neighbourhood), recall
the share of the reference's ink with ours within one pixel. Prints the
F-score, precision and recall.
"""
import sys

import numpy as np
from PIL import Image


def ink(image, size):
    canvas = Image.new("RGBA", size, (255, 255, 255, 255))
    layer = Image.new("RGBA", size, (0, 0, 0, 0))
    layer.paste(image, ((size[0] - image.width) // 2, (size[1] - image.height) // 2))
    canvas.alpha_composite(layer)
    grey = np.asarray(canvas.convert("L"), dtype=np.int32)
    return grey < 160


def near(mask):
    grown = mask.copy()
    padded = np.pad(mask, 1)
    h, w = mask.shape
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            grown |= padded[dy:dy + h, dx:dx + w]
    return grown


def main():
    ours_image = Image.open(sys.argv[1]).convert("RGBA")
    reference_image = Image.open(sys.argv[2]).convert("RGBA")
    ours = ink(ours_image, ours_image.size)
    reference = ink(reference_image, ours_image.size)
    if not ours.any() and not reference.any():
        print("1.000 1.000 1.000")
        return
    precision = (ours & near(reference)).sum() / max(1, ours.sum())
    recall = (reference & near(ours)).sum() / max(1, reference.sum())
    f = 0 if precision + recall == 0 else 2 * precision * recall / (precision + recall)
    print(f"{f:.3f} {precision:.3f} {recall:.3f}")


if __name__ == "__main__":
    main()
