"""The file manager of a real session, driven as its page drives it: the tree JSON against the folder on
disk, downloads of a file and of a folder as ZIP, and uploads that would leave the folder."""

import hashlib
import html
import io
import json
import os
import re
import tempfile
import unittest
import zipfile

import harness
from test_session_dataserver import start_simulator, wait_until

AWKWARD_NAMES = ['q"uote', "back\\slash", "tab\there", "a&b", "\x01ctl"]


class FileManager(unittest.TestCase):
    def setUp(self):
        self.sim_port = harness.free_port()
        self.simulator = start_simulator(self.sim_port)
        self.server = harness.WebServer(["--server-port", str(self.sim_port)]).start()
        self.answers = ""
        reply = harness.curl(self.server, "/")
        self.assertEqual(reply.status, 200, reply.text)
        self.session = reply.header("qoSessionId"), reply.header("qoSessionToken")

    def tearDown(self):
        self.server.cleanup()
        self.simulator.stop()

    def headers(self):
        return ["-H", "qoSessionId: " + self.session[0], "-H", "qoSessionToken: " + self.session[1]]

    def poll(self, batch=""):
        reply = harness.curl(self.server, "/pollAJAX", "-X", "POST", *self.headers(), "--data-binary", batch,
                             timeout=10)
        self.assertEqual(reply.status, 200, reply.text)
        self.answers += reply.text
        return reply.text

    def poll_until(self, pattern):
        """The last match of the pattern in all answers so far, polling until there is one."""
        matches = []
        wait_until(lambda: self.poll() is None or matches.extend(re.finditer(pattern, self.answers, re.S))
                   or matches)
        self.assertTrue(matches, pattern)
        return list(re.finditer(pattern, self.answers, re.S))[-1]

    def open_file_manager(self):
        # The session dialog takes the start once the session has reached its data server.
        self.poll_until(r'<data childid="qoDataServer" type="string">reached</data>')
        self.poll("?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=dev1001;"
                  "?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB;"
                  "?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=2")
        row = self.poll_until(r'<ul[^>]*id="([^"]+)tw"').group(1)
        self.poll("?action=command&id=%s&format=tabadd&data=tab-files.html,0" % row)
        tree = self.poll_until(r'<data childid="([^"]+)jstree" type="jstree">(.*?)</data>')
        return tree.group(1), json.loads(html.unescape(tree.group(2)))

    def download(self, manager):
        return harness.curl(self.server, "/download?action=download&id=" + manager, *self.headers())

    def test_tree_downloads_and_uploads(self):
        data = self.server.data_path
        for name in AWKWARD_NAMES:
            os.makedirs(os.path.join(data, name))
        os.makedirs(os.path.join(data, "run1", "sub"))
        with open(os.path.join(data, "run1", "a.csv"), "w") as out:
            out.write("time,x\n" + "".join("%d,%d\n" % (i, i * i) for i in range(20000)))
        with open(os.path.join(data, "run1", "sub", "b.txt"), "w") as out:
            out.write("b")
        os.symlink("/etc", os.path.join(data, "run1", "etc"))
        manager, tree = self.open_file_manager()

        # The data root's folders, names as the folder holds them ("&" arrives XML-escaped).
        data_node = next(node for node in tree["children"] if node["text"] == "Data")
        shown = {html.unescape(child["text"]) for child in data_node["children"]}
        on_disk = {entry.name for entry in os.scandir(data) if entry.is_dir(follow_symlinks=False)}
        self.assertEqual(shown, on_disk)

        run1 = next(child["id"] for child in data_node["children"] if child["text"] == "run1")
        self.poll("?action=select_nodes&id=%s&data=%s" % (manager, run1))
        first = self.download(manager)
        second = self.download(manager)
        for reply in (first, second):
            self.assertEqual(reply.status, 200, reply.text)
            self.assertRegex(reply.header("Content-Disposition"), r'filename=data_dev1001_\d{8}_\d{6}\.zip;')
            archive = zipfile.ZipFile(io.BytesIO(reply.body))
            self.assertIsNone(archive.testzip())
            self.assertEqual(sorted(archive.namelist()), ["run1/a.csv", "run1/sub/b.txt"])
            with open(os.path.join(data, "run1", "a.csv"), "rb") as original:
                self.assertEqual(archive.read("run1/a.csv"), original.read())

        rows = self.poll_until(r'<data childid="%sfolderviewbody"(?:(?!</data>).)*?>a\.csv<.*?</data>'
                               % re.escape(manager)).group(0)
        csv_id = re.search(r'data-linked="([^"]+)"><td>.*?</td><td>a\.csv</td>', rows).group(1)
        self.poll("?action=select_listrow&id=%s&data=%s" % (manager, csv_id))
        single = self.download(manager)
        self.assertIn("filename=a.csv;", single.header("Content-Disposition"))
        with open(os.path.join(data, "run1", "a.csv"), "rb") as original:
            self.assertEqual(single.body, original.read())

        with tempfile.NamedTemporaryFile("w", suffix=".txt") as upload:
            upload.write("up")
            upload.flush()
            # The front end keeps only a name's last element; the file manager refuses an existing name.
            for name, title in (("../x", "File upload successful"), ("/tmp/kelvor-upload-x", "File upload successful"),
                                ("a.csv", "File upload operation failed")):
                harness.curl(self.server, "/upload?action=upload_nodes&id=" + manager, *self.headers(),
                             "-F", "file=@%s;filename=%s" % (upload.name, name))
                self.answers = ""
                self.poll_until('msgdialogtitle" type="string">%s<' % title)
            self.assertEqual(sorted(os.listdir(os.path.join(data, "run1"))),
                             ["a.csv", "etc", "kelvor-upload-x", "sub", "x"])
            self.assertFalse(os.path.exists(os.path.join(data, "x")))
            self.assertFalse(os.path.exists("/tmp/kelvor-upload-x"))
            with open(os.path.join(data, "run1", "a.csv")) as kept:
                self.assertTrue(kept.read().startswith("time,x"))

    def test_a_file_larger_than_a_send_block_arrives_whole(self):
        content = os.urandom(3 * 1024 * 1024 + 17)
        os.makedirs(os.path.join(self.server.data_path, "big"))
        with open(os.path.join(self.server.data_path, "big", "r.bin"), "wb") as out:
            out.write(content)
        manager, tree = self.open_file_manager()
        data_node = next(node for node in tree["children"] if node["text"] == "Data")
        big = next(child["id"] for child in data_node["children"] if child["text"] == "big")
        self.poll("?action=select_nodes&id=%s&data=%s" % (manager, big))
        rows = self.poll_until(r'<data childid="%sfolderviewbody"(?:(?!</data>).)*?>r\.bin<.*?</data>'
                               % re.escape(manager)).group(0)
        row = re.search(r'data-linked="([^"]+)"><td>.*?</td><td>r\.bin</td>', rows).group(1)
        self.poll("?action=select_listrow&id=%s&data=%s" % (manager, row))
        reply = self.download(manager)
        self.assertEqual(reply.status, 200, reply.text)
        self.assertEqual(reply.header("Content-Length"), str(len(content)))
        self.assertEqual(hashlib.sha256(reply.body).hexdigest(), hashlib.sha256(content).hexdigest())


if __name__ == "__main__":
    unittest.main()
