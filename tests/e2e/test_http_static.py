"""Static resources, stock replies and route prefixes of the real qoWebServer, seen through curl."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness

BAD_REQUEST_PAGE = b"<html><head><title>Bad Request</title></head><body><h1>400 Bad Request</h1></body></html>"
NOT_FOUND_PAGE = b"<html><head><title>Not Found</title></head><body><h1>404 Not Found</h1></body></html>"


class LargeStaticFiles(unittest.TestCase):
    """Files from a size on go from the file straight into the socket: each side of that size, and a body
    many socket buffers long, arrive whole, with the same headers, on kept connections."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kelvor-e2e-large-")
        cls.contents = {}
        for name, size in (("small.bin", 256 * 1024 - 1), ("edge.bin", 256 * 1024), ("large.bin", 5 << 20)):
            cls.contents[name] = os.urandom(size)
            with open(os.path.join(cls.folder, name), "wb") as out:
                out.write(cls.contents[name])
        cls.server = harness.WebServer(resource_path=cls.folder).start()

    @classmethod
    def tearDownClass(cls):
        try:
            harness.fail_for_servers_that_ended([cls.server], cls.server.cleanup)
        finally:
            shutil.rmtree(cls.folder, ignore_errors=True)

    def test_each_size_arrives_whole_with_its_headers(self):
        for name, expected in self.contents.items():
            with self.subTest(name=name):
                reply = harness.curl(self.server, "/" + name)
                self.assertEqual(reply.status_line, "HTTP/1.0 200 OK")
                self.assertEqual(reply.headers, [("Content-Length", str(len(expected))),
                                                 ("Content-Type", "application/octet-stream"),
                                                 ("Cache-Control", "max-age=20000, must-revalidate")])
                self.assertTrue(reply.body == expected, "the bytes differ")
                self.assertTrue(reply.kept_alive)

    def test_one_connection_carries_large_files_one_after_another(self):
        folder = tempfile.mkdtemp(prefix="kelvor-e2e-fetched-")
        try:
            names = ["large.bin", "edge.bin"]
            outputs = []
            for index in range(len(names)):
                outputs += ["-o", os.path.join(folder, "%d" % index)]
            result = subprocess.run(["curl", "-sS", "-w", "%{num_connects} "] + outputs +
                                    [self.server.url("/" + name) for name in names],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, check=True)
            self.assertEqual(result.stdout.decode().split(), ["1", "0"])
            for index, name in enumerate(names):
                with open(os.path.join(folder, "%d" % index), "rb") as fetched:
                    self.assertTrue(fetched.read() == self.contents[name], "%s differs" % name)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


class StaticFiles(harness.ServerTestCase):
    def test_files_carry_type_and_cache_headers_in_order(self):
        for path, mime, source in [
            ("/css/qo.css", "text/css", "css/qo.css"),
            ("/js/qoclient.js?v=3", "application/javascript", "js/qoclient.js"),
            ("/icons/favicon.ico", "image/x-icon", "icons/favicon.ico"),
            ("/icons/qo_57x57.png?38985", "image/png", "icons/qo_57x57.png"),
        ]:
            with self.subTest(path=path):
                reply = harness.curl(self.server, path)
                with open(os.path.join(harness.RESOURCE_DIR, source), "rb") as f:
                    expected = f.read()
                self.assertEqual(reply.status_line, "HTTP/1.0 200 OK")
                self.assertEqual(reply.headers, [("Content-Length", str(len(expected))),
                                                 ("Content-Type", mime),
                                                 ("Cache-Control", "max-age=20000, must-revalidate")])
                self.assertEqual(reply.body, expected)
                self.assertTrue(reply.kept_alive, "an HTTP/1.1 client keeps its connection")

    def test_one_connection_carries_requests_one_after_another(self):
        # curl reuses its connection for the second URL only when the first reply let it.
        result = subprocess.run(["curl", "-sS", "-o", "/dev/null", "-o", "/dev/null", "-w", "%{num_connects} ",
                                 self.server.url("/css/qo.css"), self.server.url("/js/qoclient.js")],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20, check=True)
        self.assertEqual(result.stdout.decode().split(), ["1", "0"])
        http10 = harness.curl(self.server, "/css/qo.css", "--http1.0")
        self.assertFalse(http10.kept_alive, "HTTP/1.0 closes unless it asks to keep the connection")

    def test_stock_replies(self):
        for path, status_line, page in [
            ("/x%2e%2e/y", "HTTP/1.0 400 Bad Request", BAD_REQUEST_PAGE),
            ("/a..b", "HTTP/1.0 400 Bad Request", BAD_REQUEST_PAGE),
            ("/a%4", "HTTP/1.0 400 Bad Request", BAD_REQUEST_PAGE),
            ("/css/missing.css", "HTTP/1.0 404 Not Found", NOT_FOUND_PAGE),
            ("/../../etc/passwd.txt", "HTTP/1.0 400 Bad Request", BAD_REQUEST_PAGE),
        ]:
            with self.subTest(path=path):
                reply = harness.curl(self.server, path)
                self.assertEqual(reply.status_line, status_line)
                self.assertEqual(reply.headers, [("Content-Length", str(len(page))), ("Content-Type", "text/html")])
                self.assertEqual(reply.body, page)

    def test_prefix_routes_need_a_session(self):
        for path in ["/logo.png", "/ws?x=1", "/wsx", "/pollAJAXfoo", "/?action=set&path=/a/b&data=1.5"]:
            with self.subTest(path=path):
                reply = harness.curl(self.server, path)
                self.assertEqual(reply.status_line, "HTTP/1.0 400 Bad Request")
                self.assertEqual(reply.headers, [("Content-Length", "34"), ("Content-Type", "text/plain")])
                self.assertEqual(reply.text, "Missing session key doRUZOSession.")

    def test_server_survives_odd_requests(self):
        reply = harness.HttpReply(harness.raw_request(self.server, b"PUT /css/qo.css HTTP/1.1\r\nHost: x\r\n\r\n"))
        self.assertNotEqual(reply.status, 200)
        self.assertEqual(harness.curl(self.server, "/css/qo.css").status, 200)


if __name__ == "__main__":
    unittest.main()


class HostNames(unittest.TestCase):
    """DNS rebinding: only names of this server are answered; --allowed-host adds one."""

    def test_foreign_host_is_refused_until_allowed(self):
        with harness.WebServer(extra_args=("--allowed-host", "lab-pc.example")) as server:
            for host, status in [("127.0.0.1", "HTTP/1.0 200 OK"), ("localhost:%d" % server.port, "HTTP/1.0 200 OK"),
                                 ("LAB-PC.example:%d" % server.port, "HTTP/1.0 200 OK"),
                                 ("evil.example", "HTTP/1.0 403 Forbidden")]:
                with self.subTest(host=host):
                    reply = harness.curl(server, "/css/qo.css", "-H", "Host: " + host)
                    self.assertEqual(reply.status_line, status)
