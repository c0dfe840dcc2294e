#!/usr/bin/env bash
# Installs the Debian packages vorn needs that are not on the machine yet.
#   tools/install-deps.sh          what building and running need
#   tools/install-deps.sh --test   also what the tests and benchmarks need
set -eu
packages="cmake g++ make pkg-config freeglut3-dev libgl1-mesa-dev libglu1-mesa-dev
  libopenal-dev libstb-dev angelscript-dev libassimp-dev libmpg123-dev libvorbis-dev"
if [ "${1:-}" = "--test" ]; then
  packages="$packages libgtest-dev libbenchmark-dev xvfb xauth xdotool
    lame vorbis-tools sox assimp-testmodels sound-icons git"
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
