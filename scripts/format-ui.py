#!/usr/bin/env python3
"""Lays out Qt .ui files the way the form designer writes them.

One element per line, indented by one space per level; an element holding only text
stays on one line with its text. Attributes, texts and the order of everything are kept:
after writing, the file is parsed again and compared with the original, and a file whose
content would change is left untouched with an error. Running it twice changes nothing.

Usage: format-ui.py [--check] FILE.ui...
  --check  write nothing; list the files that are not laid out this way (exit status 1).
"""

import os
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

HEADER = '<?xml version="1.0" encoding="UTF-8"?>\n'


def parse(text):
    # Comments are kept; the designer writes none, but a hand-edited file may hold some.
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))
    parser.feed(text)
    return parser.close()


def is_blank(text):
    return text is None or text.strip() == ""


def has_mixed_content(element):
    """True where text sits between child elements: such text is content, not layout."""
    if len(element) == 0:
        return False
    if not is_blank(element.text):
        return True
    return any(not is_blank(child.tail) for child in element)


def start_tag(element):
    attributes = "".join(f" {name}={quoteattr(value)}" for name, value in element.attrib.items())
    return f"<{element.tag}{attributes}"


def write(element, depth, out):
    indent = " " * depth
    if element.tag is ET.Comment:
        out.append(f"{indent}<!--{element.text}-->\n")
        return
    if has_mixed_content(element):
        # Kept on one line exactly as it reads, so no whitespace in it changes.
        copy = ET.fromstring(ET.tostring(element, encoding="unicode"))
        copy.tail = None
        out.append(indent + ET.tostring(copy, encoding="unicode") + "\n")
        return
    if len(element) == 0:
        if element.text is None or element.text == "":
            out.append(f"{indent}{start_tag(element)}/>\n")
        else:
            out.append(f"{indent}{start_tag(element)}>{escape(element.text)}</{element.tag}>\n")
        return
    out.append(f"{indent}{start_tag(element)}>\n")
    for child in element:
        write(child, depth + 1, out)
    out.append(f"{indent}</{element.tag}>\n")


def layout(text):
    out = [HEADER]
    write(parse(text), 0, out)
    return "".join(out)


def content(element):
    """The tree as nested tuples, whitespace between child elements left out."""
    mixed = has_mixed_content(element)
    text = element.text if mixed or len(element) == 0 else None
    children = tuple(content(child) for child in element)
    tails = tuple(child.tail if mixed else None for child in element)
    return (element.tag, tuple(element.attrib.items()), text or "", children, tails)


def main(arguments):
    check = "--check" in arguments
    files = [a for a in arguments if a != "--check"]
    if not files:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    status = 0
    for name in files:
        with open(name, encoding="utf-8", newline="") as f:
            original = f.read()
        try:
            formatted = layout(original)
            same = content(parse(original)) == content(parse(formatted))
        except ET.ParseError as error:
            print(f"{name}: not readable as XML: {error}", file=sys.stderr)
            status = 1
            continue
        if not same:
            print(f"{name}: left as it is, laying it out would change its content", file=sys.stderr)
            status = 1
            continue
        if formatted == original:
            continue
        if check:
            print(name)
            status = 1
            continue
        # Written next to the file and renamed over it, so an interrupted run leaves
        # either the old or the new file.
        temporary = name + ".format-ui.tmp"
        with open(temporary, "w", encoding="utf-8", newline="\n") as f:
            f.write(formatted)
            f.flush()
        os.replace(temporary, name)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
