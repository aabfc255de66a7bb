"""One raw HTTP exchange with the program's server, for requests no client library sends."""
import socket


def exchange(host, port, request, timeout, source=None):
    """Sends `request` and returns every byte the server answers until it closes."""
    s = socket.create_connection((host, port), timeout=timeout,
                                 source_address=(source, 0) if source else None)
    s.settimeout(timeout)
    try:
        s.sendall(request)
        answer = b""
        while True:
            part = s.recv(65536)
            if not part:
                return answer
            answer += part
    finally:
        s.close()
