"""Prints, as JSON, what a screen reader finds of one process over AT-SPI:
its applications' accessible names and the tree under each, node by node in
document order as {"depth", "role", "name", "text"}. Run with Debian's Python
(python3-pyatspi) on the session bus the process uses.

    accessible_tree.py PID"""
import json
import sys

import pyatspi

MAX_DEPTH = 40
MAX_NODES = 5000


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def walk(node, depth, out):
    if node is None or depth > MAX_DEPTH or len(out) >= MAX_NODES:
        return
    out.append({"depth": depth, "role": node.getRoleName(), "name": node.name, "text": text_of(node)})
    for child in node:
        walk(child, depth + 1, out)


def applications_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for application in desktop:
        if application is not None and application.get_process_id() == pid:
            nodes = []
            for child in application:
                walk(child, 0, nodes)
            yield {"name": application.name, "nodes": nodes}


if __name__ == "__main__":
    json.dump(list(applications_of(int(sys.argv[1]))), sys.stdout)
