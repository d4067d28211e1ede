"""A drive of a test's own: an ext4 (or xfs) image in a temporary folder, mounted through a loop
device, so that it appears among the system's drives; or an NTFS or exFAT image mounted through
its FUSE driver (ntfs-3g, exfat-fuse), as desktops mount Windows disks and memory cards. Used by
the end-to-end tests and the benchmarks.

Mounting needs root, mkfs.ext4 (e2fsprogs), mkfs.xfs (xfsprogs), mkfs.ntfs and ntfs-3g (ntfs-3g)
or mkfs.exfat (exfatprogs) and mount.exfat-fuse (exfat-fuse), mount and umount (mount), losetup
(util-linux), the kernel's loop devices and, for the FUSE drivers, /dev/fuse."""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

# The system tools live in sbin, which a non-login PATH may lack.
TOOL_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])
TOOLS = {"mount": "mount", "umount": "mount", "losetup": "util-linux", "debugfs": "e2fsprogs", "dumpe2fs": "e2fsprogs"}
# The tool that makes each file system a drive can have, with its package.
MAKERS = {
    "ext4": ("mkfs.ext4", "e2fsprogs"),
    "xfs": ("mkfs.xfs", "xfsprogs"),
    "ntfs": ("mkfs.ntfs", "ntfs-3g"),
    "exfat": ("mkfs.exfat", "exfatprogs"),
}
# The file systems mounted by a FUSE driver rather than the kernel, with the driver's package.
FUSE_DRIVERS = {"ntfs": ("ntfs-3g", "ntfs-3g"), "exfat": ("mount.exfat-fuse", "exfat-fuse")}
# mkfs.xfs refuses images below 300 MB; the image is sparse, so that costs no disk.
SMALLEST_IMAGE = {"ext4": 0, "xfs": 300 * 1024 * 1024, "ntfs": 0, "exfat": 0}


def missing_means_to_mount(file_systems=("ext4",)):
    """Why this machine cannot loop-mount an image of each of `file_systems`, or None."""
    if os.geteuid() != 0:
        return "loop-mounting a drive image needs root"
    tools = dict(TOOLS)
    tools.update(MAKERS[kind] for kind in file_systems)
    tools.update(FUSE_DRIVERS[kind] for kind in file_systems if kind in FUSE_DRIVERS)
    missing = [f"{tool} ({package})" for tool, package in tools.items() if not tool_path(tool)]
    if missing:
        return "missing " + ", ".join(missing)
    if not Path("/dev/loop-control").exists():
        return "this system has no loop devices (/dev/loop-control)"
    kernel_has = Path("/proc/filesystems").read_text()
    for kind in file_systems:
        needed = "fuse" if kind in FUSE_DRIVERS else kind
        if needed not in kernel_has.split() and not module_file_exists(needed):
            return f"this kernel cannot mount {kind}"
    if any(kind in FUSE_DRIVERS for kind in file_systems) and not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "this system has no /dev/fuse"
    return None


def module_file_exists(kind):
    """Whether a module for the file system `kind` is there to be loaded on the first mount."""
    modules = Path("/lib/modules") / os.uname().release
    return modules.is_dir() and any(modules.rglob(f"{kind}.ko*"))


def tool_path(tool):
    return shutil.which(tool, path=TOOL_PATH)


