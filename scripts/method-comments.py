#!/usr/bin/env python3
# Rewrites the opening comment of each public-class header from `quenda methods --json`, after a method is
# built or moved: usage `build/quenda methods --json | python3 scripts/method-comments.py`.
import json
import os
import re
import sys

methods = json.load(sys.stdin)["methods"]
by_class = {}
for entry in methods:
    by_class.setdefault(entry["class"].split(".", 1)[1], []).append(entry)
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
for folder in sorted(os.listdir(root)):
    for name in sorted(os.listdir(os.path.join(root, folder))) if os.path.isdir(os.path.join(root, folder)) else []:
        if not name.endswith(".h"):
            continue
        path = os.path.join(root, folder, name)
        text = open(path).read()
        found = re.search(r"class (\w+) : public PublicClass", text)
        if not found or found.group(1) not in by_class:
            continue
        entries = by_class[found.group(1)]
        width = max(len(e["method"]) for e in entries)
        lines = ["// Quenda.%s: its methods, and the source that registers each one (`quenda methods` prints the"
                 % found.group(1),
                 '// same with lines). Methods not built yet raise "not implemented".']
        for e in entries:
            where = os.path.basename(e["file"]) if e["state"] == "built" else "not implemented"
            lines.append("//   %s  %s" % (e["method"].ljust(width), where))
        body = re.sub(r"\A#pragma once\n(//.*\n)*", "", text)
        open(path, "w").write("#pragma once\n" + "\n".join(lines) + "\n" + body)
