"""What the session bench scripts share: free ports, waiting for a listener, one HTTP exchange."""

import socket
import time


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port):
    for _ in range(400):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on %d" % port)


def exchange(port, source, request):
    """Sends the request from the source address and reads until the server closes."""
    with socket.create_connection(("127.0.0.1", port), 10, source_address=(source, 0)) as connection:
        connection.sendall(request)
        reply = b""
        while True:
            data = connection.recv(65536)
            if not data:
                return reply
            reply += data
