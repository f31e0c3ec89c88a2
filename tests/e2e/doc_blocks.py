"""The ```js blocks of the page API's documents (docs/api/*.md), and how to run
them in the agent's page one after another, each as the body of an async
function, sharing what earlier blocks of the same document declared."""
import glob
import json
import os
import re

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "api")

FENCE = re.compile(r"^```(\S*)\s*$")
NAME = r"[A-Za-z_$][\w$]*"
# Declarations at the top level of a block: they start in column 0.
SIMPLE = re.compile(rf"^(?:const|let|var)\s+({NAME})\s*=")
PATTERN = re.compile(r"^(?:const|let|var)\s+(\{[^}]*\}|\[[^\]]*\])\s*=")
FUNCTION = re.compile(rf"^(?:async\s+)?(?:function\*?|class)\s+({NAME})")
DECLARATION = re.compile(r"^(?:const|let|var|function|class|async\s+function)\b")


def doc_files():
    return sorted(glob.glob(os.path.join(DOCS, "*.md")))


class Block:
    def __init__(self, number, line, source):
        # number: its place among the document's js blocks, from 1
        self.number = number
        self.line = line          # where its first line is, in the document
        self.source = source
        self.names = declared_names(source)

    def first_line(self):
        return next((text.strip() for text in self.source.splitlines() if text.strip()), "")


def js_blocks(path):
    """The ```js blocks of a document, in order."""
    blocks = []
    tag, start, lines = None, 0, []
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            fence = FENCE.match(text.rstrip("\n"))
            if tag is None:
                if fence:
                    tag, start, lines = fence.group(1), number + 1, []
            elif fence and not fence.group(1):
                if tag == "js":
                    blocks.append(Block(len(blocks) + 1, start, "".join(lines)))
                tag = None
            else:
                lines.append(text)
    assert tag is None, f"{path}: a code block opened on line {start - 1} is not closed"
    return blocks


def pattern_names(pattern):
    """The names a destructuring pattern without nesting binds:
    `{ a, b: c, d = 1, ...e }` binds a, c, d and e; `[f, , g]` binds f and g."""
    names = []
    for part in pattern[1:-1].split(","):
        part = part.strip().removeprefix("...")
        if not part:
            continue
        if ":" in part:
            part = part.split(":", 1)[1]
        part = part.split("=", 1)[0].strip()
        if not re.fullmatch(NAME, part):
            raise ValueError(f"cannot read the names that `{pattern}` declares")
        names.append(part)
    return names


def declared_names(source):
    names = []
    for text in source.splitlines():
        if not DECLARATION.match(text):
            continue
        for form in (SIMPLE, FUNCTION):
            match = form.match(text)
            if match:
                names.append(match.group(1))
                break
        else:
            match = PATTERN.match(text)
            if not match:
                raise ValueError(f"cannot read the names that `{text.strip()}` declares")
            names.extend(pattern_names(match.group(1)))
    return names


# The script WebDriver runs for one block: the block is the body of an async
# function; it starts with the names earlier blocks of its document declared
# (that it does not declare itself) and, once it completes, leaves every name
# it knows in the document's scope object for the blocks after it. The answer
# is null when the block completed, else what it threw or rejected with.
RUNNER = """
const done = arguments[arguments.length - 1];
const scopes = (window.__pelloraDocScopes ??= Object.create(null));
const scope = (scopes[%(document)s] ??= Object.create(null));
const describe = (error) => {
  if (error instanceof Error) return `threw ${error.name}: ${error.message}`;
  try { return `rejected with ${JSON.stringify(error)}`; } catch (e) { return `rejected with ${String(error)}`; }
};
(async () => {
%(imports)s
%(body)s
;%(exports)s
})().then(() => done(null), (error) => done(describe(error)));
"""


def runner_script(document, block, earlier_names):
    """The script that runs `block` of `document` (a name) after the blocks
    that declared `earlier_names`."""
    inherited = [name for name in earlier_names if name not in block.names]
    known = list(dict.fromkeys(inherited + block.names))
    imports = f"let {{ {', '.join(inherited)} }} = scope;" if inherited else ""
    exports = f"Object.assign(scope, {{ {', '.join(known)} }});" if known else ""
    return RUNNER % {"document": json.dumps(document), "imports": imports, "body": block.source,
                     "exports": exports}
