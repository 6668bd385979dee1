#!/bin/sh
# The package's tree, as `cpack -G TGZ` makes it from a build: exactly the tool, its manual page,
# the LaunchDaemon and the extension attributes under the prefix, with their modes, each file the
# one the build made. cpack runs under a tight umask, which must not reach the package's folders.
#
# Usage: package_tree_test.sh BUILD_DIR INSTALL_PREFIX SOURCE_DIR
set -eu
build=$1 prefix=${2#/} source=$3
[ -n "$prefix" ] && prefix="$prefix/"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (umask 077 && cpack -G TGZ -B "$work/out" --config "$build/CPackConfig.cmake") \
	>"$work/cpack.log" 2>&1; then
	cat "$work/cpack.log"
	exit 1
fi
set -- "$work"/out/*.tar.gz
archive=$1

# Every entry with its mode, in name order.
tar -tvzf "$archive" | awk '{ print $1, $NF }' | sort -k 2 >"$work/listing"
{
	folder=
	for part in $(echo "$prefix" | tr / ' '); do
		folder="$folder$part/"
		echo "drwxr-xr-x $folder"
	done
	cat <<TREE
drwxr-xr-x ${prefix}bin/
-rwxr-xr-x ${prefix}bin/mdm-kelvarin
drwxr-xr-x ${prefix}share/
drwxr-xr-x ${prefix}share/man/
drwxr-xr-x ${prefix}share/man/man8/
-rw-r--r-- ${prefix}share/man/man8/mdm-kelvarin.8
drwxr-xr-x ${prefix}share/mdm-kelvarin/
-rw-r--r-- ${prefix}share/mdm-kelvarin/com.brimol.mdm-kelvarin.plist
drwxr-xr-x ${prefix}share/mdm-kelvarin/extension-attributes/
-rwxr-xr-x ${prefix}share/mdm-kelvarin/extension-attributes/MDMClientStuck.sh
-rwxr-xr-x ${prefix}share/mdm-kelvarin/extension-attributes/MDMIdentityError.sh
-rwxr-xr-x ${prefix}share/mdm-kelvarin/extension-attributes/MDMSoftwareUpdatesStuck.sh
TREE
} | sort -k 2 >"$work/expected"
if ! diff -u "$work/expected" "$work/listing"; then
	echo "the package's tree differs from the expected one (-expected +actual)"
	exit 1
fi

mkdir "$work/tree"
tar -xzf "$archive" -C "$work/tree"
status=0
while read -r packaged built; do
	if ! cmp "$work/tree/$prefix$packaged" "$built"; then status=1; fi
done <<FILES
bin/mdm-kelvarin $build/mdm-kelvarin
share/man/man8/mdm-kelvarin.8 $source/packaging/mdm-kelvarin.8
share/mdm-kelvarin/com.brimol.mdm-kelvarin.plist $build/packaging/com.brimol.mdm-kelvarin.plist
share/mdm-kelvarin/extension-attributes/MDMClientStuck.sh $build/packaging/extension-attributes/MDMClientStuck.sh
share/mdm-kelvarin/extension-attributes/MDMIdentityError.sh $build/packaging/extension-attributes/MDMIdentityError.sh
share/mdm-kelvarin/extension-attributes/MDMSoftwareUpdatesStuck.sh $build/packaging/extension-attributes/MDMSoftwareUpdatesStuck.sh
FILES
exit $status
