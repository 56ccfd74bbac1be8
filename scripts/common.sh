# Shared by the set-up scripts: install what is missing, configure, build.
# shellcheck shell=bash

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the named Debian packages that are not installed yet, through
# sudo when not root. Asks apt nothing when all are present. Without root and
# without a sudo that works, it prints one line naming every missing package
# and the command to install them, and exits 1: the caller passes all the
# packages it needs in one call, so that one trip to root is enough.
install_missing() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    # sudo may ask for a password here; a refusal, or no sudo at all, ends in
    # the line to run as root.
    if ! command -v sudo >/dev/null 2>&1 || ! sudo true; then
      echo "Missing Debian packages: ${missing[*]}. Install them as root with" \
           "'apt-get install --no-install-recommends ${missing[*]}'," \
           "then run this command again." >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Packages that every build needs; the last three for the test that holds the
# fold's table against the libraries it was made from.
build_packages=(build-essential cmake pkg-config qtbase5-dev nlohmann-json3-dev
                libutf8proc-dev libicu-dev libopencc-dev)
# And what cpack needs for the Debian package: dpkg-shlibdeps (dpkg-dev),
# which works out Depends, and file, with which CPack finds the programs.
package_packages=(dpkg-dev file)
# A Chinese font, without which every Chinese text of the window shows as boxes.
font_packages=(fontconfig fonts-wqy-microhei)

# True when fontconfig knows a font that covers Chinese.
has_chinese_font() {
  command -v fc-list >/dev/null 2>&1 && [ -n "$(fc-list :lang=zh 2>/dev/null)" ]
}

# configure_and_build BUILD_DIR [CMAKE_ARGS...]
configure_and_build() {
  local build_dir=$1
  shift
  cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$build_dir" --parallel "$(nproc)"
}
