#!/usr/bin/env bash
# Checks the two Debian packages as dpkg sees them: check_packages.sh
# <mervaned .deb> <mervane .deb>. The headless package depends on nothing of
# Qt and names no package twice; the desktop package depends on it at the
# same version; the headless package's only maintainer script makes the
# station user from the shipped sysusers.d file and enables or starts
# nothing. The postinst is run for real, on a root folder of its own (as
# dpkg does with DPKG_ROOT), so this machine's users stay as they are.
set -euo pipefail
headless=$1 desktop=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

field() { dpkg-deb --field "$1" "$2"; }
depends_names() { field "$1" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sed '/^$/d'; }

[[ $(field "$headless" Package) == mervaned ]] || fail "$headless is not the package mervaned"
[[ $(field "$desktop" Package) == mervane ]] || fail "$desktop is not the package mervane"
version=$(field "$headless" Version)
for deb in "$headless" "$desktop"; do
  twice=$(depends_names "$deb" | sort | uniq -d)
  [[ -z $twice ]] || fail "$(basename "$deb") names twice: $twice"
done
if depends_names "$headless" | grep -i qt; then fail "mervaned depends on Qt"; fi
field "$desktop" Depends | tr ',' '\n' | grep -qx " *mervaned (= $version)" \
  || fail "mervane does not depend on mervaned (= $version): $(field "$desktop" Depends)"

dpkg-deb --control "$headless" "$work/control"
scripts=$(cd "$work/control" && ls | grep -Ex 'preinst|postinst|prerm|postrm|config' | tr '\n' ' ')
[[ $scripts == "postinst " ]] || fail "maintainer scripts: '$scripts', expected postinst alone"
[[ -x $work/control/postinst ]] || fail "postinst is not executable"
if grep -Eq 'systemctl|deb-systemd|invoke-rc.d|update-rc.d' "$work/control/postinst"; then
  fail "postinst enables or starts a service"
fi
grep -q 'systemd-sysusers.*mervane.conf' "$work/control/postinst" || fail "postinst does not run systemd-sysusers"

# The station user, made from the package's own files in a root of its own
# that has the group dialout, as Debian's base files give it.
root=$work/root
dpkg-deb --extract "$headless" "$root"
sysusers=$root/usr/lib/sysusers.d/mervane.conf
grep -Eq '^u +mervane ' "$sysusers" && grep -Eq '^m +mervane +dialout' "$sysusers" \
  || fail "sysusers.d file does not name mervane and dialout"
mkdir -p "$root/etc"
printf 'root:x:0:0:root:/root:/bin/bash\n' > "$root/etc/passwd"
printf 'root:x:0:\ndialout:x:20:\n' > "$root/etc/group"
for action in "configure" "configure $version"; do   # installed, then upgraded
  # shellcheck disable=SC2086
  DPKG_ROOT=$root sh -e "$work/control/postinst" $action || fail "postinst $action failed"
done
user=$(grep '^mervane:' "$root/etc/passwd" || true)
IFS=: read -r _ _ uid gid _ home shell <<< "$user"
[[ -n $user && $home == /var/lib/mervane ]] || fail "no user mervane with home /var/lib/mervane: '$user'"
[[ $uid -lt 1000 && $shell == */nologin ]] || fail "mervane is not a system user: '$user'"
grep -q "^mervane:x:$gid:" "$root/etc/group" || fail "mervane's group is not mervane"
grep -Eq '^dialout:x:20:(.*,)?mervane(,|$)' "$root/etc/group" || fail "mervane is not in dialout: $(grep ^dialout "$root/etc/group")"
[[ $(grep -c '^mervane:' "$root/etc/passwd") == 1 ]] || fail "the upgrade made mervane twice"

lintian --fail-on error,warning "$headless" "$desktop" || fail "lintian"
exit $((failures > 0))
