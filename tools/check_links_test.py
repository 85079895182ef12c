"""Tests of the link checker: what resolves and each way a link can fail to.

Run from tools/: python3 -m unittest -v check_links_test
"""
import os
import tempfile
import unittest

import check_links


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class LinkCheckerTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, "build", "html")
        write(os.path.join(self.root, "a.html"),
              '<p id="top"><a name="old">x</a></p><div id="a1b2">m</div>')
        write(os.path.join(self.root, "img", "i.png"), "")

    def tearDown(self):
        self.tmp.cleanup()

    def page(self, body):
        write(os.path.join(self.root, "p.html"), body)
        return check_links.Checker().check_html_tree(self.root)[1]

    def test_links_of_the_pages(self):
        cases = [
            ("a page", '<a href="a.html">', []),
            ("an id", '<a href="a.html#a1b2">', []),
            ("a named anchor", '<a href="a.html#old">', []),
            ("an anchor of the page itself", '<a href="#me"><b id="me"></b>', []),
            ("an image", '<img src="img/i.png">', []),
            ("external and mail", '<a href="https://x.org/y"><a href="mailto:a@b">', []),
            ("no such page", '<a href="b.html">', ["no such file"]),
            ("no such anchor", '<a href="a.html#nope">', ["no anchor #nope"]),
            ("no such anchor here", '<a href="#gone">', ["no anchor #gone"]),
            ("no such image", '<img src="img/j.png">', ["no such file"]),
        ]
        for what, body, reasons in cases:
            with self.subTest(what):
                broken = self.page(body)
                self.assertEqual(len(broken), len(reasons), broken)
                for line, reason in zip(broken, reasons):
                    self.assertIn("(%s)" % reason, line)

    def test_markdown_links_into_the_tree(self):
        md = os.path.join(self.tmp.name, "docs", "guide.md")
        write(md, "[`A`](../build/html/a.html#a1b2) [`B`](../build/html/a.html#x) "
                  "[`C`](../build/html/c.html) [elsewhere](other.md) [web](https://x.org)\n"
                  "```\nnot [a](../build/html/code.html) link? still checked\n```\n")
        count, broken = check_links.Checker().check_markdown(md, self.root)
        self.assertEqual(count, 4)
        self.assertEqual(sorted(b.split(": ", 1)[1] for b in broken),
                         ["../build/html/a.html#x (no anchor #x)",
                          "../build/html/c.html (no such file)",
                          "../build/html/code.html (no such file)"])

    def test_main_fails_on_a_broken_link_and_on_an_empty_tree(self):
        self.page('<a href="b.html">')
        self.assertEqual(check_links.main(["check_links.py", self.root]), 1)
        os.remove(os.path.join(self.root, "p.html"))
        self.assertEqual(check_links.main(["check_links.py", self.root]), 0)
        empty = os.path.join(self.tmp.name, "empty")
        os.makedirs(empty)
        self.assertEqual(check_links.main(["check_links.py", empty]), 1)


if __name__ == "__main__":
    unittest.main()
