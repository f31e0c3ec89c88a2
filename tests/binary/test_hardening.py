"""The release agent is built hardened: read from the built file with readelf.

PELLORA_AGENT names the binary. Each check reads one thing readelf shows and
fails with what it saw."""
import os
import re
import subprocess

import pytest

AGENT = os.environ.get("PELLORA_AGENT", "")


def readelf(*options):
    return subprocess.run(["readelf", "--wide", *options, AGENT], check=True, capture_output=True,
                          text=True).stdout


@pytest.fixture(scope="module", autouse=True)
def agent_exists():
    if not AGENT or not os.path.isfile(AGENT):
        pytest.fail(f"PELLORA_AGENT does not name a built agent: {AGENT!r}")


def program_headers():
    """{segment type: [flags of each such segment]}; a line reads
    type, offset, addresses, sizes, flags ("R E" has a space), alignment."""
    headers = {}
    for line in readelf("--program-headers").splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[1].startswith("0x"):
            headers.setdefault(fields[0], []).append("".join(fields[6:-1]))
    return headers


def imported_functions():
    return set(re.findall(r"\bUND\s+([^\s@]+)", readelf("--dyn-syms")))


def compile_lines():
    """One line per distinct compiler command line of the program's own code."""
    dump = readelf("--string-dump=.GCC.command.line")
    return [line for line in dump.splitlines() if "GNU C" in line]


def test_is_a_position_independent_executable():
    assert "DYN (Position-Independent Executable file)" in readelf("--file-header")
    assert re.search(r"\(FLAGS_1\)\s+Flags:.*\bPIE\b", readelf("--dynamic"))


def test_relocations_are_all_resolved_at_start_and_then_read_only():
    dynamic = readelf("--dynamic")
    assert re.search(r"\(FLAGS\)\s+.*\bBIND_NOW\b", dynamic), "BIND_NOW missing: RELRO is only partial"
    assert re.search(r"\(FLAGS_1\)\s+Flags:.*\bNOW\b", dynamic)
    assert "GNU_RELRO" in program_headers()


def test_stack_is_not_executable():
    flags = program_headers().get("GNU_STACK")
    assert flags, "no GNU_STACK header: the loader would make the stack executable"
    assert all("E" not in f for f in flags), f"GNU_STACK flags {flags}"


def test_stack_protector_and_fortified_calls_are_linked():
    imported = imported_functions()
    assert "__stack_chk_fail" in imported, "no stack protector"
    fortified = sorted(name for name in imported if name.endswith("_chk") and name != "__stack_chk_fail")
    assert fortified, "no fortified libc call (__*_chk) is imported: _FORTIFY_SOURCE is off"


@pytest.mark.parametrize("switch", [
    "-fstack-protector-strong",
    "-fstack-clash-protection",
    "-fcf-protection",
    "-fPIE",
])
def test_every_unit_was_compiled_with(switch):
    lines = compile_lines()
    assert lines, "the binary records no compiler switches (.GCC.command.line)"
    missing = [line for line in lines if not re.search(re.escape(switch) + r"(=\S+)?(\s|$)", line)]
    assert not missing, f"compiled without {switch}: {missing}"
