#!/usr/bin/env bash
# The installer under Wine, in a fresh prefix of this test's own, as a machine's administrator
# and its user meet it:
#   - the installer's version resource names the product and its version;
#   - a silent install (/S) puts exactly the product folder into Program Files\QuillmereVPN, with
#     the uninstaller, the Start-menu shortcut and the Apps & features entry; every library a
#     program of it loads is either installed beside it or part of Windows;
#   - an install while the program runs changes nothing and ends with 3;
#   - the installed quillmere_vpn.exe ends with 64 for --private-vpn-acceptance;
#   - the API simulator, reached at the product's own API address (mapped to loopback for this
#     test, with its certificate trusted by this prefix alone), serves the release record that the
#     release record tool writes for a newer build, 1.2.49-55: the installed command-line client's
#     update check trusts it and prints its installer address; the record with one field tampered
#     (size, digest, address, channel) still announces the version but is not trusted;
#   - the installed window shows the update notice and the green title-bar button, and both open
#     the fixed Windows download page, never the record's address;
#   - installing again over the first install works; a silent uninstall leaves no file of the
#     product, no shortcut and no entry, and keeps the user's settings unless /REMOVESETTINGS.
# It needs its own mount and network namespaces (root): the name of the product's API is mapped
# to loopback in a hosts file seen only here, and the simulator listens on the address's port.
#   installer_wine_test.sh WINE_RUNNER INSTALLER PRODUCT_STAGE RECORD_TOOL API_SIMULATOR
#                          API_BASE_URL DOWNLOAD_PAGE INSTALL_PAGE WORK_DIR
set -euo pipefail

if [ "${QM_INSTALLER_TEST_ISOLATED:-}" != 1 ]; then
  if [ "$(id -u)" -ne 0 ] || ! unshare --mount --net true 2>/dev/null; then
    echo "SKIPPED: the installer test needs root for namespaces of its own"
    exit 77
  fi
  export QM_INSTALLER_TEST_ISOLATED=1
  # shellcheck disable=SC2016
  exec unshare --mount --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

runner=$1
installer=$2
stage=$3
record_tool=$4
api_simulator=$5
api_base_url=$6
download_page=$7
install_page=$8
work=$9

fail() {
  echo "FAILED: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then import -display "$DISPLAY" -window root "$work/failure.png" || true; fi
  exit 1
}
for file in "$installer" "$record_tool" "$api_simulator"; do
  [ -f "$file" ] || fail "missing $file (build windows_installer, and the native build's tools)"
done
[ -d "$stage" ] || fail "missing the installer's product folder $stage"

# The installer's version resource carries the product's texts.
version_text() { strings -el "$installer" | sed -n "/^$1\$/{n;p;q}"; }
for pair in "ProductName=QuillmereVPN" "ProductVersion=1.2.48+54" "FileVersion=1.2.48+54" \
  "CompanyName=QuillmereVPN" "OriginalFilename=$(basename "$installer")"; do
  [ "$(version_text "${pair%%=*}")" = "${pair#*=}" ] ||
    fail "the installer's ${pair%%=*} is '$(version_text "${pair%%=*}")', not '${pair#*=}'"
done

