"""The page API's documents run as written: every ```js block of each
docs/api/*.md runs, in order, in the agent's page (one agent a document), as
the body of an async function that may use what the document's earlier blocks
declared. A block passes when it completes: it neither throws nor rejects,
and finishes in time."""
import os

import pytest
from selenium.common.exceptions import JavascriptException, TimeoutException

from doc_blocks import Block, declared_names, doc_files, js_blocks, runner_script
from page_helpers import wait_for_page

BLOCK_TIMEOUT = 20  # seconds


@pytest.fixture
def page(drive):
    driver = drive(env={"ORGANIZATION_ID": "acme"})
    wait_for_page(driver)
    return driver


def run_block(driver, document, block, earlier_names, timeout=BLOCK_TIMEOUT):
    """None when the block completed, else why it did not."""
    driver.set_script_timeout(timeout)
    try:
        return driver.execute_async_script(runner_script(document, block, earlier_names))
    except TimeoutException:
        return f"did not finish within {timeout} s"
    except JavascriptException as error:
        # The block does not parse: WebDriver reports the script's syntax error.
        return f"does not run: {error.msg}"


def run_blocks(driver, document, blocks, timeout=BLOCK_TIMEOUT):
    """Runs the blocks in order, each with what the earlier ones declared;
    yields each block with the reason it failed (None when it completed)."""
    earlier = []
    for block in blocks:
        yield block, run_block(driver, document, block, earlier, timeout)
        earlier.extend(n for n in block.names if n not in earlier)


@pytest.mark.parametrize("path", doc_files(), ids=os.path.basename)
def test_every_js_block_of_the_document_runs(page, path):
    name = os.path.relpath(path, os.path.join(os.path.dirname(path), "..", ".."))
    blocks = js_blocks(path)
    assert blocks, f"{name} has no js block"
    for block, failure in run_blocks(page, name, blocks):
        assert failure is None, (
            f"{name}, js block {block.number} (line {block.line}: {block.first_line()}): {failure}")


# Documents of a few blocks, and what running each block gives: the runner
# shares declarations between the blocks of one document only, and reports
# a throw, a rejection, a block that never settles and one that does not parse.
RUNS = [
    ("shares", ["const a = 1;\nconst { b, c: d } = { b: 2, c: 3 };",
                "let n = a + b + d;",
                "n += 1;",
                "if (n !== 7) throw new Error(`n is ${n}`);"], [None, None, None, None]),
    ("redeclares", ["const s = 1;", "const s = 2;", "if (s !== 2) throw new Error(`s is ${s}`);"],
     [None, None, None]),
    ("other document", ["a;"], ["threw ReferenceError: Can't find variable: a"]),
    ("throws", ["await null;\nthrow new TypeError('bad');"], ["threw TypeError: bad"]),
    ("rejects", ["await window.__SHELL__.core.invoke('no_such_command');"],
     ['rejected with "Command no_such_command not found"']),
    ("never settles", ["await new Promise(() => {});"], ["did not finish within 3 s"]),
    ("does not parse", ["let x = ;"], ["does not run"]),
]


def test_the_runner_shares_declarations_and_reports_failures(page):
    for document, sources, expected in RUNS:
        blocks = [Block(number, number, source) for number, source in enumerate(sources, 1)]
        outcomes = [failure for _, failure in run_blocks(page, document, blocks, timeout=3)]
        outcomes = [o.split(":")[0] if o and o.startswith("does not run") else o for o in outcomes]
        assert outcomes == expected, document


@pytest.mark.parametrize("source, names", [
    ("const a = 1;\nlet b = 2;\nvar c = 3;\n", ["a", "b", "c"]),
    ("const { x, y: z, w = 1, ...rest } = o;\n", ["x", "z", "w", "rest"]),
    ("const [first, , second] = list;\n", ["first", "second"]),
    ("function f() {}\nasync function g() {}\nclass K {}\n", ["f", "g", "K"]),
    # Only the top level (column 0) counts: these are inside a function.
    ("run(() => {\n  const inner = 1;\n});\n", []),
])
def test_the_names_a_block_declares_are_found(source, names):
    assert declared_names(source) == names


def test_a_declaration_whose_names_cannot_be_read_is_refused():
    with pytest.raises(ValueError):
        declared_names("const { a: { b } } = o;\n")
