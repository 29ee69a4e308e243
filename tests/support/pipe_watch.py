"""A watch of the plan tool into pipes, for the tests that act on it while it
runs (signal it, stop it, end its process, read its first lines)."""

import subprocess


def pipe_watch(command, act):
    """Starts command with standard output and error to pipes, calls
    act(watch) while it runs, then reads what is left until it exits (30 s at
    most). A watch still running when the test leaves is killed. Returns:
    (its status, what act returned, the rest of its output, its error)."""
    watch = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        acted = act(watch)
        out, err = watch.communicate(timeout=30)
    finally:
        if watch.poll() is None:
            watch.kill()
            watch.wait()
    return watch.returncode, acted, out, err
