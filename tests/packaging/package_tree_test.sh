#!/bin/sh
# The installed tree, as `cmake --install` (into a DESTDIR) and `cpack -G TGZ` make it from a
# build: exactly the tool, its scripts, what the fleet's engines run (the osquery pack, the Fleet
# policies, the munki condition script), the manual page, the LaunchDaemon and the tool's and the
# manual's folders for /etc/paths.d and /etc/manpaths.d under the prefix, and nothing else
# (nothing under /usr/local), with their modes, each file the one the build made; the package is
# named after the version its tool prints; everything root runs lies under the prefix, and what
# the LaunchDaemon, the extension attributes and the check run is named there, never under /usr/local/bin or
# /usr/local/share; the tool's folder holds the tool and has the manual page in share/man beside
# it, and the manual's folder holds the manual page. cpack runs under a tight umask, which must not
# reach the package's folders. `cmake --install --prefix DIR` writes only under DIR.
#
# Usage: package_tree_test.sh BUILD_DIR SOURCE_DIR PREFIX MANUAL_PAGE
#   PREFIX and MANUAL_PAGE are absolute, as configured.
set -eu
build=$1 source=$2 prefix=${3#/} manual=${4#/}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
	echo "$*"
	status=1
}
status=0

if ! DESTDIR="$work/installed" cmake --install "$build" >"$work/install.log" 2>&1; then
	cat "$work/install.log"
	exit 1
fi
if ! (umask 077 && cpack -G TGZ -B "$work/out" --config "$build/CPackConfig.cmake") \
	>"$work/cpack.log" 2>&1; then
	cat "$work/cpack.log"
	exit 1
fi
set -- "$work"/out/*.tar.gz
archive=$1

# Every entry with its mode, as "MODE PATH" without a leading ./ or a trailing /, in name order.
tidy() { sed -e 's|^\([^ ]*\) \./|\1 |' -e 's|/$||' -e '/ \.\{0,1\}$/d' | sort -k 2; }
tar -tvzf "$archive" | awk '{ print substr($1, 1, 10), $NF }' | tidy >"$work/packaged"
(cd "$work/installed" && find . -exec ls -ld {} + | awk '{ print substr($1, 1, 10), $NF }') |
	tidy >"$work/installed.list"

# The folders from the root down to each of FOLDER... (relative), then the entries that follow.
folders() {
	for folder; do
		path=
		for part in $(echo "$folder" | tr / ' '); do
			path="$path${path:+/}$part"
			echo "drwxr-xr-x $path"
		done
	done
}
{
	folders "$prefix/bin" "$prefix/libexec" "$prefix/extension-attributes" "${manual%/*}" \
		"$prefix/share/osquery" "$prefix/share/fleet" "$prefix/share/munki"
	cat <<TREE
-rwxr-xr-x $prefix/bin/mdm-kelvarin
-rwxr-xr-x $prefix/libexec/inventory-report
-rwxr-xr-x $prefix/libexec/check
-rwxr-xr-x $prefix/extension-attributes/MDMClientStuck.sh
-rwxr-xr-x $prefix/extension-attributes/MDMClientStuckSince.sh
-rwxr-xr-x $prefix/extension-attributes/MDMIdentityError.sh
-rwxr-xr-x $prefix/extension-attributes/MDMKelvarinHealth.sh
-rwxr-xr-x $prefix/extension-attributes/MDMKelvarinLastHeal.sh
-rwxr-xr-x $prefix/extension-attributes/MDMSoftwareUpdatesStuck.sh
-rw-r--r-- $prefix/share/osquery/mdm-kelvarin.conf
-rw-r--r-- $prefix/share/fleet/mdm-kelvarin-policies.yml
-rwxr-xr-x $prefix/share/munki/mdm-kelvarin-condition.sh
-rw-r--r-- $prefix/com.brimol.mdm-kelvarin.plist
-rw-r--r-- $prefix/paths
-rw-r--r-- $prefix/manpath
-rwxr-xr-x $prefix/uninstall.sh
-rw-r--r-- $manual
TREE
} | sort -u -k 2 >"$work/expected"
for tree in packaged installed.list; do
	if ! diff -u "$work/expected" "$work/$tree"; then
		fail "the $tree tree differs from the expected one (-expected +actual)"
	fi
	if grep -q ' usr/local' "$work/$tree"; then
		fail "the $tree tree holds something under /usr/local"
	fi
done

# Each file is the one the build made, in both trees.
mkdir "$work/unpacked"
tar -xzf "$archive" -C "$work/unpacked"
while read -r installed built; do
	for tree in unpacked installed; do
		cmp "$work/$tree/$installed" "$built" || status=1
	done
done <<FILES
$prefix/bin/mdm-kelvarin $build/mdm-kelvarin
$prefix/libexec/inventory-report $build/packaging/inventory-report
$prefix/libexec/check $build/packaging/check
$prefix/extension-attributes/MDMClientStuck.sh $build/packaging/extension-attributes/MDMClientStuck.sh
$prefix/extension-attributes/MDMClientStuckSince.sh $build/packaging/extension-attributes/MDMClientStuckSince.sh
$prefix/extension-attributes/MDMIdentityError.sh $build/packaging/extension-attributes/MDMIdentityError.sh
$prefix/extension-attributes/MDMKelvarinHealth.sh $build/packaging/extension-attributes/MDMKelvarinHealth.sh
$prefix/extension-attributes/MDMKelvarinLastHeal.sh $build/packaging/extension-attributes/MDMKelvarinLastHeal.sh
$prefix/extension-attributes/MDMSoftwareUpdatesStuck.sh $build/packaging/extension-attributes/MDMSoftwareUpdatesStuck.sh
$prefix/share/osquery/mdm-kelvarin.conf $build/packaging/mdm-kelvarin.conf
$prefix/share/fleet/mdm-kelvarin-policies.yml $build/packaging/mdm-kelvarin-policies.yml
$prefix/share/munki/mdm-kelvarin-condition.sh $build/packaging/mdm-kelvarin-condition.sh
$prefix/com.brimol.mdm-kelvarin.plist $build/packaging/com.brimol.mdm-kelvarin.plist
$prefix/paths $build/packaging/paths
$prefix/manpath $build/packaging/manpath
$prefix/uninstall.sh $build/packaging/uninstall.sh
$manual $source/packaging/mdm-kelvarin.8
FILES

# The package is named after the version that its tool prints, and the installer shows that
# version too.
version=$("$work/unpacked/$prefix/bin/mdm-kelvarin" -version) || fail "the packaged tool's -version failed"
[ "${archive##*/}" = "mdm-kelvarin-$version.tar.gz" ] ||
	fail "the package ${archive##*/} holds the tool of version \"$version\""
