#!/usr/bin/env bash
# Checks pendulum-web.service with systemd's own verifier (the unit's program pointed at the built
# one) and its exposure, and the console's AppStream metadata with appstreamcli.
#
#   check_service.sh --source SOURCE_DIR [--web BUILT_PENDULUM_WEB]
set -euo pipefail

source_dir="" web=""
while [ $# -gt 0 ]; do
    case "$1" in
    --source) source_dir=$2; shift 2 ;;
    --web) web=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
tmp="$(mktemp -d "${TMPDIR:-/tmp}/check-service.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
failures=0

appstreamcli validate --no-net --pedantic "$source_dir/data/org.pendulumconsole.Console.metainfo.xml" ||
    { echo "FAIL: AppStream metadata"; failures=$((failures + 1)); }

if [ -n "$web" ]; then
    unit="$tmp/pendulum-web.service"
    sed "s|^ExecStart=/usr/bin/pendulum-web |ExecStart=$web |" "$source_dir/data/pendulum-web.service" >"$unit"
    grep -q "^ExecStart=$web " "$unit" || { echo "FAIL: no ExecStart of /usr/bin/pendulum-web"; failures=$((failures + 1)); }
    # The man page is not installed here; the unit's reference to it is checked by the package test.
    systemd-analyze verify --man=no "$unit" || { echo "FAIL: systemd-analyze verify"; failures=$((failures + 1)); }
    exposure="$(systemd-analyze security --offline=yes "$unit" 2>/dev/null | sed -n 's/.*Overall exposure level for pendulum-web.service: \([0-9.]*\).*/\1/p')"
    echo "exposure: ${exposure:-?} (0 safest, 10 unprotected)"
    awk -v e="${exposure:-10}" 'BEGIN { exit !(e <= 2.5) }' || { echo "FAIL: exposure above 2.5"; failures=$((failures + 1)); }
    for option in DynamicUser=yes ProtectSystem=strict Restart=on-failure EnvironmentFile=-/etc/default/pendulum-web; do
        grep -qx "$option" "$unit" || { echo "FAIL: the unit lacks $option"; failures=$((failures + 1)); }
    done
    # The options file names only what the program takes.
    ( set -a; . "$source_dir/data/pendulum-web.default"; set +a
      # shellcheck disable=SC2086
      "$web" $PENDULUM_WEB_OPTIONS --help >/dev/null ) || { echo "FAIL: the default options are refused"; failures=$((failures + 1)); }
fi
echo "$failures failed"
[ "$failures" -eq 0 ]
