#!/usr/bin/env bash
# scripts/check-layers: the repository's includes all point down, and an include that points up
# a layer is caught and named.
set -uo pipefail
check=$1 root=$2
fail() { echo "FAIL: $*"; exit 1; }

"$check" "$root" || fail "the repository has includes that point up a layer"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/render" "$tree/shell" "$tree/service"
printf '#include "service/error.h"\n#include <string>\n' >"$tree/render/fine.cpp"
"$check" "$tree" >/dev/null || fail "an include of a lower layer was refused"
printf '#include "service/error.h"\n  #  include "shell/layout.h"\n' >"$tree/render/up.cpp"
out=$("$check" "$tree") && fail "an include of a higher layer passed"
grep -q 'render/up.cpp:2:' <<<"$out" || fail "the report does not name the file and line: $out"
echo "check-layers: both cases behave"
