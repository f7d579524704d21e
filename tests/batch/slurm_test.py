#!/usr/bin/python3
"""scripts/batch.sh with the SLURM profile, on a single-node SLURM started
for the test on this machine (munged, slurmctld, slurmd, all in a temporary
folder, stopped by their process ids at the end): one sbatch job per picture,
memory from its pixel count, and the same tables as a run on local cores.

Needs root (the daemons run as root) and Debian's munge, slurmctld, slurmd
and slurm-client, which scripts/setup.sh test installs. Skipped (77) when not root."""

import math
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_support as bs  # noqa: E402

ZERIDORI, LEAFGEN, ARGV = bs.parse_programs()
PROFILE = os.path.join(bs.RACINE, "workflow", "profiles", "slurm")

PICTURES = ["lot 1/feuille.jpg", "lot 2/feuille.jpg", "lot 2/FEUILLE-B.TIF", "feuille-600dpi.jpg",
            "illisible.jpg", "sans-feuille.png"]
REAL_MEMORY_MB = 3000
# Large enough that the small test pictures ask for more than the floor, so
# that the requests show the pixel count, and small enough that the 600-dpi
# leaf, four times its pixels once resampled, fits the node; the other
# figures are the contract's.
BYTES_PER_PIXEL = 2000
MEMOIRE = bs.CONTRACT["memory"]


