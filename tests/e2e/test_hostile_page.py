"""A hostile page against a live session on the simulator: commands no page of ours sends, names nobody
should give a file, and a tab that closes. The session must live on, every answer must stay readable to
the browser's XML reader, and the log must keep its error level for real errors."""

import glob
import html
import http.client
import json
import os
import random
import re
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

import harness
from test_session_dataserver import start_simulator, wait_until

# Names that once made answers unreadable or were shown as something else, and names the upload form cut.
HOSTILE_UPLOADS = ["x&gty.txt", "&lt;b&gt;.txt", "&#1;.txt", "semi;colon.txt", "eq=ual.txt", 'q"uote.txt']
HOSTILE_ON_DISK = [b"ctl\x01.txt", b"bad\xff.txt", b"amp&amp.txt"]

# The words the page sends to the root and to the file manager; "unload" ends a session and is tried alone.
ROOT_WORDS = ["select", "reload", "set", "mousewheelh", "mousewheelv", "resize", "pan", "hide", "clicked",
              "gesture", "command"]
FILE_MANAGER_WORDS = ["select_nodes", "select_listrow", "opened_nodes", "load_node", "rename_nodes",
                      "refresh_nodes", "cut_nodes", "copy_nodes", "paste_nodes", "new_nodes", "folderview_sort",
                      "swupdate", "frobnicate"]
# Data of every shape: missing, empty, extra, huge, not a number, not finite, escapes.
DATA_SHAPES = [None, "", "1,2,3,4,5", "9" * 5000, "x" * 20000, "abc", "nan", "-inf", "1e999", "-1",
               "%3Cb%3E%26amp%3B", "%0A%09", "\u00b5V", ",,,"]
PATHS = ["/module/0/sweep/start", "/local/nosuch", "/local/theme", "/local/gridtype", "/local/sessionid",
         "/local/resamplingmethod", "/dev1001/demods/0/rate", "/dev1001/sigouts/0/on", "/dev1001/nothing/here",
         "/dev1001/oscs/0/freq", "/devX/a", "", "a,b,c", "/local/a,/local/b", "%2F..%2F..", "/module/x/y/z"]
FORMATS = ["double", "int", "bool", "string", "vector", "", "rerender", "tabadd", "\u00e9"]


def random_commands(rng, manager):
    """Endless batches of one to eight commands of random words, ids, paths, formats, data and extra keys."""
    words = ROOT_WORDS + FILE_MANAGER_WORDS + ["", "Set", "x" * 300]
    ids = ["mainframe", manager, "", "nothing", "seshDialog", manager + "jstree"]
    keys = ["action", "path", "id", "data", "format", "x", "y", "scale", "rotation", "velocity", "live",
            "parent", "junk"]

    def value():
        return rng.choice([rng.choice(DATA_SHAPES) or "", rng.choice(PATHS), str(rng.uniform(-1e9, 1e9)),
                           str(rng.randint(-2 ** 40, 2 ** 40)), "".join(
                               rng.choice("abc,;&=%?/\\<>\"' 0123456789") for _ in range(rng.randint(0, 12)))])

    def random_command():
        parts = ["action=" + rng.choice(words), "id=" + rng.choice(ids), "path=" + rng.choice(PATHS),
                 "format=" + rng.choice(FORMATS)]
        if rng.random() < 0.8:
            parts.append("data=" + (rng.choice(DATA_SHAPES) or ""))
        for _ in range(rng.randint(0, 3)):
            parts.append(rng.choice(keys) + "=" + value())
        rng.shuffle(parts)
        return "?" + "&".join(parts)

    while True:
        yield [random_command() for _ in range(rng.randint(1, 8))]


def answer_tree(body):
    """The poll answer as the browser's XML reader takes it; fails the test when it does not read."""
    return ET.fromstring(body)


