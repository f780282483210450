#!/usr/bin/env bash
# scripts/check-release accepts a zip with exactly the promised files and matching sums, and
# refuses one with a file missing, a file too many, or a file that does not match its sum.
set -euo pipefail
check=${1:?usage: check_release_test.sh path/to/scripts/check-release}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# make NAME [MUTATION]: a release zip in $dir/NAME.zip, changed by MUTATION after the sums.
make() {
  local name=$1 mutation=${2:-}
  local stage=$dir/$name
  mkdir -p "$stage"
  printf 'MZ x86' > "$stage/Velquin-x86.exe"
  printf 'MZ x64' > "$stage/Velquin-x64.exe"
  printf 'readme' > "$stage/README.txt"
  printf 'notices' > "$stage/THIRD-PARTY-NOTICES.txt"
  (cd "$stage" && sha256sum README.txt THIRD-PARTY-NOTICES.txt Velquin-x64.exe Velquin-x86.exe > SHA256SUMS)
  case $mutation in
    missing) rm "$stage/README.txt" ;;
    extra) printf 'x' > "$stage/Velquin-x64.exe.debug" ;;
    tampered) printf 'MZ x64 changed' > "$stage/Velquin-x64.exe" ;;
  esac
  (cd "$stage" && zip -X -q "$dir/$name.zip" ./*)
}

expect() {
  local want=$1 name=$2
  if "$check" "$dir/$name.zip" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "FAILED: $name: expected $want, got $got"
    failures=$((failures + 1))
  fi
}

make good && expect pass good
make missing missing && expect fail missing
make extra extra && expect fail extra
make tampered tampered && expect fail tampered
[ $failures = 0 ] && echo "check-release: all cases as expected"
exit $failures
