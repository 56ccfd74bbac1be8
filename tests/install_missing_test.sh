#!/usr/bin/env bash
# install_missing from scripts/common.sh, and the set-up scripts that call it,
# as a user who is not root: without sudo, and with a sudo that refuses,
# nothing is installed and one line names every missing package, the command
# to run as root and that the command is to be run again, with status 1;
# with a sudo that works, apt-get is asked for exactly the missing packages,
# without recommends; with nothing missing nothing is said. Run as root, it
# drops to the user nobody (setpriv); otherwise it runs as the calling user.
#   install_missing_test.sh PATH/TO/scripts/common.sh
set -euo pipefail
common=${1:?usage: install_missing_test.sh PATH/TO/scripts/common.sh}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The unprivileged user may not be able to read the work tree.
mkdir "$scratch/scripts"
cp "$common" "$(dirname "$common")"/{run,test,package} "$scratch/scripts/"
# A PATH with the tools the scripts need before they install anything, and
# nothing else: no sudo, and an apt-get that only records how it was called.
mkdir "$scratch/bin"
for tool in bash dirname dpkg-query grep id true; do
  ln -s "$(type -P "$tool")" "$scratch/bin/$tool"
done
bash_path=$(type -P bash)
# tool DIR NAME BODY: a small script NAME in DIR.
tool() {
  mkdir -p "$1"
  printf '#!%s\n%s\n' "$bash_path" "$3" >"$1/$2"
  chmod a+x "$1/$2"
}
tool "$scratch/bin" apt-get "echo \"\$*\" >>'$scratch/apt-get-calls'"
# Put in front of the PATH as a case asks: a sudo that refuses, as for a user
# who may not use it or gives the wrong password, and one that runs the
# command; a dpkg-query that knows of no package, as on a machine that has
# none of them; an fc-list that knows a Chinese font.
tool "$scratch/sudo-refuses" sudo 'echo "sudo: a password is required" >&2; exit 1'
tool "$scratch/sudo-works" sudo 'exec "$@"'
tool "$scratch/nothing-installed" dpkg-query 'exit 1'
tool "$scratch/chinese-font" fc-list 'echo "/usr/share/fonts/wqy.ttc: WenQuanYi Micro Hei:style=Regular"'
chmod -R a+rX "$scratch"
touch "$scratch/apt-get-calls"
chmod a+w "$scratch" "$scratch/apt-get-calls"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

missing=quorvane-surely-missing-package
also_missing=quorvane-surely-missing-too
# root_line PACKAGES...: what is printed when they cannot be installed.
root_line() {
  echo "Missing Debian packages: $*. Install them as root with" \
       "'apt-get install --no-install-recommends $*', then run this command again."
}
refusal="sudo: a password is required"

failures=0
# case_ NAME FRONT STATUS STDOUT STDERR APT_CALLS COMMAND...: runs COMMAND as
# the user with the PATH dirs FRONT (colon-separated names under scratch, or
# "") before the basic tools, and compares what it did.
case_() {
  local name=$1 front=$2 expected_status=$3 expected_out=$4 expected_err=$5 expected_apt=$6
  shift 6
  local path="$scratch/bin" dir
  local -a fronts
  IFS=: read -r -a fronts <<<"$front"
  for dir in "${fronts[@]}"; do path="$scratch/$dir:$path"; done
  : >"$scratch/apt-get-calls"
  local status=0 out err apt
  out=$(cd "$scratch" && "${as_user[@]}" env -i PATH="$path" HOME="$scratch" "$scratch/bin/bash" "$@" \
        2>"$scratch/stderr") || status=$?
  err=$(cat "$scratch/stderr")
  apt=$(cat "$scratch/apt-get-calls")
  if [ "$status" -eq "$expected_status" ] && [ "$out" == "$expected_out" ] &&
     [ "$err" == "$expected_err" ] && [ "$apt" == "$expected_apt" ]; then
    echo "ok: $name"
  else
    echo "FAILED: $name: status $status (expected $expected_status)" >&2
    echo "  stdout: [$out]" >&2
    echo "  wanted: [$expected_out]" >&2
    echo "  stderr: [$err]" >&2
    echo "  wanted: [$expected_err]" >&2
    echo "  apt-get: [$apt]" >&2
    echo "  wanted:  [$expected_apt]" >&2
    failures=$((failures + 1))
  fi
}
# shellcheck disable=SC2016  # expanded by the inner shell
install=(-c 'set -euo pipefail; source "$0"; install_missing "$@"' "$scratch/scripts/common.sh")

case_ "nothing missing: silent success" "" 0 "" "" "" "${install[@]}" bash grep
case_ "nothing missing: sudo is not even asked" sudo-refuses 0 "" "" "" "${install[@]}" bash grep
case_ "one package missing, no sudo" "" 1 "" "$(root_line "$missing")" "" "${install[@]}" "$missing"
case_ "only the missing ones are named, in order" "" 1 "" \
  "$(root_line "$missing" "$also_missing")" "" "${install[@]}" bash "$missing" grep "$also_missing"
case_ "sudo refuses: its own line, then the same line" sudo-refuses 1 "" \
  "$refusal
$(root_line "$missing" "$also_missing")" "" "${install[@]}" "$missing" bash "$also_missing"
case_ "sudo works: apt-get installs the missing ones, without recommends" sudo-works 0 \
  "Installing: $missing $also_missing" "" \
  "update -qq
install -y -qq --no-install-recommends $missing $also_missing" \
  "${install[@]}" "$missing" bash "$also_missing"

# The set-up scripts, on a machine that has none of their packages: each
# asks for everything it needs in one line, so one trip to root is enough.
# shellcheck source=/dev/null
build_packages=$(source "$common" && echo "${build_packages[*]}")
# shellcheck disable=SC2086  # a list of names
{
  case_ "scripts/run without a Chinese font: the font in the same line" nothing-installed 1 "" \
    "$(root_line $build_packages fontconfig fonts-wqy-microhei)" "" scripts/run
  case_ "scripts/run with a Chinese font: no font asked for" nothing-installed:chinese-font 1 "" \
    "$(root_line $build_packages)" "" scripts/run
  case_ "scripts/run, sudo refuses" nothing-installed:sudo-refuses 1 "" \
    "$refusal
$(root_line $build_packages fontconfig fonts-wqy-microhei)" "" scripts/run
  case_ "scripts/test: the test tools and the font too" nothing-installed 1 "" \
    "$(root_line $build_packages googletest libgtest-dev xvfb xauth fontconfig fonts-wqy-microhei)" "" \
    scripts/test
  case_ "scripts/package: dpkg-dev and file too" nothing-installed 1 "" \
    "$(root_line $build_packages dpkg-dev file)" "" scripts/package
}

[ "$failures" -eq 0 ]
