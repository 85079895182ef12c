#!/usr/bin/env python3
"""Checks the relative links of the project's Markdown pages: each names a file or folder that
exists, and each #anchor names a heading of the page it points to, as GitHub spells heading
anchors. Links to other sites are not followed.

  python3 tools/check_doc_links.py [ROOT]      (default: the repository holding this script)

Prints one line per broken link and exits 1 when there is any. Python 3 standard library only.
"""

import os
import re
import sys

# The pages people read; build trees, fuzz seeds and test data are no documentation.
SKIPPED_DIRS = {".git", "build", "out", "corpus", "testdata"}
# The generated API reference, which exists only after tools/docs.sh; its own link check
# (tools/check_links.py, run by docs.sh) follows the guide's links into it.
GENERATED = os.path.join("build", "docs", "api") + os.sep
LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def pages(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def prose_lines(text):
    """The lines outside fenced code blocks, with their numbers, inline code blanked out."""
    fenced = False
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, re.sub(r"`[^`]*`", lambda m: " " * len(m.group(0)), line)


def anchor_of(heading):
    """GitHub's anchor for a heading's text: lower case, punctuation but '-' and '_' dropped,
    each space a '-'."""
    text = re.sub(r"`([^`]*)`", r"\1", heading.strip()).lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        found, seen = set(), {}
        with open(path, encoding="utf-8") as f:
            text = f.read()
        fenced = False
        for line in text.split("\n"):
            if FENCE.match(line):
                fenced = not fenced
                continue
            m = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
            if fenced or not m:
                continue
            base = anchor_of(m.group(1))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else "%s-%d" % (base, n))
        cache[path] = found
    return cache[path]


def broken_links(root):
    problems = []
    for page in pages(root):
        with open(page, encoding="utf-8") as f:
            text = f.read()
        shown = os.path.relpath(page, root)
        for number, line in prose_lines(text):
            for m in LINK.finditer(line):
                target = m.group(1)
                if re.match(r"[a-z][a-z0-9+.-]*:", target):
                    continue  # another site, or mailto:
                path, _, anchor = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) \
                    if path else page
                where = "%s:%d: %s" % (shown, number, target)
                if os.path.relpath(resolved, root).startswith(GENERATED):
                    continue
                if not os.path.exists(resolved):
                    problems.append("%s: no such file" % where)
                elif anchor and not resolved.endswith(".md"):
                    problems.append("%s: an anchor into a page that is not Markdown" % where)
                elif anchor and anchor not in anchors(resolved):
                    problems.append("%s: no heading gives #%s" % (where, anchor))
    return problems


def main(argv):
    root = argv[0] if argv else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = broken_links(root)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
