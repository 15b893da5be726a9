#!/usr/bin/env bash
# Checks the Debian package as a user gets it: lintian, the control fields, the contents
# list, then the unpacked programs at work (from the unpacked tree, as installed, with
# their adapter found through /proc/self/exe), the manual pages, the desktop entry, the
# AppStream data and the bash completion. Runs as root and as a normal user.
# Usage: check-deb.sh PACKAGE.deb
set -euo pipefail
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: $0 PACKAGE.deb" >&2
    exit 2
fi
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project.Tarnwick VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
app=org.tarnwick.Tarnwick
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
started=$SECONDS
failures=0
fail() {
    echo "check-deb: FAILED: $*" >&2
    failures=$((failures + 1))
}
ok() { echo "check-deb: ok: $*"; }
# ok, when nothing failed since the mark was set (mark=$failures).
pass() { [ "$failures" -ne "$mark" ] || ok "$@"; }

# lintian: errors fail; what else it says is shown (the README says why each warning stays).
allow_root=()
[ "$(id -u)" -ne 0 ] || allow_root=(--allow-root)
if lintian "${allow_root[@]}" --fail-on error --display-level ">=warning" "$deb" > "$work/lintian.txt" 2>&1; then
    ok "lintian reports no errors"
else
    fail "lintian"
fi
sed 's/^/    /' "$work/lintian.txt"

# Control fields.
mark=$failures
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tarnwick ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Section)" = video ] || fail "Section is '$(field Section)'"
[ "$(field Recommends)" = mpv ] || fail "Recommends is '$(field Recommends)'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' has no address"
# From the libraries' shlibs, so with versions, and Qt's among them.
for library in libc6 libstdc++6 libqt6widgets6; do
    [[ ", $(field Depends)" == *", $library (>= "[0-9]* ]] || fail "Depends lacks $library: $(field Depends)"
done
# Loaded as a plugin, so named by hand: Qt's SVG plugins, which draw the window's icon.
[[ ", $(field Depends)," == *", libqt6svg6,"* ]] || fail "Depends lacks libqt6svg6: $(field Depends)"
pass "control fields"

# The contents list: exactly these files and links, owned by root, nothing under /usr/local.
expected="./usr/bin/tarnwick -> ../lib/tarnwick/tarnwick
./usr/bin/tarnwick-cli -> ../lib/tarnwick/tarnwick-cli
./usr/lib/tarnwick/mplayerc.exe
./usr/lib/tarnwick/tarnwick
./usr/lib/tarnwick/tarnwick-cli
./usr/share/applications/$app.desktop
./usr/share/bash-completion/completions/tarnwick-cli
./usr/share/doc/tarnwick/changelog.Debian.gz
./usr/share/doc/tarnwick/copyright
./usr/share/icons/hicolor/scalable/apps/$app.svg
./usr/share/man/man1/tarnwick-cli.1.gz
./usr/share/man/man1/tarnwick.1.gz
./usr/share/metainfo/$app.metainfo.xml"
mark=$failures
dpkg-deb --contents "$deb" > "$work/contents.txt"
# Columns: mode, owner, size, date, time, path (and "-> target" for a link).
actual=$(awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' "$work/contents.txt" | sort)
if [ "$actual" = "$(sort <<< "$expected")" ]; then
    ok "contents list"
else
    fail "contents list differs (- expected, + in the package):"
    diff <(sort <<< "$expected") <(echo "$actual") | sed -n 's/^</    -/p; s/^>/    +/p' || true
fi
awk '$2 != "root/root" { print "    " $0 }' "$work/contents.txt" | grep . && fail "files not owned by root/root"
# Folders 0755 and files 0644 (0755 for the programs), whatever the umask of the build.
awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" || $1 ~ /^-/ && $1 != "-rw-r--r--" && $6 !~ /^\.\/usr\/lib\/tarnwick\// ||
     $1 ~ /^-/ && $1 != "-rwxr-xr-x" && $6 ~ /^\.\/usr\/lib\/tarnwick\// { print "    " $0 }' "$work/contents.txt" |
    grep . && fail "modes other than 0755 for folders and programs, 0644 for files"
grep -q ' \./usr/local' "$work/contents.txt" && fail "files under /usr/local"

# Unpack, then check what is inside.
root=$work/root
dpkg-deb -x "$deb" "$root"
mark=$failures
for program in tarnwick tarnwick-cli mplayerc.exe; do
    description=$(file -b "$root/usr/lib/tarnwick/$program")
    case $description in
    ELF*", stripped"*) ;;
    *) fail "$program is not a stripped program: $description" ;;
    esac
