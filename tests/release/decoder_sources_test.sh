#!/usr/bin/env bash
# The versions of the decoder sources: when scripts/bootstrap takes a cached source as current
# (scripts/source-version.sh, against a stand-in apt-cache), and that the notices written by
# tools/release/make-notices for a build pass tools/release/check-notices for that build and
# fail for a build from another version.
set -euo pipefail
root=${1:?usage: decoder_sources_test.sh path/to/the/source/tree}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A stand-in apt-cache whose "showsrc" lists the versions in $ARCHIVE_VERSIONS.
mkdir -p "$dir/bin"
cat > "$dir/bin/apt-cache" <<'SH'
#!/usr/bin/env bash
[ "$1" = showsrc ] || exit 1
for v in $ARCHIVE_VERSIONS; do printf 'Package: %s\nBinary: %s\nVersion: %s\n\n' "$2" "$2" "$v"; done
SH
chmod +x "$dir/bin/apt-cache"
. "$root/scripts/source-version.sh"

# unpack VERSION: a cached source of libwebp at VERSION in $dir/cache ("-": no changelog).
unpack() {
  rm -rf "$dir/cache" && mkdir -p "$dir/cache/debian"
  [ "$1" = - ] || printf 'libwebp (%s) bookworm-security; urgency=medium\n\n  * A change.\n' "$1" > "$dir/cache/debian/changelog"
}
while IFS='|' read -r want cached archive; do
  unpack "$cached"
  if PATH="$dir/bin:$PATH" ARCHIVE_VERSIONS="$archive" source_is_current libwebp "$dir/cache"; then got=current; else got=stale; fi
  [ "$got" = "$want" ] || fail "cached $cached, archive '$archive': expected $want, got $got"
done <<'CASES'
current|1.2.4-0.2+deb12u1|1.2.4-0.2+deb12u1
stale|1.2.4-0.2|1.2.4-0.2+deb12u1
current|1.2.4-0.2+deb12u1|1.2.4-0.2 1.2.4-0.2+deb12u1
stale|1.2.4-0.2|1.2.4-0.2+deb12u1 1.2.4-0.2
current|1.2.4-0.2+deb12u1|1.2.4-0.1
current|1.10.0-1|1.9.0-1
stale|1.9.0-1|1.10.0-1
current|1.2.4-0.2|
stale|-|1.2.4-0.2
CASES

# A build made from libwebp and zbar sources as CMake records them, and the notices for it.
for name in libwebp zbar; do
  mkdir -p "$dir/src/$name"
  printf '%s licence\n' "$name" > "$dir/src/$name/COPYING"
done
printf 'libwebp patents\n' > "$dir/src/libwebp/PATENTS"
mkdir -p "$dir/build" "$dir/other"
printf 'libwebp 1.2.4-0.2+deb12u1 %s\nzbar 0.23.92-7+deb12u1 %s\n' "$dir/src/libwebp" "$dir/src/zbar" > "$dir/build/decoder-sources.txt"
notices=$dir/NOTICES.txt
if ! bash "$root/tools/release/make-notices" "$dir/build" "$notices" >/dev/null; then
  fail "make-notices could not write the notices"
else
  grep -q "libwebp licence" "$notices" || fail "the notices lack libwebp's licence from its source"
  bash "$root/tools/release/check-notices" "$dir/build" "$notices" 2>/dev/null || fail "notices refused for their own build"
  # Another build: one source newer, then one source not named at all.
  while IFS='|' read -r case sources; do
    printf '%b' "$sources" > "$dir/other/decoder-sources.txt"
    bash "$root/tools/release/check-notices" "$dir/other" "$notices" 2>/dev/null && fail "notices accepted for a build $case"
  done <<'CASES'
from a newer libwebp|libwebp 1.2.4-0.2+deb12u2 /src\nzbar 0.23.92-7+deb12u1 /src\n
from an older zbar|libwebp 1.2.4-0.2+deb12u1 /src\nzbar 0.23.92-7 /src\n
with a third source|libwebp 1.2.4-0.2+deb12u1 /src\nzbar 0.23.92-7+deb12u1 /src\nlibjpeg 9 /src\n
CASES
fi
[ $failures = 0 ] && echo "decoder sources: all cases as expected"
exit $failures
