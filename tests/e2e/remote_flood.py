"""Floods the running program's remote control with refused requests and measures how
many good requests still get their page.

Usage: remote_flood.py PORT USER PASSWORD
About 130 bad connections a second for a few seconds, each sending a request the server
refuses (400, or 413 from its announced length) and then staying open without reading,
as an attacker's would; meanwhile 40 good requests for the log page, one every 150 ms.
Prints the share of good requests answered with 200 and exits 1 below 95 %. Only
127.0.0.1 is contacted; every socket is closed at the end.
"""

import base64
import resource
import socket
import sys
import threading
import time

import raw_http

HOST = "127.0.0.1"
PORT = int(sys.argv[1])
CREDENTIAL = base64.b64encode(f"{sys.argv[2]}:{sys.argv[3]}".encode()).decode()
BAD_PER_SECOND = 130
GOOD_REQUESTS = 40
GOOD_INTERVAL = 0.15
# Bad connections are kept open this long before the flood closes them itself.
HOLD_SECONDS = 4

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
wanted = BAD_PER_SECOND * (HOLD_SECONDS + 2) + 200
if soft < wanted:
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))

BAD_REQUESTS = [
    b"NONSENSE\r\n\r\n",
    b"POST /cgi-bin/command HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999\r\n\r\n",
    b"GET / HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
]

stop = threading.Event()
held = []  # (time opened, socket)
bad_sent = 0


def flood():
    global bad_sent
    start = time.monotonic()
    while not stop.is_set():
        due = start + bad_sent / BAD_PER_SECOND
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        try:
            s = socket.create_connection((HOST, PORT), timeout=2)
            s.sendall(BAD_REQUESTS[bad_sent % len(BAD_REQUESTS)])
            held.append((time.monotonic(), s))
        except OSError:
            pass
        bad_sent += 1
        while held and held[0][0] < time.monotonic() - HOLD_SECONDS:
            held.pop(0)[1].close()


def good_request():
    try:
        answer = raw_http.exchange(HOST, PORT, b"GET /log.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   b"Authorization: Basic " + CREDENTIAL.encode() + b"\r\n\r\n", 5)
        return answer.startswith(b"HTTP/1.1 200 ") and answer.rstrip().endswith(b"</HTML>")
    except OSError:
        return False


flooder = threading.Thread(target=flood)
flooder.start()
time.sleep(1.5)  # the slots fill up first
good = 0
for _ in range(GOOD_REQUESTS):
    started = time.monotonic()
    good += good_request()
    time.sleep(max(0.0, GOOD_INTERVAL - (time.monotonic() - started)))
stop.set()
flooder.join()
for _, s in held:
    s.close()

share = good / GOOD_REQUESTS
elapsed_bad = bad_sent
print(f"{good} of {GOOD_REQUESTS} good requests answered ({share:.0%}) among {elapsed_bad} "
      f"refused connections at about {BAD_PER_SECOND}/s")
sys.exit(0 if share >= 0.95 else 1)