rm -rf "$work"
mkdir -p "$work/home"
export QM_WINEPREFIX=$work/prefix
# No menu entries or icons on the build machine's desktop for the shortcut the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
export HOME=$work/home
api_pid=""
window_pid=""
cleanup() {
  if [ -n "$window_pid" ]; then kill "$window_pid" 2>/dev/null || true; fi
  if [ -n "$api_pid" ]; then kill "$api_pid" 2>/dev/null || true; fi
  bash "$runner" --stop >/dev/null 2>&1 || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

# shellcheck source=../integration/loopback_api_simulator.sh
. "$(dirname "$0")/../integration/loopback_api_simulator.sh"

# --- The product's API address, served by the simulator on loopback ---
[[ $api_base_url =~ ^https://([A-Za-z0-9.-]+)(:([0-9]+))?/ ]] || fail "unexpected API address $api_base_url"
api_host=${BASH_REMATCH[1]}
api_port=${BASH_REMATCH[3]:-443}
printf '127.0.0.1 localhost %s\n::1 localhost\n' "$api_host" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

report=$work/report.json
"$api_simulator" --port "$api_port" --host "$api_host" --version-report "$report" \
  --cert-out "$work/api.pem" >"$work/api.out" 2>"$work/api.log" &
api_pid=$!
wait_until 30 grep -q '^listening ' "$work/api.out" || fail "the API simulator did not start: $(cat "$work/api.log")"
# Trusted by this test's prefix alone: Wine takes its root certificates from the build machine's
# bundle, which only this mount namespace sees with the simulator's certificate added.
cat /etc/ssl/certs/ca-certificates.crt "$work/api.pem" >"$work/roots.crt"
mount --bind "$work/roots.crt" /etc/ssl/certs/ca-certificates.crt

# The record of a newer build, written by the release record tool from an installer of that name.
newer=$work/QuillmereVPN-1.2.49-55.exe
cp "$installer" "$newer"
"$record_tool" --notes "A newer build." --output "$work/newer.json" "$newer" ||
  fail "the release record tool failed"
cp "$work/newer.json" "$report"
newer_address=$(jq -r .download_url "$work/newer.json")

# --- A fresh prefix, and the silent install ---
DISPLAY=$(bash "$runner" --display)
export DISPLAY
drive_c=$QM_WINEPREFIX/drive_c
product="$drive_c/Program Files/QuillmereVPN"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/QuillmereVPN.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuillmereVPN'

# install [RUNNING_GRACE]: with a grace, an install that finds the program still ending (exit
# code 3) is tried again for that many seconds.
install() {
  local code tries=${1:-0}
  while true; do
    code=0
    bash "$runner" "$installer" /S </dev/null >"$work/install.log" 2>&1 || code=$?
    if [ "$code" -ne 3 ] || [ "$tries" -le 0 ]; then break; fi
    tries=$((tries - 1))
    sleep 1
  done
  [ "$code" -eq 0 ] || fail "the silent install ended with $code: $(cat "$work/install.log")"
}
# The installed folder holds exactly the product folder and the uninstaller.
installed_exactly() {
  diff <(cd "$stage" && find . -type f | sort) \
    <(cd "$product" && find . -type f ! -name uninstall.exe | sort) ||
    fail "the installed files differ from the product folder"
  [ -f "$product/uninstall.exe" ] || fail "no uninstaller"
  cmp -s "$stage/quillmere_vpn.exe" "$product/quillmere_vpn.exe" || fail "quillmere_vpn.exe differs"
  [ -f "$shortcut" ] || fail "no Start-menu shortcut"
}
# A Windows program's output goes to a file, never into a pipe: a Wine process it starts by the
# way (the desktop process, when the runner's own did not come up in time) would hold a pipe open.
entry() {
  bash "$runner" reg query "$uninstall_key" /v "$1" </dev/null >"$work/reg.out" 2>/dev/null || true
  tr -d '\r' <"$work/reg.out" | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
install
installed_exactly
[ "$(entry DisplayName)" = QuillmereVPN ] || fail "Apps & features name: '$(entry DisplayName)'"
[ "$(entry DisplayVersion)" = "1.2.48+54" ] || fail "Apps & features version: '$(entry DisplayVersion)'"
[ "$(entry Publisher)" = QuillmereVPN ] || fail "Apps & features publisher: '$(entry Publisher)'"
[ "$(entry DisplayIcon)" = 'C:\Program Files\QuillmereVPN\quillmere_vpn.exe,0' ] ||
  fail "Apps & features icon: '$(entry DisplayIcon)'"
[ "$(entry UninstallString)" = '"C:\Program Files\QuillmereVPN\uninstall.exe"' ] ||
  fail "uninstall command: '$(entry UninstallString)'"
size_kb=$(($(entry EstimatedSize)))
stage_kb=$(($(du -sb "$stage" | cut -f1) / 1024))
((size_kb > stage_kb / 2 && size_kb < stage_kb * 2)) || fail "estimated size $size_kb KB for $stage_kb KB"
echo "installed: $(cd "$product" && find . -type f | wc -l) files, $size_kb KB, shortcut and entry"

# Every library each installed program loads is installed beside the program or part of Windows.
system32=$drive_c/windows/system32
while IFS= read -r -d '' binary; do
  while read -r dll; do
    lower=${dll,,}
    [[ $lower == api-ms-win-* ]] && continue
    [ -n "$(find "$product" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
    [ -n "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
    fail "$(basename "$binary") needs $dll, which is neither installed nor part of Windows"
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$product" -type f \( -name '*.exe' -o -name '*.dll' \) ! -name uninstall.exe -print0)

code=0
bash "$runner" "$product/quillmere_vpn.exe" --private-vpn-acceptance </dev/null >/dev/null 2>&1 || code=$?
[ "$code" -eq 64 ] || fail "the installed program ended with $code for --private-vpn-acceptance, not 64"

# --- The installed client's update check ---
cli() {
  local code=0
  bash "$runner" "$product/quillmere_vpn_cli.exe" "$@" </dev/null >"$work/cli.out" 2>&1 || code=$?
  tr -d '\r' <"$work/cli.out"
  return $code
}
out=$(cli update) || fail "the update check failed: $out"
grep -qx 'Update available: version 1.2.49 (optional)' <<<"$out" || fail "no update announced: $out"
grep -qx "Download: $newer_address" <<<"$out" || fail "the record was not trusted: $out"
echo "trusted: $newer_address"
[ "$(grep -c 'GET /api/v1/app/version' "$work/api.log")" -eq 1 ] || fail "the check did not ask the simulator"

# One field tampered at a time: the version is still announced, its installer not trusted.
while IFS='|' read -r name filter; do
  jq -c "$filter" "$work/newer.json" >"$report"
  out=$(cli update) || fail "$name: the update check failed: $out"
  grep -qx 'Update available: version 1.2.49 (optional)' <<<"$out" || fail "$name: no update announced: $out"
  grep -qx "Download: $install_page" <<<"$out" || fail "$name: trusted: $out"
  echo "not trusted with $name"
done <<'CASES'
size 0|.size_bytes = 0
size over 512 MiB|.size_bytes = 536870913
digest cut short|.sha256 |= .[1:]
address with a trailing slash|.download_url += "/"
address over http|.download_url |= sub("^https://"; "http://")
channel beta|.channel = "beta"
CASES
cp "$work/newer.json" "$report"

# --- The installed window: the update notice and the title-bar button ---
# The pages the window opens are recorded instead of going to a browser.
opened=$work/opened.txt
for scheme in http https; do
  bash "$runner" reg add "HKCR\\$scheme\\shell\\open\\command" /ve /f /d \
    "C:\\windows\\system32\\cmd.exe /c echo %1>>$(printf 'Z:%s' "${opened//\//\\}")" \
    </dev/null >/dev/null 2>&1 || fail "cannot record opened pages"
done
served_before=$(grep -c 'GET /api/v1/app/version' "$work/api.log")
bash "$runner" "$product/quillmere_vpn.exe" </dev/null >"$work/window.log" 2>&1 &
window_pid=$!
readonly window_x=410 window_y=140 window_size=1100x800
window_shown() {
  xwininfo -root -children 2>/dev/null | grep -q "\"QuillmereVPN\": .* $window_size+$window_x+$window_y "
}
wait_until 120 window_shown || fail "the installed window did not open centred: $(cat "$work/window.log")"
asked() { [ "$(grep -c 'GET /api/v1/app/version' "$work/api.log")" -gt "$served_before" ]; }
wait_until 60 asked || fail "the window never asked for the version report"

grab_window() {
  import -display "$DISPLAY" -window root "$work/screen.png"
  convert "$work/screen.png" -crop "$window_size+$window_x+$window_y" +repage "$1"
}
# "X Y W H" of the largest patch of COLOUR (within FUZZ) in the part WxH+X+Y of picture FILE.
patch() {
  convert "$1" -crop "$2" +repage -fuzz "$4" -fill white -opaque "$3" -fuzz 0 -fill black \
    +opaque white -define connected-components:verbose=true -connected-components 8 null: |
    awk '/srgb\(255,255,255\)|gray\(255\)/ {print $4, $2}' | sort -n -r | head -n 1 |
    sed -n 's/^[0-9]* \([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\3 \4 \1 \2/p'
}
# The green "Updates" button in the title bar (#16A34A), about 100 by 32.
button=""
notice=""
update_elements() {
  local x y w h
  grab_window "$work/window.png"
  read -r x y w h < <(patch "$work/window.png" 1100x44+0+0 '#16A34A' 12%) || return 1
  ((w >= 70 && w <= 140 && h >= 24 && h <= 36)) || return 1
  button="$((x + w / 2)) $((y + h / 2))"
  # The notice's filled "Get update" button, in the accent colour of either theme, near the top
  # of the page and at its right.
  read -r x y w h < <(patch "$work/window.png" 500x200+560+100 '#F8935E' 14%) || return 1
  ((w >= 90 && w <= 160 && h >= 34 && h <= 56)) || return 1
  notice="$((560 + x + w / 2)) $((100 + y + h / 2))"
}
wait_until 60 update_elements || fail "no update notice and green title-bar button (window.png)"
cp "$work/window.png" "$work/update-notice.png"
echo "the update notice (Get update at $notice) and the green title-bar button (at $button) show"

click() {
  xdotool mousemove --sync $((window_x + $1)) $((window_y + $2))
  xdotool click 1
}
opened_count() { [ -f "$opened" ] && [ "$(tr -d '\r ' <"$opened" | grep -c .)" -ge "$1" ]; }
# shellcheck disable=SC2086
click $button
wait_until 30 opened_count 1 || fail "the title-bar button opened nothing"
# shellcheck disable=SC2086
click $notice
wait_until 30 opened_count 2 || fail "Get update opened nothing"
while read -r page; do
  [ "$page" = "$download_page" ] || fail "a button opened $page, not $download_page"
done < <(tr -d '\r ' <"$opened")
echo "both buttons open $download_page"

# --- Installing again, uninstalling ---
# The window runs: the installer must not replace its files; silent, it ends with 3.
code=0
bash "$runner" "$installer" /S </dev/null >/dev/null 2>&1 || code=$?
[ "$code" -eq 3 ] || fail "an install while the program runs ended with $code, not 3"
kill "$window_pid" 2>/dev/null || true
wait "$window_pid" 2>/dev/null || true
window_pid=""
bash "$runner" taskkill /f /im quillmere_vpn.exe </dev/null >/dev/null 2>&1 || true

# The user's settings, as the window program keeps them.
settings="$drive_c/users/$(id -un)/AppData/Roaming/QuillmereVPN"
[ -d "$settings" ] || fail "the window program kept no settings at $settings"

install 30
installed_exactly
echo "installed again over the first install"

uninstall() {
  local code=0
  bash "$runner" "$product/uninstall.exe" /S "$@" </dev/null >/dev/null 2>&1 || code=$?
  [ "$code" -eq 0 ] || fail "the silent uninstall ended with $code"
  # The uninstaller runs from a copy of itself, which removes the folder after the call returned.
  removed() { [ ! -e "$product" ]; }
  wait_until 60 removed || fail "files left after the uninstall: $(cd "$product" && find . | head)"
  [ ! -e "$shortcut" ] || fail "the shortcut is left"
  [ -z "$(entry DisplayName)" ] || fail "the Apps & features entry is left"
}
uninstall
[ -d "$settings" ] || fail "the uninstall removed the user's settings"
echo "uninstalled: no file, shortcut or entry left; the settings kept"
install
uninstall /REMOVESETTINGS
[ ! -e "$settings" ] || fail "/REMOVESETTINGS kept the settings"
echo "uninstalled with /REMOVESETTINGS: the settings removed too"
bash "$runner" --stop
trap - EXIT
kill "$api_pid" 2>/dev/null || true
wait 2>/dev/null || true
rm -rf "$QM_WINEPREFIX" "$newer"
echo "installer under Wine: passed"
