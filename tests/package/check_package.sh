#!/usr/bin/env bash
# Checks the Debian package: builds it with CPack into a temporary folder (or takes one with --deb),
# reads its control fields, unpacks it with dpkg-deb -x into a temporary root (nothing is installed on
# the machine), checks the files it holds and runs the unpacked programs: the console offscreen, in an
# empty working folder, until it has started its set of three log files.
#
#   check_package.sh --cpack CPACK --config BUILD/CPackConfig.cmake [--controller IP]
#   check_package.sh --deb FILE.deb [--controller IP]
set -euo pipefail

cpack="" config="" deb="" controller=127.0.0.1
while [ $# -gt 0 ]; do
    case "$1" in
    --cpack) cpack=$2; shift 2 ;;
    --config) config=$2; shift 2 ;;
    --deb) deb=$2; shift 2 ;;
    --controller) controller=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

failures=0
checks=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() {
    checks=$((checks + 1))
}
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass; else fail "$what"; fi
}

tmp="$(mktemp -d "${TMPDIR:-/tmp}/check-package.XXXXXX")"
console_pid=""
cleanup() {
    if [ -n "$console_pid" ]; then
        kill "$console_pid" 2>/dev/null || true
        wait "$console_pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

if [ -z "$deb" ]; then
    [ -n "$cpack" ] && [ -n "$config" ] || { echo "give --deb or --cpack and --config" >&2; exit 2; }
    "$cpack" -G DEB --config "$config" -B "$tmp/out" >"$tmp/cpack.out" 2>&1 || {
        cat "$tmp/cpack.out" >&2
        echo "FAIL: cpack could not build the package" >&2
        exit 1
    }
    deb="$(ls "$tmp"/out/*.deb)"
fi
echo "package: $(basename "$deb")"

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
check "package name" test "$(field Package)" = pendulum-console
check "architecture is this machine's" test "$(field Architecture)" = "$(dpkg --print-architecture)"
check "version" test -n "$(field Version)"
depends="$(field Depends)"
echo "Depends: $depends"
# The package names alone, one a line; libfmt's name carries its library version.
names="$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")"
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    check "Depends names $lib" grep -Fxq "$lib" <<<"$names"
done
check "Depends names libfmt" grep -Eq '^libfmt[0-9]+$' <<<"$names"
# Computed dependencies carry the least version the binaries need.
check "Depends carries versions from the binaries" grep -q 'libc6 (>= ' <<<"$depends"
description="$(field Description)"
check "description names the compiled-in controller address $controller" \
    grep -qF "controller at $controller," <<<"$description"
check "description says how to build for another address" grep -qF -- "-DCONTROLLER_IP=" <<<"$description"

# Debian's own checker: no error and no warning (scripts/setup installs lintian).
if command -v lintian >/dev/null; then
    said="$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -E '^(E|W): ' || true)"
    check "lintian finds no error or warning: $said" test -z "$said"
fi

# Contents.
dpkg-deb --contents "$deb" >"$tmp/contents"
check "all files owned by root" test -z "$(awk '$2 != "root/root"' "$tmp/contents")"
root="$tmp/root"
dpkg-deb -x "$deb" "$root"
for program in pendulum-console pendulum-sim pendulum-report pendulum-web; do
    check "usr/bin/$program is an executable" test -x "$root/usr/bin/$program"
    page="$root/usr/share/man/man1/$program.1.gz"
    check "man page of $program" gzip -t "$page"
    if command -v groff >/dev/null; then
        warnings="$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)"
        check "man page of $program renders without warnings: $warnings" test -z "$warnings"
    fi
    check "man page of $program is named for it" grep -qi "^\.TH $program 1 " <(zcat "$page")
    missing="$(ldd "$root/usr/bin/$program" | grep 'not found' || true)"
    check "$program finds its libraries: $missing" test -z "$missing"
done
check "desktop entry" test -f "$root/usr/share/applications/org.pendulumconsole.Console.desktop"
check "AppStream metadata" test -f "$root/usr/share/metainfo/org.pendulumconsole.Console.metainfo.xml"
check "the page's service unit" test -f "$root/usr/lib/systemd/system/pendulum-web.service" -o \
    -f "$root/lib/systemd/system/pendulum-web.service"
check "the page's options" test -f "$root/usr/share/pendulum-console/pendulum-web.default"
check "the Prometheus rules" test -f "$root/usr/share/pendulum-console/prometheus/pendulum-web.rules.yml"
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$tmp/control-files"
check "postinst puts the options into /etc/default" grep -q 'postinst' "$tmp/control-files"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst >"$tmp/postinst"
check "postinst makes the pendulum group" grep -q 'groupadd --system pendulum' "$tmp/postinst"
check "postinst makes the site's log folder, group-writable and setgid" \
    grep -q 'install -d -m 2775 -o root -g pendulum /var/lib/pendulum' "$tmp/postinst"
check "icon" test -f "$root/usr/share/icons/hicolor/scalable/apps/org.pendulumconsole.Console.svg"
guide="$root/usr/share/doc/pendulum-console/operator-guide.md"
check "operator's guide" test -s "$guide"
# Every picture the guide shows is in the package beside it.
while read -r picture; do
    check "guide picture $picture" test -s "$(dirname "$guide")/$picture"
done < <(grep -o '](guide/[^)]*\.png)' "$guide" | sed 's/^](//; s/)$//' | sort -u)

# The unpacked programs run.
check "pendulum-sim --help" "$root/usr/bin/pendulum-sim" --help >/dev/null
check "pendulum-report --help" "$root/usr/bin/pendulum-report" --help >/dev/null

# The console starts offscreen and writes its first set of logs into its working folder.
mkdir "$tmp/work"
(cd "$tmp/work" && QT_QPA_PLATFORM=offscreen exec "$root/usr/bin/pendulum-console") \
    >"$tmp/console.out" 2>&1 &
console_pid=$!
logs_started() {
    compgen -G "$tmp/work/*.log" >/dev/null && compgen -G "$tmp/work/*.event" >/dev/null &&
        compgen -G "$tmp/work/*.hall" >/dev/null
}
# The set is complete once the parameter block's closing line of asterisks is in the event log.
set_complete() {
    logs_started && grep -q ': \*\{40\}$' "$tmp"/work/*.event
}
for ((i = 0; i < 300; i++)); do
    set_complete && break
    kill -0 "$console_pid" 2>/dev/null || break
    sleep 0.1
done
still_running=0
kill -0 "$console_pid" 2>/dev/null && still_running=1
kill "$console_pid" 2>/dev/null || true
wait "$console_pid" 2>/dev/null || true
console_pid=""
check "the console kept running (output: $(head -c 500 "$tmp/console.out"))" test "$still_running" = 1
check "the console started a log set" logs_started
if logs_started; then
    data="$(ls "$tmp"/work/*.log)"
    base="${data%.log}"
    check "the three logs share one name: $(ls "$tmp/work")" test -f "$base.event" -a -f "$base.hall"
    check "data log opens with banner and column header" \
        grep -q '^[0-9-]*_[0-9:]*~[ 0-9]*\*\*, Stat, ' "$data"
    check "event log holds the parameter block" grep -q ': \*\{40\}$' "$base.event"
    check "Hall-data log holds its banner" grep -q '\*\* v ' "$base.hall"
fi

echo "$checks passed, $failures failed"
[ "$failures" -eq 0 ]
