#!/usr/bin/env python3
"""Checks that the native folders include one way only, from the top down.

The layers, lowest first:
  common  <  platform  <  platform/shell  <  transport  <  the bridges  <  src
The web-view shell (platform/shell) stands on the rest of platform, which
never includes it.
The bridges (signin, text_export, outside_pages, dossier_files, vault) sit
side by side: each may include its own headers and those of the layers below
it, never another bridge's nor those of src. Only project headers
("folder/file.hpp") are looked at; tests, benchmarks and tools may include
anything.

Usage: check_include_layers.py [REPOSITORY_ROOT]; prints each include that
runs the wrong way and exits 1 when there is one.
"""

import pathlib
import re
import sys

LAYERS = [
    ["common"],
    ["platform"],
    ["platform/shell"],
    ["transport"],
    ["signin", "text_export", "outside_pages", "dossier_files", "vault"],
    ["src"],
]
LEVEL = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = {".c", ".cpp", ".h", ".hpp"}


def layer_of(path: str) -> str:
    """The layered folder a path ("platform/shell/x.hpp") belongs to, the deepest first."""
    parts = path.split("/")
    for depth in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:depth])
        if folder in LEVEL:
            return folder
    return parts[0]


def allowed(folder: str, included: str) -> bool:
    if included == folder:
        return True
    if included not in LEVEL:
        return True  # not a layered folder (generated headers, tests' fakes)
    return LEVEL[included] < LEVEL[folder]


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    wrong = []
    for top in sorted({folder.split("/")[0] for folder in LEVEL}):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            folder = layer_of(path.relative_to(root).as_posix())
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match or "/" not in match.group(1):
                    continue
                included = layer_of(match.group(1))
                if not allowed(folder, included):
                    wrong.append(f"{path.relative_to(root)}:{number}: {folder}/ includes {included}/")
    for line in wrong:
        print(line)
    if wrong:
        print(f"{len(wrong)} include(s) run against the layers: " + " < ".join("/".join(f) for f in LAYERS))
        return 1
    print("includes follow the layers: " + " < ".join("/".join(f) for f in LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
