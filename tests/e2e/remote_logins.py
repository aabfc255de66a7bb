"""Fails logins to the running program's remote control from many loopback addresses,
then sends a good command.

Usage: remote_logins.py PORT USER PASSWORD COUNT
Each failed login comes from its own address of 127.0.0.0/8 (127.1.x.y); the good
command comes from 127.0.0.1 with the form token of the command page. Prints one line
per failed check and exits 1 when any failed. Only loopback addresses are contacted;
the whole run stops after 60 seconds.
"""

import base64
import re
import sys
import time
import urllib.parse

import raw_http

HOST = "127.0.0.1"
PORT = int(sys.argv[1])
USER, PASSWORD = sys.argv[2], sys.argv[3]
COUNT = int(sys.argv[4])
DEADLINE = time.monotonic() + 60
failures = []


def exchange(request, source=HOST):
    timeout = max(0.1, min(10, DEADLINE - time.monotonic()))
    return raw_http.exchange(HOST, PORT, request, timeout, source)


def credential(user, password):
    return base64.b64encode(f"{user}:{password}".encode())


refused = 0
for i in range(COUNT):
    if time.monotonic() > DEADLINE:
        failures.append(f"only {i} of {COUNT} failed logins were answered in time")
        break
    source = f"127.1.{i // 250}.{i % 250 + 1}"
    try:
        answer = exchange(b"GET / HTTP/1.1\r\nHost: x\r\nAuthorization: Basic "
                          + credential(USER, f"guess{i}") + b"\r\n\r\n", source)
        refused += answer.startswith(b"HTTP/1.1 401 ")
    except OSError as error:
        failures.append(f"failed login {i} from {source}: {error}")
        break
if refused != COUNT:
    failures.append(f"{refused} of {COUNT} failed logins got 401")

good = b"Authorization: Basic " + credential(USER, PASSWORD) + b"\r\n"
try:
    page = exchange(b"GET /command.htm HTTP/1.1\r\nHost: x\r\n" + good + b"\r\n")
    token = re.search(rb'name="Token" value="([^"]+)"', page)
    body = urllib.parse.urlencode({"Command": "Docs",
                                   "Token": token.group(1).decode() if token else ""}).encode()
    answer = exchange(b"POST /cgi-bin/command HTTP/1.1\r\nHost: x\r\n" + good
                      + b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                      + str(len(body)).encode() + b"\r\n\r\n" + body)
    if b"Your command has been sent." not in answer:
        failures.append(f"the good command was not taken: {answer[:200]!r}")
except OSError as error:
    failures.append(f"the good command: {error}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
