"""Turns the running program's /metrics into `promtool test rules` input and checks the
shipped alerting rules against it; then, with --live, lets a real Prometheus scrape the
program and waits for the failed-backup alert.

Usage: alert_fixtures.py PORT USER PASSWORD RULES_FILE OUT_FOLDER [--live]

The program lists four presets: Healthy (succeeded lately), Never (failed, never
succeeded), Stale (past its own staleness limit) and Missed (its scheduled time passed two
hours ago). The scrape becomes series that stay as served for ten days; the times in them
move so that the scrape happens at the test clock's 240h. The generated test file stays in
OUT_FOLDER (stowline.fixtures.test.yml).

Exits 77 when promtool (or, with --live, prometheus) is not installed, 1 on a failure.
Only 127.0.0.1 is contacted; Prometheus listens on 127.0.0.1 on a free port, keeps its
data in OUT_FOLDER and is stopped by its process id.
"""

import base64
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.parse

port, user, password, rules, out = sys.argv[1:6]
live = "--live" in sys.argv[6:]
promtool = shutil.which("promtool")
if not promtool:
    print("promtool is not installed")
    sys.exit(77)
credential = base64.b64encode(f"{user}:{password}".encode()).decode()

connection = http.client.HTTPConnection("127.0.0.1", int(port), timeout=10)
connection.request("GET", "/metrics", headers={"Authorization": "Basic " + credential})
response = connection.getresponse()
text = response.read().decode()
scraped_at = time.time()
if response.status != 200:
    print("status", response.status)
    sys.exit(1)

EVAL_SECONDS = 240 * 3600
SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
series = []
for line in text.splitlines():
    if not line or line.startswith("#"):
        continue
    match = SAMPLE.match(line)
    if not match:
        print("unreadable sample line:", line)
        sys.exit(1)
    name, labels, value = match.group(1), match.group(2) or "", float(match.group(3))
    if name.endswith("_timestamp_seconds") and value > 0:
        value = value - scraped_at + EVAL_SECONDS
    inner = 'job="stowline",instance="pc1"' + ("," + labels if labels else "")
    # 2880 samples 5 minutes apart: the scrape's values for the ten days up to 240h.
    series.append((f"{name}{{{inner}}}", f"{value:.0f}x2880" if value == int(value)
                   else f"{value}x2880"))

def alert(name, severity, preset, summary, job=True):
    labels = {"severity": severity, "instance": "pc1", "preset": preset}
    if job:
        labels["job"] = "stowline"
    return {"exp_labels": labels, "exp_annotations": {"summary": summary}}

expected = {
    "StowlineBackupFailed": [alert("StowlineBackupFailed", "critical", "Never",
                                   "Backup Never on pc1 failed", job=False)],
    "StowlineBackupStale": [
        alert("StowlineBackupStale", "warning", p, f"Backup {p} on pc1 has not succeeded for too long")
        for p in ("Never", "Stale")],
    "StowlineBackupMissedRun": [alert("StowlineBackupMissedRun", "warning", "Missed",
                                      "Backup Missed on pc1 missed its scheduled run")],
    "StowlineNotReporting": [],
}
os.makedirs(out, exist_ok=True)
fixture = os.path.join(out, "stowline.fixtures.test.yml")
# JSON is YAML: the file is written with the json module, series in the scrape's order.
document = {
    "rule_files": [os.path.abspath(rules)],
    "evaluation_interval": "1m",
    "tests": [{
        "interval": "5m",
        "input_series": [{"series": s, "values": v} for s, v in series],
        "alert_rule_test": [{"eval_time": "240h", "alertname": name, "exp_alerts": alerts}
                            for name, alerts in expected.items()],
    }],
}
with open(fixture, "w", encoding="utf-8") as f:
    json.dump(document, f, indent=1)
check = subprocess.run([promtool, "test", "rules", fixture], capture_output=True, text=True,
                       timeout=60)
if check.returncode != 0:
    print(check.stdout, check.stderr)
    print("fixture:", fixture)
    sys.exit(1)
print("promtool test rules: passed on", len(series), "scraped series")
if not live:
    sys.exit(0)

prometheus = shutil.which("prometheus")
if not prometheus:
    print("prometheus is not installed")
    sys.exit(77)

def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]

web_port = free_port()
storage = os.path.join(out, "prometheus-data")
config = os.path.join(out, "prometheus.yml")
with open(config, "w", encoding="utf-8") as f:
    json.dump({
        "global": {"scrape_interval": "1s", "evaluation_interval": "1s"},
        "rule_files": [os.path.abspath(rules)],
        "scrape_configs": [{
            "job_name": "stowline",
            "static_configs": [{"targets": [f"127.0.0.1:{port}"]}],
            "basic_auth": {"username": user, "password": password},
        }],
    }, f)
log = open(os.path.join(out, "prometheus.log"), "w", encoding="utf-8")
server = subprocess.Popen([prometheus, f"--config.file={config}",
                           f"--storage.tsdb.path={storage}",
                           f"--web.listen-address=127.0.0.1:{web_port}"],
                          stdout=log, stderr=subprocess.STDOUT)

def api(path):
    query = http.client.HTTPConnection("127.0.0.1", web_port, timeout=5)
    query.request("GET", path)
    return json.loads(query.getresponse().read().decode())

firing = None
scrapes = 0
try:
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and firing is None:
        time.sleep(0.5)
        if server.poll() is not None:
            break
        try:
            targets = api("/api/v1/targets")["data"]["activeTargets"]
            scrapes = sum(1 for t in targets if t.get("health") == "up")
            up = api("/api/v1/query?" + urllib.parse.urlencode({"query": "count_over_time(up[1m])"}))
            samples = [float(r["value"][1]) for r in up["data"]["result"]]
            if not samples or max(samples) < 2:
                continue  # two scrapes first
            for a in api("/api/v1/alerts")["data"]["alerts"]:
                if a["labels"].get("alertname") == "StowlineBackupFailed" \
                        and a["labels"].get("preset") == "Never" and a["state"] == "firing":
                    firing = a
        except (OSError, ValueError, KeyError):
            continue
finally:
    os.kill(server.pid, signal.SIGTERM)
    try:
        server.wait(timeout=20)
    except subprocess.TimeoutExpired:
        os.kill(server.pid, signal.SIGKILL)
        server.wait()
    log.close()
if firing is None:
    print("no firing StowlineBackupFailed for Never; targets up:", scrapes)
    with open(os.path.join(out, "prometheus.log"), encoding="utf-8") as f:
        print(f.read()[-3000:])
    sys.exit(1)
print("Prometheus fired", firing["labels"])
