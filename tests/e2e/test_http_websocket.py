"""The WebSocket side of the real qoWebServer with a real client offering "qo-ui-protocol"."""

import asyncio
import socket
import struct
import unittest

import websockets

import harness


def session_of(server):
    reply = harness.curl(server, "/")
    return reply.header("qoSessionId"), reply.header("qoSessionToken")


def error_message(status, text):
    return b"\x02" + struct.pack("<H", status) + text.encode() + b"\x00"


class WebSocket(harness.ServerTestCase):
    def run_client(self, client):
        asyncio.run(asyncio.wait_for(client(), timeout=20))

    def connect(self):
        return websockets.connect("ws://127.0.0.1:%d/ws" % self.server.port, subprotocols=["qo-ui-protocol"],
                                  compression=None)

    def test_upgrade_reply_for_the_rfc_example_key(self):
        request = (b"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                   b"Sec-WebSocket-Protocol: qo-ui-protocol\r\n\r\n")
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as connection:
            connection.sendall(request)
            received = b""
            while b"\r\n\r\n" not in received:
                chunk = connection.recv(4096)
                if not chunk:
                    break
                received += chunk
        head = received.split(b"\r\n\r\n")[0].decode()
        self.assertEqual(head.split("\r\n"), [
            "HTTP/1.1 101 Switching Protocols",
            "Upgrade: websocket",
            "Connection: Upgrade",
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=",
            "Sec-WebSocket-Protocol: qo-ui-protocol",
        ])

    def test_first_message_and_one_answer_per_message_in_order(self):
        session_id, token = session_of(self.server)
        good = "qoSessionId:%s\nqoSessionToken:%s\ndata:" % (session_id, token)
        unknown = "qoSessionId:999\nqoSessionToken:%s\ndata:" % token

        async def client():
            async with self.connect() as ws:
                self.assertEqual(ws.subprotocol, "qo-ui-protocol")
                self.assertEqual(await ws.recv(), "<qo></qo>")
                for message in (good, unknown, good):
                    await ws.send(message)
                frames = [await ws.recv() for _ in range(4)]
                self.assertEqual(frames[1:3], [
                    "",
                    error_message(400, "Illegal session ID '999' or session not running on current server."),
                ])
                for answer in (frames[0], frames[3]):
                    self.assertTrue(answer.startswith("<?xml"), answer)
                    self.assertTrue(answer.endswith("</qo>\n"), answer)

        self.run_client(client)

    def test_message_without_session_gets_the_binary_error(self):
        async def client():
            async with self.connect() as ws:
                await ws.recv()
                await ws.send("data:/?action=set")
                self.assertEqual(await ws.recv(), "")
                self.assertEqual(await ws.recv(),
                                 error_message(400, "Illegal session ID '' or session not running on current server."))

        self.run_client(client)

    def test_ping_pong_and_clean_close(self):
        async def client():
            ws = await self.connect()
            await ws.recv()
            pong = await ws.ping(b"are you there")
            await asyncio.wait_for(pong, timeout=5)
            await ws.close()
            self.assertEqual(ws.close_code, 1000)

        self.run_client(client)

    def test_foreign_origin_cannot_open_a_websocket(self):
        request = (b"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://evil.example\r\n"
                   b"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                   b"Sec-WebSocket-Version: 13\r\n\r\n" % self.server.port)
        reply = harness.HttpReply(harness.raw_request(self.server, request))
        self.assertEqual(reply.status_line, "HTTP/1.0 403 Forbidden")


if __name__ == "__main__":
    unittest.main()
