#!/usr/bin/python3
"""Makes the page's one-glyph font, public/fonts/zorvik-point.woff2, and puts
the source font's licence beside it.

The page's serif stack starts with "Zorvik Point", which draws the middle dot
(U+00B7) alone, so that dot looks the same whatever serif the system falls
back to for the rest. The glyph comes from Libre Baskerville (SIL Open Font
License 1.1, npm package @fontsource/libre-baskerville); the subset carries
its own family name, as the licence asks of a modified version.

Usage (from web/, after `npm ci`): /usr/bin/python3 scripts/make-point-font.py
Needs python3-fonttools and python3-brotli (Debian).
"""
import pathlib
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

WEB = pathlib.Path(__file__).resolve().parent.parent
SOURCE_PACKAGE = WEB / "node_modules" / "@fontsource" / "libre-baskerville"
SOURCE = SOURCE_PACKAGE / "files" / "libre-baskerville-latin-400-normal.woff2"
LICENCE = SOURCE_PACKAGE / "LICENSE"
OUT_DIR = WEB / "public" / "fonts"
OUT = OUT_DIR / "zorvik-point.woff2"
OUT_LICENCE = OUT_DIR / "OFL-LibreBaskerville.txt"

MIDDLE_DOT = 0x00B7
FAMILY = "Zorvik Point"
POSTSCRIPT = "ZorvikPoint-Regular"


def rename(font: TTFont) -> None:
    """Gives the subset its own names: family, full and PostScript names."""
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 4, 16, 21):
            names.setName(FAMILY, record.nameID, record.platformID, record.platEncID, record.langID)
        elif record.nameID == 6:
            names.setName(POSTSCRIPT, record.nameID, record.platformID, record.platEncID, record.langID)
        elif record.nameID == 3:
            names.setName(f"{POSTSCRIPT};subset", record.nameID, record.platformID, record.platEncID, record.langID)


def check(path: pathlib.Path) -> None:
    font = TTFont(str(path))
    mapped = set(font.getBestCmap().keys())
    if mapped != {MIDDLE_DOT}:
        sys.exit(f"{path}: maps {sorted(hex(c) for c in mapped)}, not only U+00B7")
    if font.flavor != "woff2":
        sys.exit(f"{path}: not a WOFF2 font")
    if font["name"].getDebugName(1) != FAMILY:
        sys.exit(f"{path}: family is not {FAMILY}")


def main() -> None:
    if not SOURCE.exists():
        sys.exit(f"missing {SOURCE}: run `npm ci` in web/ first")
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = []
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.hinting = False
    font = subset.load_font(str(SOURCE), options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[MIDDLE_DOT])
    subsetter.subset(font)
    rename(font)
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    subset.save_font(font, str(OUT), options)
    check(OUT)
    shutil.copyfile(LICENCE, OUT_LICENCE)
    print(f"{OUT} ({OUT.stat().st_size} bytes), {OUT_LICENCE}")


if __name__ == "__main__":
    main()