def die_with_parent():
    """Run in a daemon before it starts: it gets SIGTERM if the test dies,
    however it dies, so that no daemon outlives it."""
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SingleNodeSlurm:
    """munged, slurmctld and slurmd in the foreground, as children of the test."""

    def __init__(self, dossier):
        self.dossier = dossier
        self.processus = []
        self.hote = socket.gethostname().split(".")[0]
        self.conf = os.path.join(dossier, "slurm.conf")
        munge = os.path.join(dossier, "munge")
        os.makedirs(munge, mode=0o700)
        for d in ("state", "spool"):
            os.makedirs(os.path.join(dossier, d))
        cle = os.path.join(munge, "munge.key")
        with open(cle, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(cle, 0o400)
        self.socket_munge = os.path.join(munge, "munge.socket")
        with open(self.conf, "w") as f:
            f.write(f"""ClusterName=crenalysetest
SlurmctldHost={self.hote}
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket={self.socket_munge}
CredType=cred/munge
StateSaveLocation={dossier}/state
SlurmdSpoolDir={dossier}/spool
SlurmctldPidFile={dossier}/slurmctld.pid
SlurmdPidFile={dossier}/slurmd.pid
SlurmctldLogFile={dossier}/slurmctld.log
SlurmdLogFile={dossier}/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU_Memory
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
MinJobAge=3600
NodeName={self.hote} CPUs={os.cpu_count()} RealMemory={REAL_MEMORY_MB} State=UNKNOWN
PartitionName=test Nodes={self.hote} Default=YES MaxTime=INFINITE State=UP
""")
        self.env = dict(os.environ, SLURM_CONF=self.conf)

    def start(self):
        m = os.path.join(self.dossier, "munge")
        self.lancer(["munged", "--foreground", "--force", "--key-file", os.path.join(m, "munge.key"),
                     "--socket", self.socket_munge, "--pid-file", os.path.join(m, "munged.pid"),
                     "--log-file", os.path.join(m, "munged.log"), "--seed-file", os.path.join(m, "munged.seed")])
        self.attendre(lambda: os.path.exists(self.socket_munge), "munged")
        self.lancer(["slurmctld", "-D", "-i", "-f", self.conf])
        self.attendre(lambda: self.commande(["scontrol", "ping"]).returncode == 0, "slurmctld")
        self.lancer(["slurmd", "-D", "-f", self.conf])
        self.attendre(lambda: self.commande(["sinfo", "-h", "-o", "%T"]).stdout.strip() == "idle", "slurmd")

    def lancer(self, commande):
        journal = open(os.path.join(self.dossier, os.path.basename(commande[0]) + ".out"), "wb")
        self.processus.append(subprocess.Popen(commande, env=self.env, stdout=journal, stderr=subprocess.STDOUT,
                                               preexec_fn=die_with_parent))
        journal.close()

    def commande(self, commande):
        return subprocess.run(commande, env=self.env, capture_output=True, text=True)

    def attendre(self, condition, nom, delai=60):
        fin = time.time() + delai
        while time.time() < fin:
            for p in self.processus:
                if p.poll() is not None:
                    raise AssertionError(f"{p.args[0]} stopped with {p.returncode}:\n{self.logs()}")
            if condition():
                return
            time.sleep(0.5)
        raise AssertionError(f"{nom} not ready after {delai} s:\n{self.logs()}")

    def logs(self):
        texte = []
        for nom in ("slurmctld.log", "slurmd.log", "munge/munged.log", "slurmctld.out", "slurmd.out", "munged.out"):
            chemin = os.path.join(self.dossier, nom)
            if os.path.exists(chemin):
                with open(chemin, errors="replace") as f:
                    texte.append(f"--- {nom}\n" + f.read()[-3000:])
        return "\n".join(texte)

    def jobs(self):
        """Every job the controller knows, as dicts of scontrol's fields."""
        r = self.commande(["scontrol", "show", "job", "--oneliner"])
        jobs = []
        for ligne in r.stdout.splitlines():
            if "JobId=" in ligne:
                jobs.append(dict(re.findall(r"(\w+)=(\S*)", ligne)))
        return jobs

    def stop(self):
        """Cancels what may still run, then stops the daemons, newest first, by
        pid. Returns what outlived them (a job step, a job): everything this
        SLURM started carries its SLURM_CONF; those are killed too."""
        if any(p.poll() is None for p in self.processus[1:2]):
            self.commande(["scancel", "--full", "--partition", "test"])
        for p in reversed(self.processus):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        restes = []
        for pid in bs.processes_with_env(f"SLURM_CONF={self.conf}".encode()):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    restes.append(f"{pid} {f.read().replace(bytes(1), b' ').decode(errors='replace')}")
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        return restes


class SlurmTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = bs.TempFolder("crenalyse-slurm-")
        t = cls.tmp.chemin
        cls.slurm = None
        try:
            cls.entree = os.path.join(t, "entrée")
            tout = os.path.join(t, "tout")
            bs.make_collection(LEAFGEN, tout)
            for p in PICTURES:
                os.makedirs(os.path.dirname(os.path.join(cls.entree, p)), exist_ok=True)
                shutil.copy(os.path.join(tout, p), os.path.join(cls.entree, p))
            cls.slurm = SingleNodeSlurm(os.path.join(t, "slurm"))
            cls.slurm.start()
            cls.locale = os.path.join(t, "locale")
            bs.run_batch(cls.entree, cls.locale, zeridori=ZERIDORI)
            configuration = os.path.join(t, "memoire.yaml")
            with open(configuration, "w") as f:
                f.write(f"bytes_per_pixel: {BYTES_PER_PIXEL}\n")
            cls.grappe = os.path.join(t, "grappe")
            _, cls.console = bs.run_batch(cls.entree, cls.grappe, "--profile", PROFILE,
                                          "--configfile", configuration, zeridori=ZERIDORI,
                                          env=cls.slurm.env, timeout=1200)
            cls.jobs = cls.slurm.jobs()
        except BaseException:
            if cls.slurm:
                print(cls.slurm.logs(), file=sys.stderr)
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        restes = cls.slurm.stop() if cls.slurm else []
        cls.tmp.cleanup()
        if restes:
            raise AssertionError("processes outlived the single-node SLURM:\n" + "\n".join(restes))

    def test_tables_equal_those_of_a_local_run(self):
        for nom in ("teeth.csv", "leaves.csv"):
            self.assertEqual(bs.read_bytes(os.path.join(self.grappe, nom)),
                             bs.read_bytes(os.path.join(self.locale, nom)), nom)
        for p in PICTURES:
            locale = os.path.join(self.locale, p, "results.csv")
            if os.path.exists(locale):
                self.assertEqual(bs.read_bytes(os.path.join(self.grappe, p, "results.csv")), bs.read_bytes(locale), p)
        self.assertTrue(os.path.exists(os.path.join(self.grappe, "report.html")))

    def test_one_sbatch_job_per_picture_with_memory_from_its_pixels(self):
        from PIL import Image
        feuilles = [j for j in self.jobs if j.get("JobName") == "crenalyse-analyse_leaf"]
        self.assertEqual(len(feuilles), len(PICTURES), self.console[-4000:])
        self.assertEqual({j["JobState"] for j in feuilles}, {"COMPLETED"})
        # The tables and the report run on the submitting machine, not as jobs.
        self.assertEqual(len(self.jobs), len(PICTURES))

        attendu = []
        for p in PICTURES:
            try:
                with Image.open(os.path.join(self.entree, p)) as image:
                    # The batch measures each picture at its own density
                    # (resolution: fichier): Zeridori analyses it resampled to 1200 dpi.
                    facteur = 1200 / min(image.info["dpi"]) if image.info.get("dpi") else 1.0
                    pixels = round(image.size[0] * facteur) * round(image.size[1] * facteur)
                attendu.append(MEMOIRE["job_base_mb"] + math.ceil(pixels * BYTES_PER_PIXEL / 2**20))
            except OSError:
                attendu.append(MEMOIRE["job_floor_mb"])  # unreadable: the floor
        demandes = [int(j["MinMemoryNode"].rstrip("M")) for j in feuilles]
        self.assertEqual(sorted(demandes), sorted(attendu))
        self.assertGreater(len(set(demandes)), 2)  # sizes differ, so do requests
        self.assertTrue(all(d <= REAL_MEMORY_MB for d in demandes))


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("batch_slurm: skipped, the single-node SLURM needs root")
        sys.exit(77)
    missing = [p for p in ("munged", "slurmctld", "slurmd", "sbatch") if not shutil.which(p)]
    if missing:
        sys.exit(f"batch_slurm: {', '.join(missing)} missing: run scripts/setup.sh test")
    # A test stopped from outside still stops its daemons (tearDownClass).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("batch_slurm: stopped by SIGTERM"))
    unittest.main(argv=ARGV, verbosity=2)