done
pass "programs are stripped"

# The installed programs at work, through the links in usr/bin. The program folder is made
# read-only, as an installed one is, so the working files go to the cache folder given.
cli=$root/usr/bin/tarnwick-cli
chmod a-w "$root/usr/lib/tarnwick"
mkdir "$work/files" "$work/cache" "$work/fakebin"
cd "$work/files"
mark=$failures
out=$("$cli" --version) && [ "$out" = "tarnwick-cli $version" ] || fail "tarnwick-cli --version printed '$out'"
{ printf '.RMF'; head -c 300000 /dev/zero | tr '\0' 'v'; } > clip.rmvb
printf '1\n00:00:01,000 --> 00:00:02,000\nHello\n' > "holiday en.srt"
printf '[Script Info]\nTitle: fr\n' > fr.ssa
export XDG_CACHE_HOME=$work/cache
if "$cli" mux -q -o out.rmvb clip.rmvb "holiday en.srt" fr.ssa && [ "$("$cli" list out.rmvb)" = $'holiday en.srt\nfr.ssa' ] &&
    cmp -s -n 300004 clip.rmvb out.rmvb; then
    ok "installed tarnwick-cli mux and list"
else
    fail "installed tarnwick-cli mux and list"
fi
leftovers=$(find "$root/usr/lib/tarnwick" "$work/cache" -name '*.tmp-*')
[ -z "$leftovers" ] || fail "working files left behind: $leftovers"
# Root may write the read-only folder all the same; anyone else's run works in the cache.
if [ "$(id -u)" -ne 0 ]; then
    [ "$(stat -c %a "$work/cache/tarnwick" 2>/dev/null)" = 700 ] || fail "no private cache folder $work/cache/tarnwick"
fi

# play: tarnwick-cli starts mplayerc.exe from its own folder, which hands over to mpv;
# here a stand-in mpv that writes down its arguments.
cat > "$work/fakebin/mpv" << EOF
#!/bin/sh
printf '%s\n' "\$@" > "$work/mpv-arguments.tmp" && mv "$work/mpv-arguments.tmp" "$work/mpv-arguments"
EOF
chmod +x "$work/fakebin/mpv"
if PATH=$work/fakebin:$PATH TMPDIR=$work "$cli" play out.rmvb; then
    for _ in $(seq 100); do [ -f "$work/mpv-arguments" ] && break; sleep 0.1; done
    if [ -f "$work/mpv-arguments" ] && [ "$(tail -n 2 "$work/mpv-arguments")" = $'--\n'"$work/files/out.rmvb" ] &&
        [ "$(grep -c '^--sub-file=' "$work/mpv-arguments")" = 2 ]; then
        ok "installed tarnwick-cli play hands the video and two subtitles to mpv"
    else
        fail "play: mpv got: $(cat "$work/mpv-arguments" 2>/dev/null || echo nothing)"
    fi
else
    fail "installed tarnwick-cli play"
fi
cd "$work"

# The manual pages: clean under mandoc's lint. Two of its notes are about this system, not
# the pages: the pages name each other, which mandoc looks for among the installed pages in
# /usr/share/man only, and Debian keeps no mandoc.db there (its man is man-db).
for page in tarnwick tarnwick-cli; do
    messages=$(mandoc -T lint "$root/usr/share/man/man1/$page.1.gz" 2>&1 |
        grep -vE 'STYLE: referenced manual not found: Xr tarnwick(-cli)? 1( \([0-9]+ times\))?$|^mandoc: outdated mandoc\.db lacks [[:alnum:]-]+\([0-9]\) entry, run makewhatis /usr/share/man$' ||
        true)
    if [ -z "$messages" ]; then ok "mandoc -T lint $page.1"; else fail "mandoc -T lint $page.1:"$'\n'"$messages"; fi
