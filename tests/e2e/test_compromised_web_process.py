"""The bridge against a compromised web process: crafted "invoke" messages,
sent to the agent as such a process could send them, are refused or
dropped, hold nothing in the agent, and leave the bridge answering."""
import os

import pytest

from page_helpers import fulfilled, invoke, wait_for_page
from processes import processes_in_group


MALFORMED = 'refused: "invalid invoke request: malformed request"'
NO_ANSWER = "no answer"

# A compromised web process: crafted "invoke" messages (sent by the
# automation build's extension, as such a process could), each refused or
# dropped by the agent, and sent this many times: what carries descriptors
# often enough that descriptors piling up in the agent would show, the rest
# a few times over.
AGAIN = 20
FEW = 3
CRAFTED = [
    ("well formed", "answered", FEW),
    ("a million binary entries", 'refused: "invalid invoke request: more than 8 binary arguments"', 1),
    ("inline, announced smaller", MALFORMED, FEW),
    ("inline, announced larger", MALFORMED, FEW),
    ("70 MiB of binary bytes announced as none", MALFORMED, FEW),
    ("sealed, announced smaller", MALFORMED, AGAIN),
    ("sealed, announced larger", MALFORMED, AGAIN),
    ("descriptors beyond the handles used", MALFORMED, AGAIN),
    ("a handle past the list's end", MALFORMED, AGAIN),
    ("an unsealed memory file", MALFORMED, AGAIN),
    ("a pipe", MALFORMED, AGAIN),
    ("the next document's number", NO_ANSWER, FEW),
    ("another process's document", NO_ANSWER, FEW),
]

# The agent reads a web process's messages in the order they were sent: once
# an ordinary call sent after the crafted message is answered, the crafted
# one has been read. A moment more lets an answer that was on its way show.
SEND_CRAFTED = """
const [kind, done] = arguments;
const crafted = window.__SHELL_CRAFTED__(kind);
const read = window.__SHELL__.core.invoke("get_organization_id")
    .then(() => new Promise((settle) => setTimeout(settle, 300)), () => {})
    .then(() => "no answer");
Promise.race([crafted, read]).then(done, (e) => done("rejected: " + e));
"""


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


@pytest.mark.parametrize("kind, expected, times", CRAFTED, ids=[kind for kind, _, _ in CRAFTED])
def test_crafted_messages_of_a_compromised_web_process_are_refused(drive, tmp_path, kind, expected, times):
    page = drive(env={"ORGANIZATION_ID": "acme"})
    wait_for_page(page)
    page.set_script_timeout(120)
    agent = processes_in_group(page.agent_process_group, "pellora_bastor")[0]
    descriptors = open_descriptors(agent)
    # Sent again and again, what it carried must not pile up in the agent.
    for _ in range(times):
        assert page.execute_async_script(SEND_CRAFTED, kind) == expected
    assert invoke(page, "get_organization_id") == fulfilled("acme")
    assert open_descriptors(agent) - descriptors < 8
    log = "".join(path.read_text(errors="replace") for path in tmp_path.glob("webdriver-*.log"))
    assert "g_unix_fd_list" not in log and "g_variant_" not in log