def run(*command, check=True):
    done = subprocess.run([tool_path(command[0]), *command[1:]], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed ({done.returncode}): {done.stderr}")
    return done


class Drive:
    """An image of the file system `file_system` ("ext4", "xfs", "ntfs" or "exfat") of
    `image_bytes` (at least what that file system needs) in a temporary folder of its own, mounted
    at `mount_point` through a loop device, NTFS and exFAT by their FUSE drivers. `inodes`, when
    given, is the number of files an ext4 drive can hold."""

    def __init__(self, image_bytes=64 * 1000 * 1000, inodes=None, file_system="ext4"):
        self.file_system = file_system
        self.image_bytes = max(image_bytes, SMALLEST_IMAGE[file_system])
        self.inodes = inodes
        self.root = Path(tempfile.mkdtemp(prefix="twinsift-drive-"))
        self.image = self.root / "drive.img"
        self.mount_point = self.root / "mnt"
        self.contents = {}  # relative path: bytes written

    def mount(self):
        with open(self.image, "wb") as image:
            image.truncate(self.image_bytes)
        if self.file_system == "xfs":
            run("mkfs.xfs", "-q", "-f", str(self.image))
        elif self.file_system == "ntfs":
            # Quick: without -Q every sector is written.
            run("mkfs.ntfs", "-Q", "-F", "-q", str(self.image))
        elif self.file_system == "exfat":
            run("mkfs.exfat", str(self.image))
        else:
            inodes = ["-N", str(self.inodes)] if self.inodes else []
            run("mkfs.ext4", "-q", "-F", *inodes, str(self.image))
        self.mount_point.mkdir()
        if self.file_system in FUSE_DRIVERS:
            # Through a loop device of its own, so that the driver mounts a disk ("fuseblk").
            device = run("losetup", "-f", "--show", str(self.image)).stdout.strip()
            run(FUSE_DRIVERS[self.file_system][0], device, str(self.mount_point))
        else:
            run("mount", "-o", "loop", str(self.image), str(self.mount_point))

    def unmount(self):
        if os.path.ismount(self.mount_point):
            # A process of the program may still hold a file there; a lazy unmount still frees
            # the name and the image once it lets go.
            if run("umount", str(self.mount_point), check=False).returncode != 0:
                run("umount", "-l", str(self.mount_point), check=False)
        # "mount -o loop" lets the device detach itself on unmount; one still held is told to.
        for line in run("losetup", "-j", str(self.image), check=False).stdout.splitlines():
            run("losetup", "-d", line.split(":", 1)[0], check=False)

    def remove(self):
        self.unmount()
        shutil.rmtree(self.root, ignore_errors=True)

    def break_folder(self, relative):
        """Makes the folder `relative` of an ext4 drive unreadable to everyone, root too, as a
        failing drive does: its first directory block is zeroed on the image while the drive is
        unmounted, so that its checksum fails and the kernel refuses to list it ("Bad message")."""
        os.sync()
        self.unmount()
        blocks = run("debugfs", "-R", f"blocks /{relative}", str(self.image)).stdout.split()
        header = run("dumpe2fs", "-h", str(self.image)).stdout
        [block_size] = [int(line.split(":")[1]) for line in header.splitlines() if line.startswith("Block size:")]
        with open(self.image, "r+b") as image:
            image.seek(int(blocks[0]) * block_size)
            image.write(bytes(block_size))
        run("mount", "-o", "loop", str(self.image), str(self.mount_point))

    @property
    def name(self):
        """The drive's name as list_drives gives it: the mount point."""
        return str(self.mount_point)

    def path(self, relative):
        return self.mount_point / relative

    def write(self, relative, content):
        path = self.path(relative)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        self.contents[relative] = content

    def identities(self):
        """(inode, link count) of every file written."""
        identities = {}
        for relative in self.contents:
            info = os.stat(self.path(relative))
            identities[relative] = (info.st_ino, info.st_nlink)
        return identities

    def space(self):
        """(total, available) bytes, as the drive record gives them."""
        info = os.statvfs(self.mount_point)
        return info.f_blocks * info.f_frsize, info.f_bavail * info.f_frsize


def mounted_drive(drive_class=Drive, **options):
    """A test's drive as a generator for a pytest fixture: skips the test where this machine cannot
    loop-mount, yields the mounted drive and removes it afterwards."""
    import pytest  # here: the benchmarks use this module without pytest

    reason = missing_means_to_mount((options.get("file_system", "ext4"),))
    if reason:
        pytest.skip(reason)
    made = drive_class(**options)
    try:
        made.mount()
        yield made
    finally:
        made.remove()
