# Sourced by the scripts that run Windows programs under Wine: `. wine-session.sh PREFIX`
# uses the Wine prefix PREFIX (made if new) and leaves one wineserver running for the
# sourcing script's whole run, ended when it exits.

# A prefix of the caller's own, so that no user's settings or leftovers play a part.
# Without Mono and Gecko: the prefix is made without asking to install them. Without Wine's
# menu builder, which would copy shortcuts and file types into this machine's own menus.
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# One wineserver for the whole run: started per program it costs seconds each. It must be
# warm before the real programs run: the first program it starts brings up Wine's own
# services, which keep that program's output open, and a caller waiting for that output
# would never see it end. So a warm-up program comes first, its output going nowhere.
if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true # one left by an earlier run with this prefix
    wineserver -w
else
    # The first program makes the prefix; its server has to be gone before ours starts.
    wine cmd /c exit </dev/null >/dev/null 2>&1
    wineserver -w
fi
wineserver -p
trap 'wineserver -k' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1