class HostilePage(unittest.TestCase):
    def setUp(self):
        self.simulator = start_simulator()
        self.sim_port = self.simulator.port
        self.server = harness.WebServer(["--server-port", str(self.sim_port)]).start()

    def tearDown(self):
        try:
            self.server.cleanup()
        finally:
            self.simulator.stop()

    # ---- a client that sends what it is given ----

    def request(self, method, path, session=None, body=b"", headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
        try:
            all_headers = dict(headers or {})
            if session:
                all_headers.update({"qoSessionId": session[0], "qoSessionToken": session[1]})
            connection.request(method, path, body=body, headers=all_headers)
            reply = connection.getresponse()
            return reply.status, dict(reply.getheaders()), reply.read()
        finally:
            connection.close()

    def new_session(self):
        status, headers, body = self.request("GET", "/")
        self.assertEqual(status, 200, body)
        return {"id": (headers["qoSessionId"], headers["qoSessionToken"]), "answers": ""}

    def poll(self, session, batch=""):
        """One update poll; its answer must be readable XML."""
        body = batch.encode("utf-8") if isinstance(batch, str) else batch
        status, _, answer = self.request("POST", "/pollAJAX", session["id"], body)
        self.assertEqual(status, 200, "%s\nafter: %r" % (answer[:500], batch[:300]))
        try:
            answer_tree(answer)
        except ET.ParseError as error:
            self.fail("an answer the browser cannot read (%s) after %r:\n%s" % (error, batch[:300], answer[:3000]))
        session["answers"] += answer.decode("utf-8")
        return answer.decode("utf-8")

    def poll_until(self, session, pattern):
        matches = []
        wait_until(lambda: self.poll(session) is None or matches.extend(re.finditer(pattern, session["answers"], re.S))
                   or matches, timeout=60)
        self.assertTrue(matches, pattern)
        return list(re.finditer(pattern, session["answers"], re.S))[-1]

    def fragments(self, session, child_id, kind=None):
        """The fragments for an element (of one type), newest last, as the browser reads them."""
        found = []
        for chunk in re.findall(r"<qo>.*?</qo>", session["answers"], re.S):
            for data in answer_tree('<?xml version="1.0"?>' + chunk).iter("data"):
                if data.get("childid") == child_id and kind in (None, data.get("type")):
                    found.append(data)
        return found

    def open_file_manager(self, session):
        # The session dialog takes the start once the session has reached its data server.
        self.poll_until(session, r'<data childid="qoDataServer" type="string">reached</data>')
        self.poll(session, "?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=dev1001;"
                           "?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB;"
                           "?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=2")
        row = self.poll_until(session, r'<ul[^>]*id="([^"]+)tw"').group(1)
        # A wide page: the file manager shows its preview beside the folder view.
        self.poll(session, "?action=resize&id=mainframe&x=2400&y=1200;"
                           "?action=command&id=%s&format=tabadd&data=tab-files.html,0" % row)
        manager = self.poll_until(session, r'<data childid="([^"]+)jstree" type="jstree">').group(1)
        return manager

    def tree(self, session, manager):
        self.poll_until(session, r'<data childid="%sjstree" type="jstree">' % re.escape(manager))
        return json.loads(self.fragments(session, manager + "jstree", "jstree")[-1].text)

    def data_node(self, session, manager):
        return next(node for node in self.tree(session, manager)["children"] if node["text"] == "Data")

    def data_children(self, session, manager):
        return {child["text"]: child["id"] for child in self.data_node(session, manager).get("children") or []}

    def folder_view(self, session, manager, wanted):
        """The rows of the newest folder view (name: id) once it lists every wanted name."""
        listed = {}

        def rows():
            self.poll(session)
            views = self.fragments(session, manager + "folderviewbody", "replace")
            listed.clear()
            for row in views[-1].iter("{http://www.w3.org/1999/xhtml}tr") if views else []:
                cells = list(row)
                listed[cells[1].text] = row.get("data-linked")
            return set(wanted) <= set(listed)
        self.assertTrue(wait_until(rows, timeout=60), "the folder view lists %r, not all of %r" % (list(listed), wanted))
        return listed

    def command(self, manager, action, *data):
        # As the page's encodeURIComponent does.
        encoded = ",".join(urllib.parse.quote(item, safe="-_.!~*'()") for item in data)
        return "?action=%s&id=%s&data=%s" % (action, manager, encoded)

    def upload(self, session, manager, disposition, content=b"up"):
        boundary = "----kelvorhostile"
        body = ("--%s\r\nContent-Disposition: %s\r\nContent-Type: text/plain\r\n\r\n" % (boundary, disposition)).encode(
            "utf-8") + content + ("\r\n--%s--\r\n" % boundary).encode()
        return self.request("POST", "/upload?action=upload_nodes&id=" + manager, session["id"], body,
                            {"Content-Type": "multipart/form-data; boundary=" + boundary})

    def log_text(self):
        folder = os.path.join(self.server.log_path, "Norvale", "Velmar", "qoWebServerLog")
        text = ""
        for name in sorted(glob.glob(os.path.join(folder, "qoWebServer_*.log"))):
            with open(name, "rb") as log:
                text += log.read().decode("utf-8", "replace")
        return text

    def assert_alive(self, session):
        self.assertEqual(self.poll(session).count("<qo>"), 1)
        self.assertNotIn("Deleting HTTP session with id " + session["id"][0] + "\n", self.log_text())

    # ---- the tests ----

    def test_hostile_names_through_upload_rename_tree_folder_view_and_messages(self):
        data = self.server.data_path
        os.makedirs(os.path.join(data, "in"))
        for name in HOSTILE_ON_DISK:
            with open(os.path.join(os.fsencode(data), b"in", name), "wb") as out:
                out.write(b"a &gt b &#1; \x01 <c>")
        session = self.new_session()
        other = self.new_session()
        manager = self.open_file_manager(session)
        other_manager = self.open_file_manager(other)
        self.poll(session, self.command(manager, "select_nodes", self.data_children(session, manager)["in"]))

        for name in HOSTILE_UPLOADS:
            quoted = name.replace("\\", "\\\\").replace('"', '\\"')
            status, _, reply = self.upload(session, manager, 'form-data; name="file"; filename="%s"' % quoted)
            self.assertEqual(status, 202, reply)
        # The extended form of a name, as RFC 6266 gives it.
        status, _, reply = self.upload(session, manager,
                                       "form-data; name=\"file\"; filename=\"plain.txt\"; "
                                       "filename*=UTF-8''%E2%82%AC%3Bext.txt")
        self.assertEqual(status, 202, reply)
        status, _, reply = self.upload(session, manager, 'form-data; name="file"; filename="x&gty.txt"')
        self.assertEqual(status, 400, "an existing name is refused, and the client learns it: %r" % reply)
        stored = set(os.listdir(os.path.join(data, "in")))
        self.assertEqual(stored, set(HOSTILE_UPLOADS) | {"\u20ac;ext.txt"} |
                         {os.fsdecode(name) for name in HOSTILE_ON_DISK})

        # The message names the file as it is.
        self.poll_until(session, r'msgdialogtitle" type="string">File upload operation failed<')
        messages = [element.text or "" for element in self.fragments(session, "msgdialogtext")]
        self.assertTrue(any('File "&lt;b&gt;.txt" successfully uploaded.' in text for text in messages), messages)

        # The other session lists the folder: every name as it is.
        self.poll(other, self.command(other_manager, "select_nodes", self.data_children(other, other_manager)["in"]))
        linked = self.folder_view(other, other_manager, HOSTILE_UPLOADS + ["ctl\ufffd.txt", "bad\ufffd.txt",
                                                                           "amp&amp.txt", "\u20ac;ext.txt"])

        # A rename to a name that once broke every answer.
        self.poll(other, self.command(other_manager, "select_listrow", linked["x&gty.txt"]))
        self.poll(other, self.command(other_manager, "rename_nodes", "V&gtW"))
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(data, "in", "V&gtW"))))
        # A page opened after the rename shows the new name.
        viewer = self.new_session()
        viewer_manager = self.open_file_manager(viewer)
        self.poll(viewer, self.command(viewer_manager, "select_nodes",
                                       self.data_children(viewer, viewer_manager)["in"]))
        self.folder_view(viewer, viewer_manager, ["V&gtW", "&lt;b&gt;.txt"])
        for alive in (session, other, viewer):
            self.assert_alive(alive)

    def test_a_stale_id_names_nothing_else_after_another_session_renamed(self):
        for name in ("aaa", "victim"):
            os.makedirs(os.path.join(self.server.data_path, name))
        one = self.new_session()
        two = self.new_session()
        one_manager = self.open_file_manager(one)
        two_manager = self.open_file_manager(two)
        stale = self.data_children(one, one_manager)
        ids = self.data_children(two, two_manager)
        self.poll(two, self.command(two_manager, "select_nodes", ids["aaa"]))
        self.poll(two, self.command(two_manager, "rename_nodes", "zzz"))
        self.assertTrue(wait_until(lambda: os.path.isdir(os.path.join(self.server.data_path, "zzz"))))
        # The folder watch brings the rename to the first session; its page keeps the ids from before.
        self.assertTrue(wait_until(lambda: self.poll(one) and "zzz" in self.data_children(one, one_manager),
                                   timeout=60), "the first session's tree never showed the rename")

        self.poll(one, self.command(one_manager, "select_nodes", stale["victim"]))
        self.poll(one, self.command(one_manager, "delete_nodes"))
        self.assertTrue(wait_until(lambda: not os.path.exists(os.path.join(self.server.data_path, "victim"))))
        self.assertTrue(os.path.isdir(os.path.join(self.server.data_path, "zzz")))
        self.poll(one, self.command(one_manager, "select_nodes", stale["aaa"]))
        self.poll(one, self.command(one_manager, "delete_nodes"))
        self.poll_until(one, r'No selected file/folder to delete found\.')
        self.assertTrue(os.path.isdir(os.path.join(self.server.data_path, "zzz")))

    def test_every_command_word_with_data_of_every_shape_leaves_the_session_alive(self):
        session = self.new_session()
        manager = self.open_file_manager(session)
        for word in ROOT_WORDS + FILE_MANAGER_WORDS:
            for target in ("mainframe", manager, "nothing"):
                batch = []
                for data in DATA_SHAPES:
                    command = "?action=%s&id=%s&path=%s&format=double" % (word, target, target)
                    batch.append(command if data is None else command + "&data=" + data)
                with self.subTest(word=word, target=target):
                    # Alone, each in its own poll; then all in one batch.
                    for command in batch:
                        self.poll(session, command)
                    self.poll(session, ";".join(batch))
        # The commands of the issue, and a sort with two items.
        self.poll(session, "?action=set&path=/module/0/sweep/start&id=mainframe&format=double&data=5")
        self.poll(session, "?action=set&path=/local/nosuch&id=mainframe&format=double&data=5")
        self.poll(session, self.command(manager, "folderview_sort", "1", "2"))
        status, _, _ = self.request("GET", "/link?action=set&path=/local/nosuch&id=mainframe&format=double&data=5",
                                    session["id"])
        self.assertEqual(status, 404)
        self.assertIn("could not be applied", session["answers"])
        self.assert_alive(session)

    def test_a_thousand_random_commands_leave_the_session_alive(self):
        session = self.new_session()
        manager = self.open_file_manager(session)
        commands = random_commands(random.Random(59), manager)
        sent = 0
        while sent < 1000:
            batch = next(commands)
            self.poll(session, ";".join(batch))
            sent += len(batch)
        self.assert_alive(session)

    def test_a_closed_tab_ends_its_session_quietly(self):
        session = self.new_session()
        self.open_file_manager(session)
        # The device page's first requests are answered while the page polls.
        wait_until(lambda: self.poll(session) is None and False, timeout=3)
        self.poll(session, "?action=unload")
        # The session ends on its own lane once its threads stopped: a loaded machine may answer polls for
        # a while first (one full run under load still answered after 20 s).
        status = 200
        end = time.monotonic() + 60
        while time.monotonic() < end:
            status, _, body = self.request("POST", "/pollAJAX", session["id"], b"")
            if status != 200:
                break
            time.sleep(0.05)
        session_lines = [line for line in self.log_text().splitlines() if session["id"][0] in line]
        self.assertEqual(status, 400, "the session's log lines:\n" + "\n".join(session_lines[-30:]))
        self.assertIn(b"Illegal session ID", body)
        self.assertTrue(wait_until(lambda: "Deleting HTTP session with id " + session["id"][0] in self.log_text()))
        log = self.log_text()
        errors = [line for line in log.splitlines() if "[error]" in line]
        self.assertEqual(errors, [], "a closed tab and the polls after it are no errors")
        self.assertNotIn("ASYNC: got error", log, "the session asks only for nodes the device has")

    def test_a_file_without_extension_downloads_under_its_own_name(self):
        with open(os.path.join(self.server.data_path, "readme"), "w") as out:
            out.write("read me")
        session = self.new_session()
        manager = self.open_file_manager(session)
        self.poll(session, self.command(manager, "select_nodes", self.data_node(session, manager)["id"]))
        row = self.folder_view(session, manager, ["readme"])["readme"]
        self.poll(session, self.command(manager, "select_listrow", row))
        status, headers, body = self.request("GET", "/download?action=download&id=" + manager, session["id"])
        self.assertEqual(status, 200, body)
        self.assertEqual(body, b"read me")
        self.assertIn('filename="readme";', headers["Content-Disposition"])


if __name__ == "__main__":
    unittest.main()
