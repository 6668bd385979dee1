# The minute of each hour at which the LaunchDaemon runs the heal: one of the Mac's own, derived
# from its hardware UUID, so that the Macs of a fleet spread their heals over the hour instead of
# all asking the MDM server in the same minute, and a Mac keeps its minute across reinstalls and
# upgrades.

# platform_uuid: prints the Mac's hardware UUID, the IOPlatformUUID property of its platform
# expert device. `ioreg -rd1 -c IOPlatformExpertDevice` shows that device's properties between
# braces, each on a line of its own as `"KEY" = VALUE` after the indent, a string value in double
# quotes: `"IOPlatformUUID" = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"`. `-w 0` keeps ioreg from
# clipping its lines to the width of a terminal, which it takes from standard output or, failing
# that, standard input. False, printing nothing, when ioreg fails or shows no such line.
platform_uuid() {
	pu_output=$(ioreg -rd1 -w 0 -c IOPlatformExpertDevice 2>/dev/null) || return 1
	while IFS= read -r pu_line; do
		case $pu_line in
		*'"IOPlatformUUID" = "'*'"')
			pu_line=${pu_line#*'"IOPlatformUUID" = "'}
			printf '%s\n' "${pu_line%'"'}"
			return 0
			;;
		esac
	done <<IOREG
$pu_output
IOREG
	return 1
}

# uuid_minute UUID: prints the minute, 0 to 59, that the hardware UUID gives: the FNV-1a hash (32
# bits) of the values of its 32 hexadecimal digits, in order and in either case (the hyphens do not
# count), mixed by two rounds of xor-shift-multiply so that UUIDs that differ in their last digits
# alone fall on minutes far apart, then taken modulo 60. False, printing nothing, for anything but
# a UUID (8-4-4-4-12 hexadecimal digits). Every product stays below 2^63, as the shell's
# arithmetic is a signed long.
uuid_minute() {
	um_x='[0-9A-Fa-f]'
	um_x4=$um_x$um_x$um_x$um_x
	# shellcheck disable=SC2254 # the unquoted patterns are meant as patterns
	case $1 in
	$um_x4$um_x4-$um_x4-$um_x4-$um_x4-$um_x4$um_x4$um_x4) ;;
	*) return 1 ;;
	esac
	um_rest=$1
	um_hash=2166136261
	while [ -n "$um_rest" ]; do
		um_digit=${um_rest%"${um_rest#?}"}
		um_rest=${um_rest#?}
		if [ "$um_digit" != - ]; then
			um_hash=$(((um_hash ^ 0x$um_digit) * 16777619 % 4294967296))
		fi
	done
	um_hash=$((((um_hash >> 16) ^ um_hash) * 73244475 % 4294967296))
	um_hash=$((((um_hash >> 16) ^ um_hash) * 73244475 % 4294967296))
	echo $((((um_hash >> 16) ^ um_hash) % 60))
}

# random_minute: prints a minute from 0 to 59 drawn from /dev/urandom, or from the process ID
# where that cannot be read.
random_minute() {
	rm_number=$(od -An -N2 -tu2 /dev/urandom 2>/dev/null | tr -d ' \n')
	case $rm_number in
	'' | *[!0-9]*) rm_number=$$ ;;
	esac
	# Leading zeros would make it octal.
	rm_number=${rm_number#"${rm_number%%[!0]*}"}
	echo $((${rm_number:-0} % 60))
}
