"""Fixtures of the power-cut tests: the rig on a scratch folder of its own, and the reasons to
skip (the rig mounts FUSE file systems in mount namespaces of its own, which needs root)."""

from __future__ import annotations

import os
import shutil
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig import Rig  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("TWINSIFT_BUILD_DIR", os.path.join(SOURCE, "build")))


def _why_not() -> str | None:
    if os.geteuid() != 0:
        return "the power-cut rig mounts FUSE file systems in mount namespaces: it needs root"
    if not os.path.exists("/dev/fuse"):
        return "/dev/fuse is missing: no FUSE in this kernel or container"
    if shutil.which("unshare") is None:
        return "unshare (util-linux) is missing"
    if not os.access(os.path.join(BUILD, "tests/powercut/powercut_fs"), os.X_OK):
        return f"{BUILD}/tests/powercut/powercut_fs is not built (libfuse3-dev missing?)"
    return None


@pytest.fixture(scope="session")
def build_dir() -> str:
    return BUILD


@pytest.fixture
def rig():
    reason = _why_not()
    if reason:
        pytest.skip(reason)
    made = Rig(os.path.join(BUILD, "tests/powercut/powercut_fs"))
    try:
        yield made
    finally:
        made.close()
