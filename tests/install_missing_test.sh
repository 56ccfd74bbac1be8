#!/usr/bin/env bash
# install_missing from scripts/common.sh as a user who is not root and has no
# sudo: nothing is installed, one line names the missing packages and the
# command to run as root, and the status is 1. With nothing missing it says
# nothing and succeeds. Run as root, it drops to the user nobody (setpriv);
# otherwise it runs as the calling user.
#   install_missing_test.sh PATH/TO/common.sh
set -euo pipefail
common=${1:?usage: install_missing_test.sh PATH/TO/common.sh}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The unprivileged user may not be able to read the work tree.
cp "$common" "$scratch/common.sh"
# A PATH with the tools install_missing needs and nothing else: no sudo, and
# an apt-get that only records that it was called.
mkdir "$scratch/bin"
for tool in bash dirname dpkg-query grep id; do
  ln -s "$(command -v "$tool")" "$scratch/bin/$tool"
done
printf '#!%s\necho called >"%s"\n' "$(command -v bash)" "$scratch/apt-get-called" >"$scratch/bin/apt-get"
chmod a+x "$scratch/bin/apt-get"
chmod -R a+rX "$scratch"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

missing=quorvane-surely-missing-package
also_missing=quorvane-surely-missing-too
failures=0
# case_ NAME EXPECTED_STATUS EXPECTED_STDERR PACKAGES...
case_() {
  local name=$1 expected_status=$2 expected_err=$3
  shift 3
  local status=0 out err
  # shellcheck disable=SC2016  # expanded by the inner shell
  out=$("${as_user[@]}" env -i PATH="$scratch/bin" HOME="$scratch" \
        "$scratch/bin/bash" -c 'set -euo pipefail; source "$0"; install_missing "$@"' \
        "$scratch/common.sh" "$@" 2>"$scratch/stderr") || status=$?
  err=$(cat "$scratch/stderr")
  if [ "$status" -eq "$expected_status" ] && [ "$err" == "$expected_err" ] && [ -z "$out" ] &&
     [ ! -e "$scratch/apt-get-called" ]; then
    echo "ok: $name"
  else
    echo "FAILED: $name: status $status (expected $expected_status)" >&2
    echo "  stdout: [$out]" >&2
    echo "  stderr: [$err]" >&2
    echo "  wanted: [$expected_err]" >&2
    [ ! -e "$scratch/apt-get-called" ] || echo "  apt-get was called" >&2
    rm -f "$scratch/apt-get-called"
    failures=$((failures + 1))
  fi
}

case_ "nothing missing: silent success" 0 "" bash grep
case_ "one package missing" 1 \
  "Missing Debian packages: $missing; install them as root with: apt-get install $missing" \
  "$missing"
case_ "only the missing ones are named, in order" 1 \
  "Missing Debian packages: $missing $also_missing; install them as root with: apt-get install $missing $also_missing" \
  bash "$missing" grep "$also_missing"

[ "$failures" -eq 0 ]