done
# Every option and command that --help shows is in tarnwick-cli(1).
manual=$(mandoc -T ascii "$root/usr/share/man/man1/tarnwick-cli.1.gz" 2>/dev/null | sed 's/.\x08//g')
help=$("$cli" --help)
missing=""
for option in $(grep -oE '(^|[][ (|,])--?[[:alnum:]][[:alnum:]-]*' <<< "$help" | sed 's/^[^-]*//' | sort -u); do
    grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|$)" <<< "$manual" || missing+=" $option"
done
for command in $(grep -oE 'tarnwick-cli [a-z]+' <<< "$help" | cut -d' ' -f2 | sort -u); do
    grep -qE -- "tarnwick-cli $command( |$)" <<< "$manual" || missing+=" $command"
done
if [ -z "$missing" ]; then ok "tarnwick-cli(1) names every option and command of --help"; else fail "tarnwick-cli(1) lacks:$missing"; fi

if appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" > "$work/appstream.txt" 2>&1; then
    ok "appstreamcli validate"
else
    fail "appstreamcli validate:"$'\n'"$(cat "$work/appstream.txt")"
fi
if messages=$(desktop-file-validate "$root/usr/share/applications/$app.desktop" 2>&1) && [ -z "$messages" ]; then
    ok "desktop-file-validate"
else
    fail "desktop-file-validate: $messages"
fi

# The bash completion, against the unpacked program and the video muxed above. Each case:
# the words typed (the last one being completed; "\ " stays in its word), then the expected
# replies, "|" between.
completion=$root/usr/share/bash-completion/completions/tarnwick-cli
video=$work/files/out.rmvb
mkdir "$work/files/subs"
mark=$failures
complete_cases=(
    "m|mux"
    "mux --|--directory --each --force --help --jobs --name --output --quiet --subtitle"
    "list --|--help --json --long --name-codepage --null"
    "help e|extract"
    "extract $video |fr.ssa holiday\\ en.srt"
    "extract $video ho|holiday\\ en.srt"
    "extract $video 'ho|holiday en.srt"
    "extract -fd $work/files/subs $video f|fr.ssa"
    "remove -- $video fr|fr.ssa"
    "remove --all $video |"
    "list $video $work/files/o|$work/files/out.rmvb"
    "play $video |"
    "extract -d $work/files/s|$work/files/subs"
    "mux -qo $work/files/o|$work/files/out.rmvb"
    "mux --each -j 2 -d $work/files/s|$work/files/subs"
    "mux --output $work/files/o|$work/files/out.rmvb"
    "add $work/files/out.rmvb $work/files/hol|$work/files/holiday en.srt"
    "add $work/files/out.rmvb $work/files/holiday\\ e|$work/files/holiday en.srt"
)
cat > "$work/complete.sh" << 'EOF'
# complete.sh COMPLETION PROGRAM TYPED: the replies to TYPED, sorted, on one line.
source "$1"
typed=${3//\\ /$'\001'}
read -r -a COMP_WORDS <<< "$typed"
COMP_WORDS=("$2" "${COMP_WORDS[@]//$'\001'/\\ }")
case $3 in *" ") COMP_WORDS+=("") ;; esac
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_tarnwick_cli
printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
EOF
for case in "${complete_cases[@]}"; do
    typed=${case%%|*} want=${case#*|}
    got=$(bash --norc --noprofile "$work/complete.sh" "$completion" "$cli" "$typed" 2> "$work/completion.err")
    [ "$got" = "$want" ] || fail "completion of 'tarnwick-cli $typed': '$got', expected '$want' $(cat "$work/completion.err")"
done
pass "bash completion (${#complete_cases[@]} cases)"

if [ $failures -ne 0 ]; then
    echo "check-deb: $failures check(s) failed ($((SECONDS - started)) s)" >&2
    exit 1
fi
echo "check-deb: $(basename "$deb") passed every check ($((SECONDS - started)) s)"
