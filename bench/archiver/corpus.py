#!/usr/bin/env python3
# The benchmark corpus: bench/archiver/corpus.py <folder> <megabytes>. The mix, by share of
# the total: source text and documentation from this machine (40%), shared libraries
# (25%), incompressible media stand-ins (20%), repetitive logs (10%) and thousands of small
# generated files (5%). The same arguments give the same corpus on the same machine.
import os, random, shutil, sys
corpus, total = sys.argv[1], int(sys.argv[2]) << 20
rng = random.Random(20250307)

def copy_tree_files(sources, target, budget, name_filter):
    used = 0
    for source in sources:
        for folder, _, names in sorted(os.walk(source)):
            for name in sorted(names):
                path = os.path.join(folder, name)
                if not os.path.isfile(path) or os.path.islink(path) or not name_filter(name):
                    continue
                size = os.path.getsize(path)
                if used + size > budget:
                    continue
                destination = os.path.join(target, os.path.relpath(path, "/"))
                os.makedirs(os.path.dirname(destination), exist_ok=True)
                shutil.copyfile(path, destination)
                used += size
    return used

text = copy_tree_files(["/usr/include", "/usr/share/doc"], os.path.join(corpus, "text"),
                       total * 40 // 100, lambda n: not n.endswith((".gz", ".xz", ".bz2")))
libs = copy_tree_files(["/usr/lib/x86_64-linux-gnu"], os.path.join(corpus, "libs"),
                       total * 25 // 100, lambda n: ".so" in n)

media = os.path.join(corpus, "media")
os.makedirs(media)
remaining = total * 20 // 100
index = 0
while remaining > 0:
    size = min(remaining, rng.randint(2 << 20, 12 << 20))
    with open(os.path.join(media, "clip%03d.bin" % index), "wb") as out:
        out.write(rng.randbytes(size))
    remaining -= size
    index += 1

logs = os.path.join(corpus, "logs")
os.makedirs(logs)
words = ["backup", "started", "done", "error", "copy", "upload", "ftp", "smtp", "volume",
         "archive", "preset", "schedule", "warning", "retry", "connected", "disconnected"]
for day in range(10):
    with open(os.path.join(logs, "run-%02d.log" % day), "w") as out:
        written = 0
        while written < total * 10 // 100 // 10:
            line = "[2025.03.%02d %02d:%02d:%02d] %s %s %d\n" % (
                day + 1, rng.randrange(24), rng.randrange(60), rng.randrange(60),
                rng.choice(words), rng.choice(words), rng.randrange(100000))
            out.write(line)
            written += len(line)

small = os.path.join(corpus, "small")
remaining = total * 5 // 100
index = 0
while remaining > 0:
    folder = os.path.join(small, "d%02d" % (index // 200))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(512, 16384)
    body = " ".join(rng.choice(words) for _ in range(size // 6)).encode()[:size]
    with open(os.path.join(folder, "note%05d.txt" % index), "wb") as out:
        out.write(body)
    remaining -= len(body)
    index += 1
