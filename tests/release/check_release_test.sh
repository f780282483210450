#!/usr/bin/env bash
# scripts/check-release accepts a zip with exactly the promised files and matching sums, and
# refuses one with a file missing, a file too many, or a file that does not match its sum; it
# refuses a README that names no origin, or a loopback or plain-http one unless --dev-origin.
set -euo pipefail
check=${1:?usage: check_release_test.sh path/to/scripts/check-release}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# make NAME [MUTATION [ORIGIN]]: a release zip in $dir/NAME.zip whose README names ORIGIN
# (default a public one), changed by MUTATION after the sums.
make() {
  local name=$1 mutation=${2:-} origin=${3:-https://codes.example.com}
  local stage=$dir/$name
  mkdir -p "$stage"
  printf 'MZ x86' > "$stage/Velquin-x86.exe"
  printf 'MZ x64' > "$stage/Velquin-x64.exe"
  case $mutation in
    no-origin) printf 'readme\n' > "$stage/README.txt" ;;
    two-origins) printf 'readme\n  Service address: %s\n  Service address: https://other.example.com\n' "$origin" > "$stage/README.txt" ;;
    *) printf 'readme\n\n    Service address: %s\n\nmore\n' "$origin" > "$stage/README.txt" ;;
  esac
  printf 'notices' > "$stage/THIRD-PARTY-NOTICES.txt"
  (cd "$stage" && sha256sum README.txt THIRD-PARTY-NOTICES.txt Velquin-x64.exe Velquin-x86.exe > SHA256SUMS)
  case $mutation in
    missing) rm "$stage/README.txt" ;;
    extra) printf 'x' > "$stage/Velquin-x64.exe.debug" ;;
    tampered) printf 'MZ x64 changed' > "$stage/Velquin-x64.exe" ;;
  esac
  (cd "$stage" && zip -X -q "$dir/$name.zip" ./*)
}

# expect pass|fail NAME [--dev-origin]
expect() {
  local want=$1 name=$2
  shift 2
  if "$check" "$@" "$dir/$name.zip" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "FAILED: $name $*: expected $want, got $got"
    failures=$((failures + 1))
  fi
}

make good && expect pass good
make missing missing && expect fail missing
make extra extra && expect fail extra
make tampered tampered && expect fail tampered
make no-origin no-origin && expect fail no-origin && expect fail no-origin --dev-origin
make two-origins two-origins && expect fail two-origins && expect fail two-origins --dev-origin

# The origin the README names: a release origin passes either way; a development one only with
# --dev-origin (which origins are which is tests/release/check_origin_test.sh's table).
while read -r origin release; do
  name=origin-$(printf '%s' "$origin" | tr -c 'A-Za-z0-9' '_')
  make "$name" "" "$origin"
  expect "$release" "$name"
  expect pass "$name" --dev-origin
done <<'CASES'
https://codes.example.com:8443 pass
https://localhost:8443 fail
https://192.168.0.10 fail
http://codes.example.com fail
CASES
[ $failures = 0 ] && echo "check-release: all cases as expected"
exit $failures
