"""Waiting for a condition with a deadline, instead of sleeping and hoping.

A deadline here is a limit on how long a broken program may keep the test
waiting, never a claim about speed: make it generous, a loaded machine only
makes the wait longer."""
import time


class WaitTimeout(AssertionError):
    """What was awaited, how long, and the last value seen."""


def wait_until(probe, timeout, what, until=None, interval=0.05):
    """Calls probe() until its value is accepted and returns that value.

    Accepted: until(value) is true, or without `until` the value is truthy.
    After `timeout` seconds fails with `what` and the last value seen.
    Exceptions from probe() are not swallowed: a probe that can tell that
    the wait is hopeless (the program has ended) says so by raising."""
    deadline = time.monotonic() + timeout
    tries = 0
    while True:
        value = probe()
        tries += 1
        if until(value) if until is not None else value:
            return value
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"waited {timeout} s ({tries} looks) for {what}; last value seen: {value!r}")
        time.sleep(interval)


def wait_equal(probe, expected, timeout, what, interval=0.05):
    """wait_until for one expected value."""
    return wait_until(probe, timeout, f"{what} == {expected!r}", until=lambda v: v == expected, interval=interval)


class Stopwatch:
    """Monotonic seconds since it was made (reported, never asserted on,
    except where a lower bound can only be met by a fault)."""

    def __init__(self):
        self.start = time.monotonic()

    def __call__(self):
        return time.monotonic() - self.start
