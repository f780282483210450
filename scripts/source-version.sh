# The versions of the Debian source packages unpacked into build/_cache (libwebp, zbar, ...),
# sourced by scripts/bootstrap. The version of an unpacked source is the top entry of its
# debian/changelog, which dpkg-source unpacked with it: the version actually built (CMake reads
# the same line, cmake/Dependencies.cmake). A cache is kept until the archive offers a newer
# version: a libwebp with a security fix must not wait for someone to clear the cache.

# unpacked_source_version DIR: the version of the source unpacked in DIR ("" when none).
unpacked_source_version() {
  [ -f "$1/debian/changelog" ] || return 0
  sed -n '1s/^[a-z0-9][a-z0-9.+-]* (\([^)]*\)).*/\1/p' "$1/debian/changelog"
}

# archive_source_version PACKAGE: the newest version of PACKAGE's source that the package lists
# offer ("" when they offer none, e.g. without a deb-src entry).
archive_source_version() {
  local best="" v
  while read -r v; do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done < <(apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p')
  printf '%s' "$best"
}

# source_is_current PACKAGE DIR: true when DIR holds PACKAGE's source at least as new as the
# archive's, or when the archive cannot tell (no lists: keep what works).
source_is_current() {
  local cached candidate
  cached=$(unpacked_source_version "$2")
  [ -n "$cached" ] || return 1
  candidate=$(archive_source_version "$1")
  [ -z "$candidate" ] || ! dpkg --compare-versions "$candidate" gt "$cached"
}
