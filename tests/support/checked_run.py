"""One command run by a test script that stops at the first failure."""
import subprocess
import sys


def run(*command, **kwargs):
    """Runs a command; on failure, exits with what it printed."""
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s%s" % (done.returncode, " ".join(map(str, command)),
                                            done.stdout, done.stderr))
    return done
