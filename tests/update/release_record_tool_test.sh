#!/usr/bin/env bash
# The release record tool as the release step runs it: the record of a file named as an installer
# carries the file's own size and SHA-256 and the address the update check builds; --verify trusts
# it and refuses it with one field tampered; names and sizes the check could never trust are
# refused before anything is written.
#   release_record_tool_test.sh TOOL
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

installer=$work/QuillmereVPN-1.2.49-55.exe
head -c 70000 /dev/urandom >"$installer"
"$tool" --notes "Faster start." --output "$work/record.json" "$installer"
read -r digest _ < <(sha256sum "$installer")
[ "$(jq -r .sha256 "$work/record.json")" = "$digest" ] || fail "the digest is not the file's"
[ "$(jq -r .size_bytes "$work/record.json")" = 70000 ] || fail "the size is not the file's"
jq -e '.version == "1.2.49" and .build_number == 55 and .channel == "stable" and
       .is_forced == false and (.download_url | endswith("/releases/windows/QuillmereVPN-1.2.49-55.exe"))' \
  "$work/record.json" >/dev/null || fail "unexpected record: $(cat "$work/record.json")"
"$tool" --verify "$work/record.json" "$installer" | grep -q '^trusted: https://' ||
  fail "the tool's own record is not trusted"

# One field tampered at a time: what the tool says, and the jq filter that tampers.
while IFS='|' read -r expected filter; do
  jq -c "$filter" "$work/record.json" >"$work/tampered.json"
  if out=$("$tool" --verify "$work/tampered.json" "$installer"); then
    fail "trusted with $filter"
  fi
  [ "$out" = "not trusted: $expected" ] || fail "$filter: '$out', not '$expected'"
done <<'CASES'
size_bytes differs|.size_bytes += 1
Invalid artifact metadata|.size_bytes = 0
sha256 differs|.sha256 |= (.[0:63] + (if .[63:] == "0" then "1" else "0" end))
Invalid artifact metadata|.sha256 |= .[1:]
Unapproved update origin or path|.download_url += "/"
Unapproved update origin or path|.download_url |= sub("https://"; "http://")
Approved release metadata unavailable|.channel = "beta"
CASES

# The installer the record is checked against must be the one it names.
cp "$installer" "$work/QuillmereVPN-1.2.50-56.exe"
out=$("$tool" --verify "$work/record.json" "$work/QuillmereVPN-1.2.50-56.exe") && fail "another version trusted"
[ "$out" = "not trusted: version differs" ] || fail "another version: $out"

# Nothing is written for what the check could never trust.
cp "$installer" "$work/quillmere.exe"
"$tool" --output "$work/none.json" "$work/quillmere.exe" 2>/dev/null && fail "a file of another name got a record"
: >"$work/QuillmereVPN-1.2.51-57.exe"
"$tool" --output "$work/none.json" "$work/QuillmereVPN-1.2.51-57.exe" 2>/dev/null && fail "an empty file got a record"
[ ! -e "$work/none.json" ] || fail "a refused record was written"
echo "release record tool: passed"
