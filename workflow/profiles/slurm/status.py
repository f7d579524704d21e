#!/usr/bin/env python3
"""Tells Snakemake how one SLURM job stands: prints running, success or
failed. It asks scontrol, which works without SLURM's accounting daemon, so a
job killed by SLURM (time or memory limit) is seen as failed instead of being
waited for. A job SLURM has already forgotten (MinJobAge) counts as success:
Snakemake then checks its output file."""

import re
import subprocess
import sys
import time

FAILED = {"FAILED", "CANCELLED", "TIMEOUT", "OUT_OF_MEMORY", "NODE_FAIL", "BOOT_FAIL",
          "DEADLINE", "PREEMPTED", "REVOKED"}

job = sys.argv[1].split(";")[0]
for essai in range(3):
    r = subprocess.run(["scontrol", "show", "job", "--oneliner", job],
                       capture_output=True, text=True)
    if r.returncode == 0:
        break
    if "Invalid job id" in r.stderr:
        print("success")
        sys.exit(0)
    time.sleep(2)
else:
    print("running")  # the controller does not answer now: ask again later
    sys.exit(0)

m = re.search(r"\bJobState=(\S+)", r.stdout)
etat = m.group(1) if m else ""
if etat == "COMPLETED":
    print("success")
elif etat in FAILED:
    print("failed")
else:
    print("running")
