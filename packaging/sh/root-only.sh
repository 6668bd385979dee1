# Whether a path is root's alone, so that root may run or trust what it holds.

# not_root_only PATH... [FIND PRIMARIES]: prints what find(1) finds at PATH that root alone may not
# have made: a symbolic link, or anything not owned by root or writable by its group or by others;
# and find's own complaint when PATH is missing. Prints nothing when all is root's alone.
not_root_only() {
	find "$@" \( -type l -o ! -user 0 -o -perm -020 -o -perm -002 \) -print 2>&1
}

# root_only PATH [TOP]: true when PATH and each folder above it, up to TOP (/ when not given), is
# root's alone; a user who may write a folder above PATH may put another PATH in its place.
root_only() {
	ro_path=$1
	case $ro_path in /*) ;; *) return 1 ;; esac
	while [ -z "$(not_root_only "$ro_path" -prune)" ]; do
		[ "$ro_path" != "${2:-/}" ] || return 0
		[ "$ro_path" != / ] || return 1
		ro_path=${ro_path%/*}
		ro_path=${ro_path:-/}
	done
	return 1
}
