#!/usr/bin/env bash
# The installer's bytes depend on the product alone: made again from a fresh copy of the product
# folder (every file with a new time), it is the same file; and no program of the product carries
# its link time, so a rebuild of the same sources gives the same programs.
#   installer_reproducible_test.sh INSTALLER OBJDUMP CMAKE MAKE_SCRIPT SETTINGS...
set -euo pipefail
installer=$1
objdump=$2
cmake=$3
script=$4
shift 4
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
[ -f "$installer" ] || fail "no installer at $installer: build the target windows_installer first"
work=$(mktemp -d "$(dirname "$installer")/reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The product folder copied again (each copy carries the time it was made) and packed again.
"$cmake" "$@" -DSTAGE_DIR="$work/stage" -DOUTPUT="$work/again.exe" -P "$script" >"$work/make.log" 2>&1 ||
  fail "making the installer again failed: $(cat "$work/make.log")"
cmp "$installer" "$work/again.exe" ||
  fail "the installer made again differs (rebuild windows_installer when the product changed since)"

# No program or library of the product carries a link time.
count=0
while IFS= read -r -d '' program; do
  stamp=$(TZ=UTC "$objdump" -p "$program" | sed -n 's/^Time\/Date[[:space:]]*//p' | head -n 1 | tr -s ' \t' ' ')
  case "$stamp" in
    "Thu Jan 1 00:00:00 1970") ;;
    *) case "$program" in
         */Qt6*.dll | */platforms/* | */tls/* | */styles/* | */imageformats/* | */lib*.dll) ;;  # prebuilt
         *) fail "$(basename "$program") carries the link time $stamp" ;;
       esac ;;
  esac
  count=$((count + 1))
done < <(find "$work/stage/product" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)
[ "$count" -ge 5 ] || fail "only $count programs and libraries in the product folder"
echo "installer reproducible: $(stat -c %s "$installer") bytes, the same again; $count programs checked"
