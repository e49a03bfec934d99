"""Checks the README and the manual's pages under docs/.

Every relative link of a page must name a file of the repository and, with
a #fragment, a heading of that page (the anchors a Markdown renderer makes:
lower case, punctuation dropped, blanks as '-'); the README stays short
enough to read at once. Prints each fault; exits 0 when there is none.
"""
import pathlib
import re
import sys

README_MOST_LINES = 199
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6} +(.+?) *$", re.MULTILINE)
FENCE = re.compile(r"^```.*?^```", re.MULTILINE | re.DOTALL)

def anchor(heading):
    text = re.sub(r"[^\w\- ]", "", heading.lower())
    return text.replace(" ", "-")

def anchors(page):
    return {anchor(h) for h in HEADING.findall(FENCE.sub("", page.read_text()))}

def link_faults(page):
    faults = []
    for target in LINK.findall(FENCE.sub("", page.read_text())):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, fragment = target.partition("#")
        file = (page.parent / path).resolve() if path else page
        if not file.is_file():
            faults.append(f"{page.name}: link to {target}: no such file")
        elif fragment and file.suffix == ".md" and fragment not in anchors(file):
            faults.append(f"{page.name}: link to {target}: no such heading")
    return faults

def main(top):
    top = pathlib.Path(top)
    readme = top / "README.md"
    pages = [readme] + sorted((top / "docs").glob("*.md"))
    faults = [fault for page in pages for fault in link_faults(page)]
    lines = len(readme.read_text().splitlines())
    if lines > README_MOST_LINES:
        faults.append(f"README.md: {lines} lines, at most {README_MOST_LINES}")
    linked = {(top / t.partition("#")[0]).resolve() for t in LINK.findall(readme.read_text())}
    faults += [f"README.md: no link to docs/{p.name}" for p in pages[1:] if p.resolve() not in linked]
    for fault in faults:
        print(fault)
    return 1 if faults else 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
