#!/usr/bin/env python3
"""Every relative link of README.md, docs/ and vcl/README.md leads somewhere: its file exists, and its
#anchor is a heading of that file (as GitHub makes anchors of headings). Web links are left alone.

usage: docs_links_test.py SOURCE_DIR
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve()
pages = [root / "README.md", root / "vcl" / "README.md", *sorted((root / "docs").glob("*.md"))]
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.M | re.S)


def anchors(path):
    text = FENCE.sub("", path.read_text(encoding="utf-8"))
    found = set()
    for heading in re.findall(r"^#+ +(.*?) *#*$", text, re.M):
        heading = re.sub(r"`", "", heading).strip().lower()
        found.add(re.sub(r" ", "-", re.sub(r"[^\w\- ]", "", heading)))
    return found


faults = []
for page in pages:
    text = FENCE.sub("", page.read_text(encoding="utf-8"))
    for target in LINK.findall(text):
        if re.match(r"[a-z]+:", target):
            continue
        file_part, _, anchor = target.partition("#")
        dest = (page.parent / file_part).resolve() if file_part else page
        where = f"{page.relative_to(root)}: {target}"
        if not dest.exists():
            faults.append(f"{where}: no such file")
        elif anchor and (dest.suffix != ".md" or anchor not in anchors(dest)):
            faults.append(f"{where}: no heading #{anchor}")
        elif root not in dest.parents:
            faults.append(f"{where}: outside the source tree")

for fault in faults:
    print(fault, file=sys.stderr)
print(f"{len(pages)} pages checked; {len(faults)} broken links")
sys.exit(1 if faults else 0)
