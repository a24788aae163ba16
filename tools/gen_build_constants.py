#!/usr/bin/env python3
"""Writes the build constants as a C++ header and/or a TypeScript module.

Both sides read the same JSON file, so the native program and the web
interface can never disagree on the service origin, the version or the
token prefixes.
"""
import argparse
import json
import pathlib
import re

def cpp_name(name: str) -> str:
    return "k" + name[0].upper() + name[1:]

def load(path: pathlib.Path) -> dict:
    data = json.loads(path.read_text(encoding="utf-8"))
    return {k: v for k, v in data.items() if not k.startswith("_")}

def check(c: dict) -> None:
    # Shapes the rest of the program relies on; a bad edit fails the build.
    assert re.fullmatch(r"https://[a-z0-9.-]+", c["serviceOrigin"]), "service origin: https, host, no port, no path"
    assert re.fullmatch(r"\d+\.\d+\.\d+", c["appVersion"])
    abbreviation = c["serviceAbbreviation"]
    assert re.fullmatch(r"[a-z]{3}", abbreviation), "service abbreviation: three letters"
    prefixes = ("accessTokenPrefix", "refreshTokenPrefix", "dialogueTokenPrefix", "secretKeyPrefix",
                "webhookSecretPrefix")
    for key in prefixes:
        assert re.fullmatch(re.escape(abbreviation) + r"_[a-z]{2}_", c[key]), key
    assert len({c[key] for key in prefixes}) == len(prefixes), "token prefixes must differ"
    words = c["planWords"]
    assert len(words) == 8 and len(set(words)) == 8, "eight plan words"
    assert all(re.fullmatch(r"[a-z]{2,32}", w) for w in words), "plan words: lower-case letters"
    assert re.fullmatch(re.escape(abbreviation) + r"_client_[A-Z0-9_]{43}", c["clientId"]), "client identifier"
    assert c["appRootUrl"] == c["appScheme"] + "://localhost" and len(c["appRootUrl"]) == 17
    # The citation opener compares addresses byte by byte against this host.
    assert re.fullmatch(r"[a-z0-9-]+(\.[a-z0-9-]+)+", c["legislationHost"]), "legislation host: lower-case host"
    assert re.fullmatch(r"https://[a-z0-9.-]+/[\x21-\x7e]*", c["tessilStorePage"]), "store page: an https address"
    # The documents picker's accept list, which the file chooser turns into its
    # filter: distinct lower-case extensions, each with its dot, no blanks.
    accept = c["documentPickerAccept"].split(",")
    assert all(re.fullmatch(r"\.[a-z0-9]+", a) for a in accept), "picker: .extension,.extension..."
    assert len(set(accept)) == len(accept), "picker: each extension once"
    # The request a page gets before its window goes, and the page's answer.
    assert c["finishWritesEvent"] != c["writesHandedEvent"], "the end request's two events differ"

def cpp_string(s: str) -> str:
    return json.dumps(s, ensure_ascii=False)

def cpp_constant(name: str, value) -> str:
    if isinstance(value, str):
        return f"inline constexpr std::string_view {cpp_name(name)} = {cpp_string(value)};"
    items = ", ".join(cpp_string(v) for v in value)
    return f"inline constexpr std::array<std::string_view, {len(value)}> {cpp_name(name)} = {{{items}}};"

def check_types(c: dict) -> None:
    # Texts, or lists of texts: what both languages can hold as constants.
    for k, v in c.items():
        ok = isinstance(v, str) or (isinstance(v, list) and v and all(isinstance(x, str) for x in v))
        assert ok, f"{k}: a text or a non-empty list of texts"

def write_if_changed(path: pathlib.Path, text: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")

def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--constants", required=True, type=pathlib.Path)
    ap.add_argument("--cpp", type=pathlib.Path)
    ap.add_argument("--ts", type=pathlib.Path)
    args = ap.parse_args()
    c = load(args.constants)
    check_types(c)
    check(c)
    if args.cpp:
        lines = ["// Generated from config/build_constants.json; do not edit.", "#pragma once", "",
                 "#include <array>", "#include <string_view>", "", "namespace zorvik::build {", ""]
        for k, v in c.items():
            lines.append(cpp_constant(k, v))
        lines += ["", "}  // namespace zorvik::build", ""]
        write_if_changed(args.cpp, "\n".join(lines))
    if args.ts:
        lines = ["// Generated from config/build_constants.json; do not edit.", ""]
        for k, v in c.items():
            lines.append(f"export const {k} = {json.dumps(v, ensure_ascii=False)} as const;")
        lines.append("")
        write_if_changed(args.ts, "\n".join(lines))

if __name__ == "__main__":
    main()
