#!/usr/bin/env python3
"""The Windows window's Japanese resources, made of the one catalogue at build time.

    ts_to_rc.py CATALOGUE.ts ENGLISH.rc OUT.rc OUT.h

OUT.rc holds the English script's dialog templates and string table in Japanese:
the same controls in the same dialog units and order, each text replaced by its
translation from the catalogue (a text without one stays English), the font the
Japanese system's dialog font (dialog units follow the font), plus the
catalogue's file dialog filter names and messages as strings numbered from 200.
OUT.h lists every translation, its context and Japanese text, with the number
of its string (0 for a dialog's text), for the window's code and its tests. A dialog's texts are looked up in the context of
that dialog; the string table's in the main window's.
"""
import re
import sys
import xml.etree.ElementTree as ET

CONTEXT_OF_BLOCK = {"IDD_MARDIKO_DIALOG": "MainWindow", "IDD_ABOUTBOX": "AboutBox", "STRINGTABLE": "MainWindow"}
STRING_CONTEXTS = ("FileDialog", "Messages")
FIRST_STRING_ID = 200
# The dialogs' font in Japanese: the Japanese system's dialog font, in its size, with
# the Japanese character set, so that a kanji is never drawn in a font without it.
JAPANESE_FONT, JAPANESE_POINTS, JAPANESE_CHARSET = "MS UI Gothic", 9, 0x80
LITERAL = re.compile(r'"((?:[^"]|"")*)"')


def read_catalogue(path):
    texts, order = {}, []
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            if translation is None or translation.get("type") in ("unfinished", "obsolete", "vanished"):
                continue
            key = (name, message.findtext("source"))
            texts[key] = translation.text or ""
            order.append(key)
    return texts, order


def rc_unquote(body):
    return body.replace('""', '"').replace("\\n", "\n").replace("\\\\", "\\")


def rc_quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n") + '"'


def c_quote(text):
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif 0x20 <= byte < 0x7F:
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def main():
    ts_path, rc_path, out_rc, out_h = sys.argv[1:5]
    texts, order = read_catalogue(ts_path)
    used = set()

    def translate(context, match):
        source = rc_unquote(match.group(1))
        if (context, source) in texts:
            used.add((context, source))
            return rc_quote(texts[(context, source)])
        return match.group(0)

    lines = ["// Generated from %s and %s by ts_to_rc.py; do not edit." % (ts_path, rc_path),
             "#pragma code_page(65001)", "#include <windows.h>", "", '#include "resource.h"', "",
             "LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT", ""]
    block = None
    dialog_kind = ""
    strings = [(key, FIRST_STRING_ID + i) for i, key in enumerate(k for k in order if k[0] in STRING_CONTEXTS)]
    with open(rc_path, encoding="utf-8") as rc:
        for line in rc:
            line = line.rstrip("\n")
            words = line.split()
            if block is None and words and (words[0] == "STRINGTABLE" or (len(words) > 1 and words[1] in ("DIALOG", "DIALOGEX"))):
                block = words[0]
                dialog_kind = words[1] if len(words) > 1 else ""
            if block is None:
                continue
            if words[:1] == ["END"]:
                if block == "STRINGTABLE":
                    for (context, source), number in strings:
                        used.add((context, source))
                        lines.append("  %d %s  // %s: %s" % (number, rc_quote(texts[(context, source)]), context,
                                                            source.replace("\n", "\\n")))
                lines.append(line)
                lines.append("")
                block = None
                continue
            context = CONTEXT_OF_BLOCK.get(block)
            if context is None:
                sys.exit("ts_to_rc.py: %s: no catalogue context for %s" % (rc_path, block))
            if words[:1] == ["FONT"]:
                line = 'FONT %d, "%s"' % (JAPANESE_POINTS, JAPANESE_FONT)
                if block != "STRINGTABLE" and "DIALOGEX" in dialog_kind:
                    line += ", 0, 0, 0x%x" % JAPANESE_CHARSET  # weight, italic, character set
            else:
                line = LITERAL.sub(lambda m: translate(context, m), line)
            lines.append(line)
    unused = [k for k in order if k not in used]
    if unused:
        sys.exit("ts_to_rc.py: texts of the catalogue that the Windows window never shows: %s" % unused)
    with open(out_rc, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")

    header = ["// Generated from %s by ts_to_rc.py; do not edit." % ts_path, "#pragma once", "",
              "namespace mardiko {", "",
              "// The Japanese texts of the Windows window by the catalogue's context and English",
              "// source; id numbers the string of a file dialog's filter name or a message.",
              "// The Japanese templates' font.",
              'inline constexpr const char* kJapaneseDialogFont = "%s";' % JAPANESE_FONT,
              "inline constexpr int kJapaneseDialogPoints = %d;" % JAPANESE_POINTS,
              "inline constexpr int kJapaneseDialogCharset = 0x%x;  // in an extended template" % JAPANESE_CHARSET,
              "",
              "struct CatalogueString {", "  const char* context;", "  const char* source;", "  int id;  // 0: a dialog's text",
              "  const char* japanese;  // UTF-8", "};", "",
              "inline constexpr CatalogueString kCatalogueStrings[] = {"]
    numbers = dict(strings)
    for context, source in order:
        number = numbers.get((context, source), 0)
        header.append("    {%s, %s, %d, %s}," % (c_quote(context), c_quote(source), number,
                                                c_quote(texts[(context, source)])))
    header += ["};", "", "}  // namespace mardiko", ""]
    with open(out_h, "w", encoding="utf-8") as out:
        out.write("\n".join(header))


if __name__ == "__main__":
    main()
