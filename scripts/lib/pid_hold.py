#!/usr/bin/env python3
"""Keeps the process ids of ended Wine processes taken for a while.

Wine's server sends SIGKILL to the Linux process id of every Windows process about half a second
after the process has told it that it exits, whether or not the process is still there. Where
the kernel hands out few ids (pid_max 32768 is common) and a test run starts many processes, the
id of a process that has just ended can already belong to a new one, and the server's late
signal kills that new process: a program under test gone before its first line, or any tool of
the run. An id is not handed out again while its process is a zombie, so ended processes stay
zombies until Wine's signal is long past.

  pid_hold.py --reaper COMMAND [ARG...]
      Runs COMMAND as a child subreaper: every process below it whose parent ends is handed to
      this one (Wine starts its own processes, such as explorer.exe, that way), and every child
      that ends stays a zombie for HOLD_SECONDS before it is reaped. Exits with COMMAND's status
      as soon as COMMAND ends.
  pid_hold.py COMMAND [ARG...]
      Runs COMMAND and exits with its status (128 + the signal when a signal ended it) as soon
      as it ends, without reaping it: its zombie passes to the nearest reaper above, which holds
      its id. Without a reaper above, the system reaps it at once and nothing is held.

Both pass SIGINT, SIGTERM, SIGHUP and SIGQUIT on to COMMAND.
"""
import ctypes
import os
import signal
import sys
import time

# Far beyond the half second Wine's server waits, which it can overrun on a busy machine.
HOLD_SECONDS = 5.0
FORWARDED = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT}
WATCHED = FORWARDED | {signal.SIGCHLD}
PR_SET_CHILD_SUBREAPER = 36


def start(argv, mask):
    pid = os.fork()
    if pid == 0:
        # Python ignores these; an ignored signal stays ignored across exec.
        for number in (signal.SIGPIPE, signal.SIGXFSZ):
            signal.signal(number, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_SETMASK, mask)
        try:
            os.execvp(argv[0], argv)
        except OSError as error:
            print(f"pid_hold: {argv[0]}: {error.strerror}", file=sys.stderr)
        os._exit(127)
    return pid


def status_code(code, value):
    return value if code == os.CLD_EXITED else 128 + value


def run(argv):
    mask = signal.pthread_sigmask(signal.SIG_BLOCK, WATCHED)
    child = start(argv, mask)
    while True:
        ended = os.waitid(os.P_PID, child, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        if ended is not None:
            os._exit(status_code(ended.si_code, ended.si_status))
        received = signal.sigwaitinfo(WATCHED)
        if received.si_signo in FORWARDED:
            os.kill(child, received.si_signo)


def children():
    pid = os.getpid()
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as listing:
            return [int(p) for p in listing.read().split()]
    except OSError:
        # A kernel without that listing: every process's parent, read one by one.
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit() and parent_and_state(int(entry))[0] == pid:
                found.append(int(entry))
        return found


def parent_and_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[1]), fields[0]
    except (OSError, IndexError, ValueError):
        return None, None


def reaper(argv):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("pid_hold: cannot become a subreaper; ended processes are not held",
              file=sys.stderr)
    mask = signal.pthread_sigmask(signal.SIG_BLOCK, WATCHED)
    main = start(argv, mask)
    held = {}
    while True:
        done, status = os.waitpid(main, os.WNOHANG)
        if done:
            os._exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))
        now = time.monotonic()
        for pid in children():
            if pid != main and parent_and_state(pid)[1] == "Z":
                held.setdefault(pid, now)
        for pid, since in list(held.items()):
            if now - since >= HOLD_SECONDS:
                os.waitpid(pid, os.WNOHANG)
                del held[pid]
        wait = min((since + HOLD_SECONDS - now for since in held.values()), default=None)
        received = signal.sigtimedwait(WATCHED, max(wait, 0.01)) if wait is not None \
            else signal.sigwaitinfo(WATCHED)
        if received is not None and received.si_signo in FORWARDED:
            os.kill(main, received.si_signo)


def main():
    args = sys.argv[1:]
    if args and args[0] == "--reaper":
        args = args[1:]
        if args:
            reaper(args)
    elif args:
        run(args)
    print("usage: pid_hold.py [--reaper] COMMAND [ARG...]", file=sys.stderr)
    sys.exit(2)


if __name__ == "__main__":
    main()
