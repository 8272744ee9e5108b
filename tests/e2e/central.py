"""A PostgreSQL of its own for the chain's tests: a cluster in a temporary directory,
listening on a Unix socket only, run by an unprivileged user when the tests run as root."""
import grp
import os
import pwd
import shutil
import subprocess
import tempfile

PG_BIN = os.environ.get("PG_BIN", "/usr/lib/postgresql/15/bin")
PSQL = shutil.which("psql") or os.path.join(PG_BIN, "psql")


class Server:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="cafe-pg-")
        self.data = os.path.join(self.dir, "data")
        # initdb refuses root: the server then runs as nobody, in a directory nobody owns.
        self.as_user = []
        if os.geteuid() == 0:
            os.chown(self.dir, pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid)
            self.as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        self.pg(["initdb", "-D", self.data, "-U", "cafe", "--auth=trust", "-E", "UTF8", "--no-sync",
                 "--locale=C"])
        with open(os.path.join(self.data, "postgresql.conf"), "a") as f:
            f.write("listen_addresses = ''\nunix_socket_directories = '%s'\nfsync = off\n" % self.dir)
        self.start()

    def pg(self, argv):
        done = subprocess.run(self.as_user + [os.path.join(PG_BIN, argv[0])] + argv[1:], cwd=self.dir,
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("%s failed: %s%s" % (argv[0], done.stdout, done.stderr))

    def start(self):
        self.pg(["pg_ctl", "-D", self.data, "-l", os.path.join(self.dir, "log"), "-w", "start"])

    def stop(self):
        self.pg(["pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop"])

    def close(self):
        try:
            self.stop()
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)

    def conninfo(self, db):
        return "host=%s user=cafe dbname=%s" % (self.dir, db)

    def psql(self, db, sql):
        """The rows of sql as lists of strings (NULL as None)."""
        done = subprocess.run([PSQL, "-X", "-q", "-A", "-t", "-F", "\t", "-P", "null=\\N", "-v", "ON_ERROR_STOP=1",
                               "-d", self.conninfo(db), "-c", sql], capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("psql: " + done.stderr)
        return [[None if v == "\\N" else v for v in line.split("\t")] for line in done.stdout.splitlines()]

    def new_database(self, name):
        self.psql("postgres", "CREATE DATABASE %s" % name)
        return self.conninfo(name)
