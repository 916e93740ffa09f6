#!/usr/bin/env python3
"""Writes the English texts of one context of a Qt Linguist file as a C++
table, for a program that shows the sequences' texts without Qt.

    english-texts.py TS_FILE CONTEXT OUTPUT_CPP

The table holds every finished translation of CONTEXT, sorted by source text
(byte order), so that the program can search it. Unfinished, obsolete and
vanished messages are left out, as lrelease leaves them out.
"""
import sys
import xml.etree.ElementTree as ElementTree


def literal(text):
    out = []
    for byte in text.encode("utf-8"):
        if byte in (0x22, 0x5C):
            out.append("\\" + chr(byte))
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append("\\%03o" % byte)  # octal: never runs into a following digit
    return '"' + "".join(out) + '"'


def main(ts_file, context_name, output):
    pairs = {}
    for context in ElementTree.parse(ts_file).getroot().iter("context"):
        if context.findtext("name") != context_name:
            continue
        for message in context.iter("message"):
            translation = message.find("translation")
            if translation is None or translation.get("type") in ("unfinished", "obsolete", "vanished"):
                continue
            source = message.findtext("source") or ""
            if translation.text:
                pairs[source] = translation.text
    if not pairs:
        sys.exit("english-texts.py: no finished translation in context %s of %s" % (context_name, ts_file))
    rows = sorted(pairs.items(), key=lambda pair: pair[0].encode("utf-8"))
    with open(output, "w", encoding="ascii") as out:
        out.write("// Made by cmake/english-texts.py from %s; do not edit.\n" % ts_file.split("/")[-1])
        out.write('#include "EnglishTexts.h"\n\n')
        out.write("namespace kdmctl {\n\n")
        out.write("const std::span<const TextPair> EnglishTexts = [] {\n")
        out.write("    static constexpr TextPair table[] = {\n")
        for source, english in rows:
            out.write("        {%s, %s},\n" % (literal(source), literal(english)))
        out.write("    };\n    return std::span<const TextPair>(table);\n}();\n\n")
        out.write("} // namespace kdmctl\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
