"""Waiting for the window: what a test expects comes after the program has had its time, and what
must not happen can only be watched for a while."""
import time


def wait_until(condition, seconds=20.0, step=0.05):
    """Polls `condition` until it returns a true value, which is returned; fails after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("condition not met in time")
        time.sleep(step)


def assert_for_a_while(condition, seconds=1.5):
    """What must not happen can only be watched for a while: `condition` holds all that time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        assert condition()
        time.sleep(0.1)
