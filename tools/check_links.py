#!/usr/bin/env python3
"""Checks that links resolve: every relative href and src of the HTML pages under a folder, and
every link of Markdown files into that folder, must name a file that exists and, with a
#fragment, an element of that file with that id (or an anchor of that name).

usage: check_links.py HTML_DIR [MARKDOWN_FILE...]
Prints each broken link as FILE: LINK (reason) and exits 1 if there is one.
"""
import html.parser
import os
import re
import sys
import urllib.parse

EXTERNAL = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")  # http:, mailto:, javascript:, ...


class _Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links = []
        self.anchors = set()

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if value is None:
                continue
            if name in ("href", "src"):
                self.links.append(value)
            elif name == "id" or (name == "name" and tag == "a"):
                self.anchors.add(value)


class Checker:
    def __init__(self):
        self._pages = {}

    def page(self, path):
        """The links and anchors of an HTML file, parsed once."""
        path = os.path.normpath(path)
        if path not in self._pages:
            parser = _Page()
            with open(path, encoding="utf-8", errors="replace") as f:
                parser.feed(f.read())
            self._pages[path] = parser
        return self._pages[path]

    def problem(self, source, link):
        """Why link, written in the file source, does not resolve; None when it does."""
        if EXTERNAL.match(link) or link.startswith("//"):
            return None
        parts = urllib.parse.urlsplit(link)
        target = source if not parts.path else os.path.join(
            os.path.dirname(source), urllib.parse.unquote(parts.path))
        if not os.path.exists(target):
            return "no such file"
        if os.path.isdir(target):
            return None if not parts.fragment else "a fragment on a folder"
        if parts.fragment:
            if not target.endswith((".html", ".htm")):
                return None
            if urllib.parse.unquote(parts.fragment) not in self.page(target).anchors:
                return "no anchor #%s" % parts.fragment
        return None

    def check_html_tree(self, root):
        broken = []
        pages = 0
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith((".html", ".htm")):
                    continue
                pages += 1
                path = os.path.join(folder, name)
                for link in self.page(path).links:
                    why = self.problem(path, link)
                    if why:
                        broken.append("%s: %s (%s)" % (path, link, why))
        return pages, broken

    def check_markdown(self, path, root):
        """The links of a Markdown file that point into root; (count, broken)."""
        with open(path, encoding="utf-8") as f:
            text = f.read()
        root = os.path.realpath(root)
        broken = []
        count = 0
        for link in re.findall(r"\]\(([^)\s]+)\)", text):
            if EXTERNAL.match(link):
                continue
            target = os.path.realpath(os.path.join(os.path.dirname(path),
                                                   urllib.parse.urlsplit(link).path))
            if not (target + os.sep).startswith(root + os.sep):
                continue
            count += 1
            why = self.problem(path, link)
            if why:
                broken.append("%s: %s (%s)" % (path, link, why))
        return count, broken


def main(argv):
    if len(argv) < 2 or not os.path.isdir(argv[1]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    checker = Checker()
    pages, broken = checker.check_html_tree(argv[1])
    if pages == 0:
        print("check_links.py: no pages under %s" % argv[1], file=sys.stderr)
        return 1
    summary = ["%d pages" % pages]
    for md in argv[2:]:
        count, more = checker.check_markdown(md, argv[1])
        broken += more
        summary.append("%d links of %s" % (count, md))
    for line in broken:
        print(line, file=sys.stderr)
    if broken:
        print("check_links.py: %d broken links" % len(broken), file=sys.stderr)
        return 1
    print("check_links.py: %s: every link resolves" % ", ".join(summary))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