grep -qx "set(CPACK_PACKAGE_VERSION \"$version\")" "$build/CPackConfig.cmake" ||
	fail "the installer's version is not the tool's \"$version\":" \
		"$(grep 'CPACK_PACKAGE_VERSION ' "$build/CPackConfig.cmake")"

# What root runs: the LaunchDaemon's program, the program each extension attribute runs, the one
# the check runs and the tool that one runs. Each is a file of the tree under the prefix.
installed=$work/installed
{
	sed -n '/<key>ProgramArguments<\/key>/,/<\/array>/s|.*<string>\(/[^<]*\)</string>.*|\1|p' \
		"$installed/$prefix/com.brimol.mdm-kelvarin.plist" | head -n 1
	for script in "$installed/$prefix"/extension-attributes/*.sh "$installed/$prefix/libexec/check"; do
		sed -n -e "s|^reporter='\(.*\)'\$|\1|p" -e "s|^checker='\(.*\)'\$|\1|p" "$script"
	done
	sed -n "s|^tool='\(.*\)'\$|\1|p" "$installed/$prefix/libexec/inventory-report"
} >"$work/run-by-root"
[ "$(wc -l <"$work/run-by-root")" -eq 7 ] || fail "not every program root runs was found:" \
	"$(cat "$work/run-by-root")"
while read -r program; do
	case $program in
	/usr/local/bin/* | /usr/local/share/*) fail "root runs $program, where a user may own the folder" ;;
	"/$prefix"/*) [ -x "$installed$program" ] || fail "root runs $program, which is not installed" ;;
	*) fail "root runs $program, outside the prefix /$prefix" ;;
	esac
done <"$work/run-by-root"

# The file the postinstall copies into /etc/paths.d names the tool's folder, which path_helper(8)
# adds to the PATH of login shells; man(1) looks in DIR/share/man for each DIR/bin on PATH.
paths=$(cat "$installed/$prefix/paths")
[ -x "$installed$paths/mdm-kelvarin" ] || fail "paths names \"$paths\", which holds no mdm-kelvarin"
case $paths in
*/bin) [ -f "$installed${paths%/bin}/share/man/man8/mdm-kelvarin.8" ] ||
	fail "no share/man/man8/mdm-kelvarin.8 beside $paths" ;;
*) fail "paths names \"$paths\", which man(1) does not look beside: not a folder named bin" ;;
esac

# Those who set MANPATH get the page through the file the postinstall copies into
# /etc/manpaths.d: one folder a line, which holds man8/mdm-kelvarin.8.
manpath=$(cat "$installed/$prefix/manpath")
[ "$manpath" = "/${manual%/man8/*}" ] || fail "manpath names \"$manpath\", not /${manual%/man8/*}"
[ -f "$installed$manpath/man8/mdm-kelvarin.8" ] || fail "no man8/mdm-kelvarin.8 in $manpath"

# Installed with another prefix, everything lands under it.
if ! DESTDIR="$work/moved" cmake --install "$build" --prefix /opt/elsewhere \
	>"$work/moved.log" 2>&1; then
	cat "$work/moved.log"
	exit 1
fi
outside=$(cd "$work/moved" && find . ! -type d ! -path './opt/elsewhere/*')
[ -z "$outside" ] || fail "cmake --install --prefix /opt/elsewhere wrote outside it: $outside"
[ -x "$work/moved/opt/elsewhere/bin/mdm-kelvarin" ] ||
	fail "cmake --install --prefix /opt/elsewhere put no bin/mdm-kelvarin there"
exit $status
