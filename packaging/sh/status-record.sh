# Reading a property list, above all the status record that every heal writes, with what every
# macOS from 11 on ships: plutil(1) and awk(1).
#
# `plutil -convert xml1 -o - FILE` writes FILE, in whatever format it is (XML or binary), to
# standard output as an XML property list, and ends with status 0; with status 1 when FILE cannot
# be read or decoded (plutil(1) since Mac OS X 10.2: "-o path ... Specifying - as the path outputs
# to stdout"; "exits 0 on success, and 1 on failure"). Core Foundation's XML writer, which it
# uses, puts every element on a line of its own, a dictionary's keys in order, each followed by
# its value, and writes a date in UTC to the second: <date>2026-12-18T03:08:31Z</date>. plutil
# reads the file itself, not through the preferences daemon, so it sees what the tool last wrote.
#
# Only the top level of a dictionary is read, and of it only the values that fit on one line:
#   KEY bool true|false
#   KEY integer N
#   KEY date SECONDS ISO       seconds since 1970 and the date as written (YYYY-MM-DDThh:mm:ssZ)
#   KEY string TEXT            without XML escapes; one that spans lines is left out
# for keys of letters, digits and "_"; arrays, dictionaries, data and reals are left out, as is
# a value of any form other than the above. A key that is left out reads as absent.

# plist_fields FILE: prints FILE's fields as above, one a line; false when plutil cannot read it.
plist_fields() {
	pf_xml=$(plutil -convert xml1 -o - "$1" 2>/dev/null) || return 1
	printf '%s\n' "$pf_xml" | awk '
		function trim(s) {
			sub(/^[ \t\r]+/, "", s)
			sub(/[ \t\r]+$/, "", s)
			return s
		}
		# The text of an element <tag>TEXT</tag> on the line, or "\001" when the line is not one.
		function inner(line, tag,   start, end) {
			start = "<" tag ">"
			end = "</" tag ">"
			if (substr(line, 1, length(start)) != start) return "\001"
			if (substr(line, length(line) - length(end) + 1) != end) return "\001"
			line = substr(line, length(start) + 1, length(line) - length(start) - length(end))
			if (index(line, "<") > 0) return "\001"
			return line
		}
		# TEXT without the five XML escapes; "\001" when another escape is left.
		function unescape(s,   t) {
			t = s
			gsub(/&lt;|&gt;|&amp;|&quot;|&apos;/, "", t)
			if (index(t, "&") > 0) return "\001"
			gsub(/&lt;/, "<", s)
			gsub(/&gt;/, ">", s)
			gsub(/&quot;/, "\"", s)
			gsub(/&apos;/, "'\''", s)
			gsub(/&amp;/, "\\&", s)
			return s
		}
		# Seconds since 1970 of a date in the civil calendar, in UTC.
		function seconds(y, m, d, hh, mm, ss,   era, yoe, doy, doe) {
			y -= (m <= 2)
			era = int(y / 400)
			yoe = y - era * 400
			doy = int((153 * (m > 2 ? m - 3 : m + 9) + 2) / 5) + d - 1
			doe = yoe * 365 + int(yoe / 4) - int(yoe / 100) + doy
			return (era * 146097 + doe - 719468) * 86400 + hh * 3600 + mm * 60 + ss
		}
		function value(key, line,   text, y, m, d, hh, mm, ss) {
			if (line == "<true/>") { print key " bool true"; return }
			if (line == "<false/>") { print key " bool false"; return }
			text = inner(line, "integer")
			if (text != "\001") {
				if (text ~ /^-?[0-9]+$/ && length(text) <= 15) print key " integer " text
				return
			}
			text = inner(line, "date")
			if (text != "\001") {
				if (text !~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z$/) return
				y = substr(text, 1, 4) + 0
				m = substr(text, 6, 2) + 0
				d = substr(text, 9, 2) + 0
				hh = substr(text, 12, 2) + 0
				mm = substr(text, 15, 2) + 0
				ss = substr(text, 18, 2) + 0
				if (y < 1970 || m < 1 || m > 12 || d < 1 || d > 31 || hh > 23 || mm > 59 || ss > 59) return
				printf "%s date %.0f %s\n", key, seconds(y, m, d, hh, mm, ss), text
				return
			}
			if (line == "<string/>") { print key " string "; return }
			text = inner(line, "string")
			if (text != "\001") {
				text = unescape(text)
				if (text != "\001") print key " string " text
			}
		}
		{
			line = trim($0)
			if (pending != "") {
				if (pending != "\001") value(pending, line)
				pending = ""
			} else if (depth == 1 && (key = inner(line, "key")) != "\001") {
				key = unescape(key)
				if (key ~ /^[A-Za-z0-9_]+$/) pending = key
				else pending = "\001"
			}
			if (line == "<dict>" || line == "<array>") depth++
			else if (line == "</dict>" || line == "</array>") depth--
		}
	'
}

# field FIELDS KEY TYPE: prints the value of KEY as TYPE among FIELDS (as plist_fields prints
# them); false when it has none.
field() {
	while IFS= read -r field_line; do
		case $field_line in
		"$2 $3 "*)
			printf '%s\n' "${field_line#"$2 $3 "}"
			return 0
			;;
		esac
	done <<FIELDS
$1
FIELDS
	return 1
}

# record_fields: prints the status record's fields when the record can be trusted: a regular file
# of at most 1 MiB, root's alone in folders that are root's alone (root_only), as the tool reads
# it; false otherwise, and when it cannot be read.
record_fields() {
	root_only "$record" || return 1
	[ -n "$(find "$record" -prune -type f -size -2049 -print 2>/dev/null)" ] || return 1
	plist_fields "$record"
}

# fresh_facts FIELDS NOW: prints the four facts of the record's FIELDS as the diagnose report does,
# when the run that wrote the record ended less than 65 minutes before NOW (seconds since 1970),
# not after it, and diagnosed all four; false otherwise.
fresh_facts() {
	ff_end=$(field "$1" LastRunEnd date) || return 1
	ff_end=${ff_end%% *}
	[ "$2" -ge "$ff_end" ] && [ "$(($2 - ff_end))" -lt 3900 ] || return 1
	for ff_fact in MDMEnrolled MDMIdentityError MDMClientStuck MDMSoftwareUpdatesStuck; do
		ff_value=$(field "$1" "$ff_fact" bool) || return 1
		echo "$ff_fact: $ff_value"
	done
}
