#!/usr/bin/env bash
# The installer's round trip in a fresh Wine prefix, twice: for the current user (/CurrentUser)
# and for all users (the default of an elevated run; Wine runs every program as
# administrator). Each installs silently, checks the files, the keys and the shortcut, runs
# the installed programs, uninstalls silently and checks that nothing it made is left: no
# file outside the temporary folder, no key or value that names Tarnwick or sits under one of
# its types. Usage: test-installer.sh SETUP WINDOWS_BIN VERSION
# (WINDOWS_BIN holds read_message_box.exe, which reads the window program's --version box.)
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
setup=$(realpath "$1")
win_bin=$(cd "$2" && pwd)
version=$3
here=$(cd "$(dirname "$0")" && pwd)
started=$SECONDS

scratch=$(mktemp -d)
. "$here/wine-session.sh" "$scratch/wine"
trap 'wineserver -k; rm -rf "$scratch"' EXIT
drive_c=$WINEPREFIX/drive_c

fail() {
    echo "test-installer: $*" >&2
    exit 1
}

# The subtitle kinds the window takes, as the source lists them: the installer offers
# Tarnwick for each of them and for the videos, and for no other type.
table=$here/../src/format/SubtitleKinds.h
mapfile -t kinds < <(sed -n 's/^ *{"\([a-z0-9]*\)", \(true\|false\)},.*/\1/p' "$table")
[ "${#kinds[@]}" -gt 3 ] || fail "found no subtitle kinds in $table"
types=(rm rmvb "${kinds[@]}")

