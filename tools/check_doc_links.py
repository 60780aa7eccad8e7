#!/usr/bin/env python3
"""Every link of the README and the doc/ pages resolves.

A relative link must name a file of the source tree, and a link with a #fragment must name
a heading of its Markdown target, by the anchor GitHub derives from the heading's text
(lower case, punctuation other than '-' and '_' dropped, blanks turned into '-', a repeated
heading numbered -1, -2, ...), or an HTML anchor (<a id="...">) there. Links to web
addresses are not followed.

Usage: check_doc_links.py [SOURCE_DIR]   (default: the parent of this script's folder)
Exit status 0 when every link resolves, 1 otherwise, with one line per broken link.
"""

import pathlib
import re
import sys

# A link or an image, in a line whose inline code has been blanked out (a link's text may
# be code; a link inside code is only text).
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
HTML_ANCHOR = re.compile(r"<a\s+(?:id|name)=\"([^\"]+)\"")


def prose_lines(text):
    """(number, line with inline code removed, line) of each line outside fenced code."""
    inside = False
    for number, line in enumerate(text.splitlines(), start=1):
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield number, re.sub(r"`[^`]*`", "", line), line


def anchor(heading):
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link keeps its text
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    for _, _, line in prose_lines(path.read_text(encoding="utf-8")):
        found.update(HTML_ANCHOR.findall(line))
        match = HEADING.match(line)
        if not match:
            continue
        base = anchor(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.add(base if count == 0 else f"{base}-{count}")
    return found


def broken_links(page, root):
    text = page.read_text(encoding="utf-8")
    for number, prose, _ in prose_lines(text):
        for match in LINK.finditer(prose):
            target = match.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue
            name, _, fragment = target.partition("#")
            file = (page.parent / name).resolve() if name else page
            where = f"{page.relative_to(root)}:{number}"
            if not file.exists():
                yield f"{where}: {target}: no such file"
            elif fragment and file.suffix == ".md" and fragment not in anchors(file):
                yield f"{where}: {target}: no heading with this anchor"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    root = root.resolve()
    pages = [root / "README.md", *sorted((root / "doc").glob("*.md"))]
    problems = [problem for page in pages for problem in broken_links(page, root)]
    for problem in problems:
        print(problem)
    print(f"{len(pages)} pages checked: {len(problems) or 'no'} broken links")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
