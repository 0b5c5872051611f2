#!/usr/bin/python3
"""Resident memory of qoWebServer while a hostile page sends random commands to a live session against the
simulator: the random commands of tests/e2e/test_hostile_page.py, in rounds of 1000 after the file manager
opened, with the server's RSS after each round. Memory that such a page makes the server hold shows as RSS
that keeps growing from round to round; a flat line is the figure wanted. Run on a Release build:
    /usr/bin/python3 bench/session/hostile_page_rss.py build/release [rounds]
Not a test: nothing here fails.
"""

import os
import random
import sys

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
COMMANDS_PER_ROUND = 1000
# A poll body over the server's limit for small requests is refused whole (413), so it costs nothing.
POLL_BODY_LIMIT = 64 * 1024

os.environ["KELVOR_BINARY_DIR"] = BUILD
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from bench_servers import status_kb  # noqa: E402
from test_hostile_page import HostilePage, random_commands  # noqa: E402


def main():
    page = HostilePage("test_a_thousand_random_commands_leave_the_session_alive")
    page.setUp()
    try:
        pid = page.server.process.pid
        session = page.new_session()
        manager = page.open_file_manager(session)
        commands = random_commands(random.Random(59), manager)
        start = status_kb(pid)
        print("%-8s %10s %10s" % ("round", "RSS kB", "growth kB"))
        print("%-8s %10d %10s" % ("start", start, "-"))
        previous = start
        first_round = start
        for index in range(1, ROUNDS + 1):
            sent = 0
            while sent < COMMANDS_PER_ROUND:
                batch = next(commands)
                body = ";".join(batch)
                if len(body.encode("utf-8")) > POLL_BODY_LIMIT:
                    continue
                page.poll(session, body)
                sent += len(batch)
            # The answers are not kept: only the server's memory is of interest.
            session["answers"] = ""
            rss = status_kb(pid)
            print("%-8d %10d %10d" % (index, rss, rss - previous))
            previous = rss
            if index == 1:
                first_round = rss
        page.assert_alive(session)
        print("peak %d kB (VmHWM); growth after the first round %d kB" % (status_kb(pid, "VmHWM"),
                                                                         previous - first_round))
    finally:
        page.tearDown()


if __name__ == "__main__":
    main()
