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
import urllib.parse
import zipfile

import harness
from device_session import DeviceSessionTestCase
from test_session_dataserver import wait_until

AWKWARD_NAMES = ['q"uote', "back\\slash", "tab\there", "a&b", "\x01ctl"]


class FileManager(DeviceSessionTestCase):
    def open_file_manager(self):
        self.start_device()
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
            self.assertRegex(reply.header("Content-Disposition"), r'filename="data_dev1001_\d{8}_\d{6}\.zip";')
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
        self.assertIn('filename="a.csv";', single.header("Content-Disposition"))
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

    def select_folder(self, manager, tree, folder):
        data_node = next(node for node in tree["children"] if node["text"] == "Data")
        folder_id = next(child["id"] for child in data_node["children"] if child["text"] == folder)
        self.poll("?action=select_nodes&id=%s&data=%s" % (manager, folder_id))

    def select_file(self, manager, tree, folder, name):
        self.select_folder(manager, tree, folder)
        shown = re.escape(html.escape(name, quote=False))
        rows = self.poll_until(r'<data childid="%sfolderviewbody"(?:(?!</data>).)*?>%s<.*?</data>'
                               % (re.escape(manager), shown)).group(0)
        row = re.search(r'data-linked="([^"]+)"><td>(?:(?!data-linked).)*?</td><td>%s</td>' % shown, rows).group(1)
        self.poll("?action=select_listrow&id=%s&data=%s" % (manager, row))

    def test_a_rename_keeps_every_name_the_file_system_takes_whole(self):
        folder = os.path.join(self.server.data_path, "names")
        os.makedirs(folder)
        names = ("a,b.txt", "100%,+ sign.txt", "x&amp;y;z=1.txt")
        for number in range(len(names)):
            with open(os.path.join(folder, "file%d.txt" % number), "w") as out:
                out.write("kept %d" % number)
        manager, tree = self.open_file_manager()
        # Sent as the page sends a typed name: every item encoded, the list cut at raw commas only.
        for number, name in enumerate(names):
            with self.subTest(name=name):
                self.answers = ""
                self.select_file(manager, tree, "names", "file%d.txt" % number)
                self.poll("?action=rename_nodes&id=%s&data=%s;" % (manager, urllib.parse.quote(name, safe="")))
                self.assertTrue(wait_until(lambda: self.poll() is not None and name in os.listdir(folder)),
                                os.listdir(folder))
                self.assertNotIn("file%d.txt" % number, os.listdir(folder))
                with open(os.path.join(folder, name)) as renamed:
                    self.assertEqual(renamed.read(), "kept %d" % number)
                # The next selection is made in the view that shows this rename.
                self.select_folder(manager, tree, "names")
                self.poll_until(r'<data childid="%sfolderviewbody"(?:(?!</data>).)*?<td>%s</td>'
                                % (re.escape(manager), re.escape(html.escape(name, quote=False))))

    def test_an_upload_name_longer_than_the_file_system_takes_is_a_400_with_the_reason(self):
        os.makedirs(os.path.join(self.server.data_path, "up"))
        manager, tree = self.open_file_manager()
        self.select_folder(manager, tree, "up")
        name = "n" * 256
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as upload:
            upload.write("up")
            upload.flush()
            reply = harness.curl(self.server, "/upload?action=upload_nodes&id=" + manager, *self.headers(),
                                 "-F", "file=@%s;filename=%s" % (upload.name, name))
        self.assertEqual(reply.status, 400, reply.text)
        self.assertIn('The name "%s" is longer than the file system allows (255 bytes).' % name, reply.text)
        self.assertEqual(os.listdir(os.path.join(self.server.data_path, "up")), [])


if __name__ == "__main__":
    unittest.main()
