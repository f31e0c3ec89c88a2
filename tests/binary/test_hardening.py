"""The release agent is built hardened: read from the built files with readelf.

PELLORA_AGENT names the binary; the web process extension, which handles
what pages send inside the web process, lies beside it. Each check reads one
thing readelf shows and fails with what it saw."""
import os
import re
import subprocess

import pytest

AGENT = os.environ.get("PELLORA_AGENT", "")
EXTENSION = os.path.join(os.path.dirname(AGENT), "web-extensions", "libshell-bridge.so")


def readelf(*options, binary=AGENT):
    return subprocess.run(["readelf", "--wide", *options, binary], check=True, capture_output=True,
                          text=True).stdout


@pytest.fixture(scope="module", autouse=True)
def agent_exists():
    if not AGENT or not os.path.isfile(AGENT):
        pytest.fail(f"PELLORA_AGENT does not name a built agent: {AGENT!r}")
    if not os.path.isfile(EXTENSION):
        pytest.fail(f"no web process extension beside the agent: {EXTENSION!r}")


def program_headers(binary=AGENT):
    """{segment type: [flags of each such segment]}; a line reads
    type, offset, addresses, sizes, flags ("R E" has a space), alignment."""
    headers = {}
    for line in readelf("--program-headers", binary=binary).splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[1].startswith("0x"):
            headers.setdefault(fields[0], []).append("".join(fields[6:-1]))
    return headers


def imported_functions():
    return set(re.findall(r"\bUND\s+([^\s@]+)", readelf("--dyn-syms")))


def compile_lines(binary=AGENT):
    """One line per distinct compiler command line of the program's own code."""
    dump = readelf("--string-dump=.GCC.command.line", binary=binary)
    return [line for line in dump.splitlines() if "GNU C" in line]


def test_is_a_position_independent_executable():
    assert "DYN (Position-Independent Executable file)" in readelf("--file-header")
    assert re.search(r"\(FLAGS_1\)\s+Flags:.*\bPIE\b", readelf("--dynamic"))


BINARIES = pytest.mark.parametrize("binary", [AGENT, EXTENSION], ids=["agent", "extension"])


@BINARIES
def test_relocations_are_all_resolved_at_start_and_then_read_only(binary):
    dynamic = readelf("--dynamic", binary=binary)
    assert re.search(r"\(FLAGS\)\s+.*\bBIND_NOW\b", dynamic), "BIND_NOW missing: RELRO is only partial"
    assert re.search(r"\(FLAGS_1\)\s+Flags:.*\bNOW\b", dynamic)
    assert "GNU_RELRO" in program_headers(binary)


@BINARIES
def test_stack_is_not_executable(binary):
    flags = program_headers(binary).get("GNU_STACK")
    assert flags, "no GNU_STACK header: the loader would make the stack executable"
    assert all("E" not in f for f in flags), f"GNU_STACK flags {flags}"


def test_stack_protector_and_fortified_calls_are_linked():
    imported = imported_functions()
    assert "__stack_chk_fail" in imported, "no stack protector"
    fortified = sorted(name for name in imported if name.endswith("_chk") and name != "__stack_chk_fail")
    assert fortified, "no fortified libc call (__*_chk) is imported: _FORTIFY_SOURCE is off"


@pytest.mark.parametrize("binary, switch", [
    *[(binary, switch) for binary in (AGENT, EXTENSION)
      for switch in ("-fstack-protector-strong", "-fstack-clash-protection", "-fcf-protection")],
    (AGENT, "-fPIE"),
    (EXTENSION, "-fPIC"),
], ids=lambda value: "extension" if value == EXTENSION else "agent" if value == AGENT else value)
def test_every_unit_was_compiled_with(binary, switch):
    lines = compile_lines(binary)
    assert lines, "the binary records no compiler switches (.GCC.command.line)"
    missing = [line for line in lines if not re.search(re.escape(switch) + r"(=\S+)?(\s|$)", line)]
    assert not missing, f"compiled without {switch}: {missing}"
