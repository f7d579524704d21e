#!/usr/bin/python3
"""Throughput of scripts/batch.sh: a batch of medium generated leaves (the
benchmark's 3200 x 2400 leaf with 30 doubly serrate teeth, one seed each)
run with one job, then with two jobs at once, each into a fresh output
folder. Prints wall time, leaves per hour and peak memory (the resident
memory of the whole batch summed over its processes, sampled every 0.1 s,
and the largest peak of a single Zeridori).

  /usr/bin/python3 bench/batch_throughput.py [--leaves 6] [--jobs 1,2] [--keep DIR]
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import threading
import time
import uuid

RACINE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def memory_of_marked(marque):
    """(sum of VmRSS, largest VmHWM of a Zeridori) in kB over the processes
    whose environment holds `marque`."""
    total, zeridori = 0, 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if marque not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/status") as f:
                champs = dict(l.split(":", 1) for l in f if ":" in l)
        except OSError:
            continue
        rss = int(champs.get("VmRSS", "0 kB").split()[0])
        total += rss
        if champs.get("Name", "").strip() == "Zeridori":
            zeridori = max(zeridori, int(champs.get("VmHWM", "0 kB").split()[0]))
    return total, zeridori


def run(entree, sortie, jobs, zeridori):
    marque = "CRENALYSE_THROUGHPUT=" + uuid.uuid4().hex
    env = dict(os.environ, **dict([marque.split("=")]))
    if zeridori:
        env["ZERIDORI"] = zeridori
    crete = [0, 0]
    fini = threading.Event()

    def echantillonner():
        while not fini.is_set():
            total, z = memory_of_marked(marque.encode())
            crete[0], crete[1] = max(crete[0], total), max(crete[1], z)
            time.sleep(0.1)

    fil = threading.Thread(target=echantillonner)
    debut = time.monotonic()
    fil.start()
    r = subprocess.run(["bash", os.path.join(RACINE, "scripts", "batch.sh"), entree, sortie, "--cores", str(jobs)],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    duree = time.monotonic() - debut
    fini.set()
    fil.join()
    if r.returncode != 0:
        raise SystemExit(f"batch.sh failed:\n{r.stderr.decode()[-3000:]}")
    return duree, crete[0] / 1024, crete[1] / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--leaves", type=int, default=6)
    parser.add_argument("--jobs", default="1,2")
    parser.add_argument("--keep", help="generate the leaves and write the outputs there, and keep them")
    parser.add_argument("--leafgen", default=os.path.join(RACINE, "build", "bin", "leafgen"))
    parser.add_argument("--zeridori", help="default: what batch.sh uses")
    args = parser.parse_args()

    dossier = args.keep or tempfile.mkdtemp(prefix="crenalyse-throughput-")
    try:
        entree = os.path.join(dossier, "leaves")
        os.makedirs(entree, exist_ok=True)
        for i in range(args.leaves):
            chemin = os.path.join(entree, f"medium-{i + 1:02d}.jpg")
            if not os.path.exists(chemin):
                subprocess.run([args.leafgen, "--out", chemin, "--width", "3200", "--height", "2400",
                                "--teeth", "30", "--tooth-height", "90", "--subteeth", "2",
                                "--subtooth-height", "14", "--tilt", "-0.02", "--wave", "30",
                                "--seed", str(12 + i)], check=True, stdout=subprocess.DEVNULL)
        print(f"{args.leaves} leaves of 3200 x 2400, {os.cpu_count()} cores "
              f"(load average before: {os.getloadavg()[0]:.2f})")
        print("| jobs at once | wall time (s) | leaves per hour | peak memory of the batch (MB) | "
              "peak of one Zeridori (MB) |")
        print("|---:|---:|---:|---:|---:|")
        for jobs in (int(j) for j in args.jobs.split(",")):
            sortie = os.path.join(dossier, f"out-{jobs}")
            shutil.rmtree(sortie, ignore_errors=True)
            duree, crete, zeridori = run(entree, sortie, jobs, args.zeridori)
            print(f"| {jobs} | {duree:.0f} | {args.leaves * 3600 / duree:.0f} | {crete:.0f} | {zeridori:.0f} |",
                  flush=True)
    finally:
        if not args.keep:
            shutil.rmtree(dossier, ignore_errors=True)


if __name__ == "__main__":
    main()
