"""Browser sessions of the real qoWebServer over HTTP: creation, polls, uploads, downloads, log and help."""

import os
import tempfile
import unittest
import xml.etree.ElementTree as ET

import harness

XHTML = "{http://www.w3.org/1999/xhtml}"


def create_session(server):
    reply = harness.curl(server, "/")
    assert reply.status == 200, reply.text
    return reply.header("qoSessionId"), reply.header("qoSessionToken")


class Sessions(harness.ServerTestCase):
    def session_args(self, session):
        return ["-H", "qoSessionId: " + session[0], "-H", "qoSessionToken: " + session[1]]

    def test_root_creates_a_session_with_id_token_and_start_page(self):
        reply = harness.curl(self.server, "/")
        self.assertEqual(reply.status_line, "HTTP/1.0 200 OK")
        self.assertEqual(reply.header_names(),
                         ["Content-Length", "Content-Type", "Cache-Control", "qoSessionId", "qoSessionToken"])
        self.assertEqual(reply.header("Content-Type"), "application/xhtml+xml")
        self.assertEqual(reply.header("Cache-Control"), "no-cache, no-store")
        session_id, token = reply.header("qoSessionId"), reply.header("qoSessionToken")
        self.assertRegex(session_id, r"^\d+$")
        self.assertRegex(token, r"^[0-9a-f]{32}$")
        body = ET.fromstring(reply.body).find(XHTML + "body")
        self.assertEqual(body.get("data-session-id"), session_id)
        self.assertEqual(body.get("data-session-token"), token)
        self.assertEqual(body.get("data-websocket"), "true")
        self.assertEqual(body.get("data-revision"), "38985")
        second = harness.curl(self.server, "/")
        self.assertEqual(int(second.header("qoSessionId")), int(session_id) + 1)

    def test_poll_needs_a_known_session_and_its_token(self):
        reply = harness.curl(self.server, "/pollAJAX", "-X", "POST")
        self.assertEqual(reply.status_line, "HTTP/1.0 400 Bad Request")
        self.assertEqual(reply.text, "Missing session key doRUZOSession.")
        reply = harness.curl(self.server, "/pollAJAX", "-X", "POST", "-H", "qoSessionId: 4711")
        self.assertEqual(reply.text, "Illegal session ID '4711' or session not running on current server.")
        session = create_session(self.server)
        reply = harness.curl(self.server, "/pollAJAX", "-X", "POST", "-H", "qoSessionId: " + session[0])
        self.assertEqual(reply.text,
                         "Illegal session ID '%s' or session not running on current server." % session[0])
        reply = harness.curl(self.server, "/pollAJAX", "-X", "POST", *self.session_args(session))
        self.assertEqual(reply.status_line, "HTTP/1.0 200 OK")
        self.assertEqual(reply.headers, [("Content-Length", str(len(reply.body))),
                                         ("Content-Type", "application/xhtml+xml"),
                                         ("Cache-Control", "no-cache, no-store")])
        # The poll answer: the page head, then the fragments inside one <qo> element.
        self.assertTrue(reply.text.startswith('<?xml version="1.0" encoding="utf-8" standalone="no"?>'))
        self.assertTrue(reply.text.endswith("</qo>\n"), reply.text)

    def test_foreign_origin_is_forbidden(self):
        session = create_session(self.server)
        reply = harness.curl(self.server, "/pollAJAX", "-X", "POST", "-H", "Origin: http://evil.example",
                             *self.session_args(session))
        self.assertEqual(reply.status_line, "HTTP/1.0 403 Forbidden")
        reply = harness.curl(self.server, "/", "-H", "Origin: http://evil.example")
        self.assertEqual(reply.status_line, "HTTP/1.0 403 Forbidden")

    def test_upload_with_curl_form(self):
        session = create_session(self.server)
        with tempfile.NamedTemporaryFile(suffix=".csv") as upload:
            upload.write(b"1,2\r\n3,4\r\n--not-a-boundary\r\n")
            upload.flush()
            reply = harness.curl(self.server, "/upload", "-F", "file=@%s;type=text/csv" % upload.name,
                                 *self.session_args(session))
        # The form reads, but no element of the page takes the file: the client learns it was not stored.
        self.assertEqual(reply.status_line, "HTTP/1.0 400 Bad Request")
        self.assertIn("The upload names no element. Ignoring upload.", reply.text)

    def test_upload_without_a_file_is_a_failure(self):
        session = create_session(self.server)
        reply = harness.curl(self.server, "/upload", "-F", "comment=hello", *self.session_args(session))
        self.assertEqual(reply.status_line, "HTTP/1.0 400 Bad Request")
        self.assertEqual(reply.text, "Upload received\n")
        reply = harness.curl(self.server, "/upload", "-X", "POST", *self.session_args(session))
        self.assertEqual(reply.status_line, "HTTP/1.0 204 No Content")

    def test_download_header_set(self):
        session = create_session(self.server)
        reply = harness.curl(self.server, "/download?id=mainframe&action=savedata", *self.session_args(session))
        self.assertEqual(reply.status_line, "HTTP/1.0 200 OK")
        self.assertEqual(reply.headers, [
            ("Content-Length", "0"),
            ("Content-Type", "text/plain"),
            ("Content-Type", "application/force-download"),
            ("Content-Type", "application/download"),
            ("Content-Disposition", "attachment;filename=\"measurement.txt\";filename*=UTF-8''measurement.txt"),
            ("Content-Transfer-Encoding", "binary"),
            ("Cache-Control", "must-revalidate, post-check=0, pre-check=0"),
            ("Pragma", "public"),
            ("Expires", "0"),
        ])
        reply = harness.curl(self.server, "/netlink?id=mainframe&action=get", *self.session_args(session))
        self.assertEqual(reply.header_names(), ["Content-Length", "Content-Type", "Cache-Control"])

    def test_command_log_page(self):
        session = create_session(self.server)
        log_folder = os.path.join(self.server.data_path, "Log")
        os.makedirs(log_folder, exist_ok=True)
        with open(os.path.join(log_folder, "APIcommands_log_%s.txt" % session[0]), "w") as log:
            log.write("daq.set('/dev1/a', 1) < 2\nx & y > z\nrevision $websrvrev$\n")
        reply = harness.curl(self.server, "/log", *self.session_args(session))
        self.assertEqual(reply.status_line, "HTTP/1.0 200 OK")
        self.assertEqual(reply.header("Content-Type"), "application/xhtml+xml")
        page = ET.fromstring(reply.body)
        self.assertEqual(page.find(XHTML + "head/" + XHTML + "title").text, "Velmar API Commands Log")
        numbers = [div.text for div in page.iter(XHTML + "div") if div.get("class") == "line-num"]
        code = [div.text for div in page.iter(XHTML + "div") if div.get("class") == "line-code"]
        self.assertEqual(numbers, ["1", "2", "3"])
        self.assertEqual(code, ["daq.set('/dev1/a', 1) < 2", "x & y > z", "revision 38985"])
        self.assertIn(b"&lt; 2", reply.body)
        self.assertNotIn(b"$websrvrev$", reply.body)

        without_token = harness.curl(self.server, "/log", "-H", "qoSessionId: " + session[0])
        self.assertEqual(without_token.status_line, "HTTP/1.0 400 Bad Request")

    def test_help_pages(self):
        reply = harness.curl(self.server, "/help")
        self.assertEqual(reply.status_line, "HTTP/1.0 200 OK")
        self.assertEqual(reply.header("Cache-Control"), "no-cache, no-store")
        page = ET.fromstring(reply.body)
        sections = [s.get("id") for s in page.iter(XHTML + "section")]
        self.assertEqual(sections, ["commandlog", "deviceAndSettingsDialog", "intro", "setup"])
        page = ET.fromstring(harness.curl(self.server, "/help?section=setup;intro").body)
        self.assertEqual([s.get("id") for s in page.iter(XHTML + "section")], ["setup", "intro"])
        page = ET.fromstring(harness.curl(self.server, "/help?section=nothing").body)
        self.assertEqual([s.get("id") for s in page.iter(XHTML + "section")], ["noHelpFound"])


if __name__ == "__main__":
    unittest.main()
