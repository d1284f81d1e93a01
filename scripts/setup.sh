#!/bin/sh
# Installs the Debian packages the build, the tests and the daemon need.
# Idempotent: when everything is present it only checks and returns, and it
# runs apt-get update only when something has to be installed.
set -eu

PACKAGES="cmake ninja-build ccache g++ pkg-config python3 qt6-base-dev
qt6-image-formats-plugins libpng-dev libtiff-dev libwebp-dev libssl-dev openssl zlib1g-dev liblua5.3-dev lua5.3
nlohmann-json3-dev libsqlite3-dev lua-cjson-dev lua-argparse
libcurl4-openssl-dev librust-blake3-dev libgtest-dev libgmock-dev
libbenchmark-dev patch diffutils gzip git xxd b3sum imagemagick clang-format rcs iproute2
libheif-dev libheif-examples libjxl-dev libjxl-tools libraw-dev libraw-bin libpoppler-cpp-dev
libavif-bin ffmpeg ffmpegthumbnailer libvips-tools poppler-utils
python3-prometheus-client systemd logrotate lintian dpkg-dev fakeroot file
ghostscript qpdf librsvg2-bin librsvg2-dev libcairo2-dev fonts-dejavu-core
fonts-urw-base35 poppler-data bubblewrap libseccomp-dev libsystemd-dev"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "setup: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