# The registry as one line per value, "KEY|NAME=DATA" (a key without values as "KEY|"),
# from reg export, which writes UTF-16.
registry() {
    local out=$scratch/export
    : > "$out.all"
    for root in HKCU HKLM; do
        wine reg export "$root" "$out.reg" /y > /dev/null
        iconv -f UTF-16LE -t UTF-8 "$out.reg" | tr -d '\r' | sed '1s/^\xEF\xBB\xBF//' >> "$out.all"
    done
    awk '/^\[/ { key = substr($0, 2, length($0) - 2); print key "|"; next }
         /^[@"]/ { print key "|" $0 }' "$out.all"
}

# What the round trip may touch: keys and values that name Tarnwick, and the types' keys.
ours() {
    local pattern
    pattern="tarnwick|\\\\Classes\\\\\\.($(IFS='|'; echo "${types[*]}"))(\\\\|\\|)"
    grep -iE "$pattern" | sort
}

files() { (cd "$drive_c" && find . -path ./windows -prune -o -path './users/*/Temp' -prune -o -print | sort); }

has() { grep -qxF -- "$2" <<< "$1" || fail "$3: no $2"; }

# Waits for the uninstaller: it copies itself into the temporary folder and runs from there,
# so `wine uninstall.exe` returns before the work is done. Its copy is a process of this
# prefix started from a folder "~nsuN.tmp" there (a zombie once ended, whose environment
# can't be read).
wait_for_uninstaller() {
    local deadline=$((SECONDS + 60)) pid running
    while [ $SECONDS -lt $deadline ]; do
        running=
        for pid in $(pgrep -f '\\~nsu[^\\]*\.tmp\\' || true); do
            grep -qzx "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && running=1
        done
        [ -n "$running" ] || return 0
        sleep 0.2
    done
    fail "the uninstaller did not end within 60 s"
}

# Another program's claims on two of the types, which the round trip must leave as they are:
# the default program of .rm, and an "Open with" entry of .srt.
wine reg add 'HKCU\Software\Classes\.rm' /ve /d RealPlayer.RM /f > /dev/null
wine reg add 'HKCU\Software\Classes\.srt\OpenWithProgids' /v Other.Subtitle /t REG_NONE /f > /dev/null
before_keys=$(registry | ours)
before_files=$(files)

check_installed() {
    local mode=$1 root=$2 folder=$3 menu=$4
    local dir_u key uninstall classes app
    dir_u=$(winepath -u "$folder")
    for f in tarnwick.exe tarnwick-cli.exe README.txt uninstall.exe; do
        [ -f "$dir_u/$f" ] || fail "$mode: no $folder\\$f"
    done
    [ -f "$menu" ] || fail "$mode: no Start-menu shortcut $menu"
    grep -qiF "$folder\\tarnwick.exe" <<< "$(strings -a -el "$menu")" || fail "$mode: the shortcut does not lead to $folder\\tarnwick.exe"

    local now
    now=$(registry)
    key="$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnwick"
    # As reg export writes a value: backslashes and quotes escaped.
    uninstall="\\\"${folder//\\/\\\\}\\\\uninstall.exe\\\""
    has "$now" "$key|\"DisplayName\"=\"Tarnwick $version\"" "$mode"
    has "$now" "$key|\"DisplayVersion\"=\"$version\"" "$mode"
    has "$now" "$key|\"Publisher\"=\"The Tarnwick developers\"" "$mode"
    has "$now" "$key|\"DisplayIcon\"=\"${folder//\\/\\\\}\\\\tarnwick.exe,0\"" "$mode"
    has "$now" "$key|\"InstallLocation\"=\"${folder//\\/\\\\}\"" "$mode"
    has "$now" "$key|\"QuietUninstallString\"=\"$uninstall /S\"" "$mode"
    local size
    size=$(grep -F "$key|\"EstimatedSize\"=dword:" <<< "$now" | sed 's/.*dword://') || fail "$mode: no EstimatedSize"
    [ $((16#$size)) -gt 1000 ] || fail "$mode: EstimatedSize is $((16#$size)) KB"

    classes="$root\\Software\\Classes"
    app="$classes\\Applications\\tarnwick.exe"
    local command="@=\"\\\"${folder//\\/\\\\}\\\\tarnwick.exe\\\" \\\"%1\\\"\""
    for k in "$app" "$classes\\Tarnwick.Video" "$classes\\Tarnwick.Subtitle"; do
        has "$now" "$k\\shell\\open\\command|$command" "$mode"
        has "$now" "$k\\shell\\open|\"MultiSelectModel\"=\"Player\"" "$mode"
    done
    has "$now" "$app|\"FriendlyAppName\"=\"Tarnwick\"" "$mode"
    local offered
    offered=$(grep -cF "$app\\SupportedTypes|\"" <<< "$now" || true)
    [ "$offered" -eq "${#types[@]}" ] || fail "$mode: $offered supported types, not the ${#types[@]} of the videos and subtitle kinds"
    for t in "${types[@]}"; do
        local progid=Tarnwick.Subtitle
        [ "$t" != rm ] && [ "$t" != rmvb ] || progid=Tarnwick.Video
        has "$now" "$app\\SupportedTypes|\".$t\"=\"\"" "$mode"
        has "$now" "$classes\\.$t\\OpenWithProgids|\"$progid\"=hex(0):" "$mode"
        # Only "Open with": no type's default is Tarnwick's.
        local default
        default=$(grep -F "$classes\\.$t|@=" <<< "$now" || true)
        if grep -qi tarnwick <<< "$default"; then fail "$mode: .$t's default program became Tarnwick"; fi
    done
    # The other program's claims are still there.
    has "$now" 'HKEY_CURRENT_USER\Software\Classes\.rm|@="RealPlayer.RM"' "$mode"
    has "$now" 'HKEY_CURRENT_USER\Software\Classes\.srt\OpenWithProgids|"Other.Subtitle"=hex(0):00,00' "$mode"
}

# The working files that runs killed at the wrong moment leave in the program folder, and a
# user's own file there, which uninstalling must keep.
leave_working_files() {
    local dir_u
    dir_u=$(winepath -u "$1")
    touch "$dir_u/packed.tmp-a1b2c3" "$dir_u/extracted.tmp-z9y8x7" "$dir_u/.holiday.rmvb.tmp-q1w2e3"
}

uninstall() {
    local mode=$1 root=$2 extra=$3 quiet
    quiet=$(wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnwick" \
        /v QuietUninstallString | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
    [ -n "$quiet" ] || fail "$mode: no QuietUninstallString"
    # "PROGRAM" ARGUMENTS, as the system would start it.
    local program=${quiet#\"}
    program=${program%%\"*}
    # shellcheck disable=SC2086
    wine "$program" ${quiet#\""$program"\"} $extra
    wait_for_uninstaller
}

# --- For the current user --------------------------------------------------------------
wine "$setup" /S /CurrentUser || fail "the per-user install failed"
local_app_data=$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')
app_data_u=$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")
folder="$local_app_data\\Programs\\Tarnwick"
check_installed CurrentUser HKEY_CURRENT_USER "$folder" \
    "$app_data_u/Microsoft/Windows/Start Menu/Programs/Tarnwick.lnk"

# The installed programs at work.
work=$scratch/work
mkdir "$work"
{ printf .RMF; head -c 100000 /dev/urandom; } > "$work/clip.rmvb"
printf '1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n' > "$work/clip.en.srt"
cli="$folder\\tarnwick-cli.exe"
out=$(wine "$cli" --version | tr -d '\r')
[ "$out" = "tarnwick-cli $version" ] || fail "tarnwick-cli --version printed '$out'"
(cd "$work" && wine "$cli" mux -q -o subbed.rmvb clip.rmvb clip.en.srt) || fail "the installed tarnwick-cli could not mux"
out=$(cd "$work" && wine "$cli" list subbed.rmvb | tr -d '\r')
[ "$out" = "clip.en.srt" ] || fail "the installed tarnwick-cli listed '$out'"
out=$(wine "$win_bin/read_message_box.exe" "$folder\\tarnwick.exe" --version | tr -d '\r')
[ "$out" = "tarnwick $version" ] || fail "tarnwick.exe --version showed '$out'"

leave_working_files "$folder"
# The window's memory, as it keeps it; a plain uninstall leaves it.
wine reg add 'HKCU\Software\Tarnwick\Folders' /v Video /d 'C:\videos' /f > /dev/null
uninstall CurrentUser HKCU ""
after=$(registry | ours)
grep -qF 'HKEY_CURRENT_USER\Software\Tarnwick' <<< "$after" || fail "a plain uninstall removed the settings"
left=$(diff <(echo "$before_keys") <(echo "$after") | grep '^>' | grep -vF 'HKEY_CURRENT_USER\Software\Tarnwick' || true)
gone=$(diff <(echo "$before_keys") <(echo "$after") | grep '^<' || true)
[ -z "$left$gone" ] || fail "CurrentUser: the registry differs from before the install:"$'\n'"$left$gone"
left=$(diff <(echo "$before_files") <(files) || true)
[ -z "$left" ] || fail "CurrentUser: the files differ from before the install:"$'\n'"$left"
echo "test-installer: for the current user: installed, ran, uninstalled, the settings kept"

# --- For all users ------------------------------------------------------------------------
wine "$setup" /S || fail "the install for all users failed"
program_files=$(wine cmd /c echo %ProgramW6432% | tr -d '\r')
program_data_u=$(winepath -u "$(wine cmd /c echo %ProgramData% | tr -d '\r')")
folder="$program_files\\Tarnwick"
check_installed AllUsers HKEY_LOCAL_MACHINE "$folder" \
    "$program_data_u/Microsoft/Windows/Start Menu/Programs/Tarnwick.lnk"
out=$(wine "$folder\\tarnwick-cli.exe" --version | tr -d '\r')
[ "$out" = "tarnwick-cli $version" ] || fail "AllUsers: tarnwick-cli --version printed '$out'"
leave_working_files "$folder"
notes=$(winepath -u "$folder")/notes.txt
echo mine > "$notes"
uninstall AllUsers HKLM /RemoveSettings
[ -f "$notes" ] || fail "AllUsers: uninstalling removed the user's own file in the program folder"
[ "$(ls -A "$(dirname "$notes")")" = notes.txt ] || fail "AllUsers: left in the program folder: $(ls -A "$(dirname "$notes")")"
rm -r "$(dirname "$notes")"
after=$(registry | ours)
[ "$before_keys" = "$after" ] || fail "AllUsers: the registry differs from before the install:"$'\n'"$(diff <(echo "$before_keys") <(echo "$after"))"
left=$(diff <(echo "$before_files") <(files) || true)
[ -z "$left" ] || fail "AllUsers: the files differ from before the install:"$'\n'"$left"
echo "test-installer: for all users: installed, uninstalled with the settings, the user's file kept"
echo "test-installer: passed in $((SECONDS - started)) s"
