#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those that are missing.
# Safe to run again: when everything is present it changes nothing and needs no network.
set -euo pipefail

packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  python3
  libfmt-dev
  libspdlog-dev
  libtbb-dev
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libre2-dev
  libicu-dev
  nlohmann-json3-dev
  liblmdb-dev
  clang
  libclang-rt-14-dev
  libacl1-dev
  libblkid-dev
  libbrotli-dev
  libxxhash-dev
  libwebkit2gtk-4.1-dev
  desktop-file-utils
  # The end-to-end tests: a display of their own, WebKit's WebDriver, and the Python that drives it.
  xvfb
  xauth
  # A session bus of the test's own, on which a second start hands over to the first.
  dbus
  webkit2gtk-driver
  python3-selenium
  python3-pytest
  # The home page's end-to-end test mounts a drive image of its own: mkfs.ext4, mount and
  # umount, losetup.
  e2fsprogs
  mount
  util-linux
  # The test of copies on several drives makes an xfs drive as well: mkfs.xfs.
  xfsprogs
  # The tests of drives that desktops mount through FUSE: an NTFS drive (mkfs.ntfs, ntfs-3g) and
  # an exFAT drive (mkfs.exfat, mount.exfat-fuse).
  ntfs-3g
  exfatprogs
  exfat-fuse
  # The restore page's end-to-end test gives files an access list and reads it back.
  acl
  # The power-cut rig (make powercut-test): a FUSE file system that records every change.
  libfuse3-dev
  fuse3
)
# The page (ui/) is built and tested with Node.js and npm. A node or npm already on PATH (another
# version, installed some other way) is kept; only what is missing comes from Debian.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "install-deps: need root (or sudo) to install ${missing[*]}" >&2; exit 1; }
  run_as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -q
"${run_as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
