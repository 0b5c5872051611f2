#!/usr/bin/python3
"""Peak memory of qoWebServer while the file manager sends large downloads: a 1 GiB sparse file as it is,
a folder holding 1 GiB of random bytes as a ZIP archive, and the same file to a client that reads at
10 MiB/s and then stops reading. For each it prints the server's VmHWM (peak resident memory, from
/proc/PID/status) before and after, the bytes curl received with their sha256 against the file's, and
curl's rate. Run on a Release build (needs curl and about 3.5 GiB of free space under the temporary
folder for the file and the archive):
    /usr/bin/python3 bench/http/download_rss.py build/release
Not a test: nothing here fails.
"""

import hashlib
import html
import json
import os
import re
import signal
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bench_servers import Servers, status_kb  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
GIB = 1 << 30


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class Session:
    def __init__(self, servers):
        self.servers = servers
        head = self.curl("/", "-D", "-", "-o", "/dev/null")
        self.id = re.search(r"qoSessionId: (\S+)", head).group(1)
        self.token = re.search(r"qoSessionToken: (\S+)", head).group(1)
        self.answers = ""

    def curl(self, path, *args):
        return subprocess.run(["curl", "-s", "http://127.0.0.1:%d%s" % (self.servers.port, path), *args],
                              capture_output=True, text=True, check=True).stdout

    def headers(self):
        return ["-H", "qoSessionId: " + self.id, "-H", "qoSessionToken: " + self.token]

    def poll(self, batch=""):
        self.answers += self.curl("/pollAJAX", "-X", "POST", *self.headers(), "--data-binary", batch)

    def poll_until(self, pattern):
        for _ in range(200):
            self.poll()
            found = list(re.finditer(pattern, self.answers, re.S))
            if found:
                return found[-1]
            time.sleep(0.1)
        raise RuntimeError("never answered: " + pattern)

    def open_file_manager(self):
        self.poll("?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=dev1001;"
                  "?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB;"
                  "?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=2")
        row = self.poll_until(r'<ul[^>]*id="([^"]+)tw"').group(1)
        self.poll("?action=command&id=%s&format=tabadd&data=tab-files.html,0" % row)
        tree = self.poll_until(r'<data childid="([^"]+)jstree" type="jstree">(.*?)</data>')
        self.manager = tree.group(1)
        return json.loads(html.unescape(tree.group(2)))

    def select_folder(self, tree, name):
        data = next(node for node in tree["children"] if node["text"] == "Data")
        folder = next(child["id"] for child in data["children"] if child["text"] == name)
        self.poll("?action=select_nodes&id=%s&data=%s" % (self.manager, folder))

    def select_row(self, name):
        rows = self.poll_until(r'<data childid="%sfolderviewbody"(?:(?!</data>).)*?>%s<.*?</data>'
                               % (re.escape(self.manager), re.escape(name))).group(0)
        row = re.search(r'data-linked="([^"]+)"><td>.*?</td><td>%s</td>' % re.escape(name), rows).group(1)
        self.poll("?action=select_listrow&id=%s&data=%s" % (self.manager, row))

    def download(self, target, *limits):
        url = "http://127.0.0.1:%d/download?action=download&id=%s" % (self.servers.port, self.manager)
        return subprocess.Popen(["curl", "-s", "-o", target, "-w", "%{size_download} %{speed_download}",
                                 *self.headers(), *limits, url], stdout=subprocess.PIPE, text=True)


def report(label, pid, before, received=None, expected=None, rate=None):
    line = "%-46s VmHWM before %7.1f MiB, after %7.1f MiB (growth %6.1f MiB)" % (
        label, before / 1024, status_kb(pid, "VmHWM") / 1024, (status_kb(pid, "VmHWM") - before) / 1024)
    if received is not None:
        line += "; %s" % received
    if expected is not None:
        line += "; sha256 %s" % ("equal" if expected else "DIFFERS")
    if rate is not None:
        line += "; %.0f MiB/s" % (rate / (1 << 20))
    print(line, flush=True)


def main():
    servers = Servers(BUILD)
    try:
        sparse = os.path.join(servers.data, "sparse")
        os.makedirs(sparse)
        with open(os.path.join(sparse, "big.bin"), "wb") as out:
            out.truncate(GIB)
        real = os.path.join(servers.data, "random")
        os.makedirs(real)
        with open(os.path.join(real, "random.bin"), "wb") as out:
            for _ in range(GIB >> 20):
                out.write(os.urandom(1 << 20))
        session = Session(servers)
        tree = session.open_file_manager()
        pid = servers.web.pid
        received = os.path.join(servers.folder, "received")
        print("qoWebServer after start and one session: VmHWM %.1f MiB, VmRSS %.1f MiB"
              % (status_kb(pid, "VmHWM") / 1024, status_kb(pid, "VmRSS") / 1024), flush=True)

        session.select_folder(tree, "sparse")
        session.select_row("big.bin")
        before = status_kb(pid, "VmHWM")
        size, speed = session.download(received).communicate()[0].split()
        report("1 GiB sparse file as it is", pid, before, "%s bytes" % size,
               sha256_of(received) == sha256_of(os.path.join(sparse, "big.bin")), float(speed))
        os.remove(received)

        session.select_folder(tree, "random")
        before = status_kb(pid, "VmHWM")
        size, speed = session.download(received).communicate()[0].split()
        digest = hashlib.sha256()
        with zipfile.ZipFile(received) as archive, archive.open("random/random.bin") as entry:
            for block in iter(lambda: entry.read(1 << 20), b""):
                digest.update(block)
        same = digest.hexdigest() == sha256_of(os.path.join(real, "random.bin"))
        report("folder of 1 GiB random bytes as ZIP", pid, before, "%s bytes" % size, same, float(speed))
        os.remove(received)

        session.select_folder(tree, "sparse")
        session.select_row("big.bin")
        before = status_kb(pid, "VmHWM")
        slow = session.download(received, "--limit-rate", "10M")
        time.sleep(3)
        slow.send_signal(signal.SIGSTOP)
        time.sleep(5)
        report("1 GiB to a client at 10 MiB/s, then stopped", pid, before,
               "%d MiB taken" % (os.path.getsize(received) >> 20))
        slow.kill()
        slow.wait()
        print("after the stopped client went: VmRSS %.1f MiB" % (status_kb(pid, "VmRSS") / 1024))
    finally:
        servers.stop()


main()
