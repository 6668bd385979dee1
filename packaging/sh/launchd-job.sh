# The LaunchDaemon's job in launchd's system domain ($label).

# job_loaded: true while launchd has the job; `launchctl print` is the one answer to trust, as
# `launchctl load` ends with status 0 even when it fails.
job_loaded() {
	launchctl print "system/$label" >/dev/null 2>&1
}

# unload: boots the job out, when launchd has it, and waits up to 10 seconds until launchd has
# let it go: bootout returns before that, and a bootstrap meanwhile fails with "Bootstrap failed:
# 5: Input/output error". False when the job is still there.
unload() {
	job_loaded || return 0
	launchctl bootout "system/$label" >/dev/null 2>&1
	unload_waited=0
	while job_loaded; do
		[ "$unload_waited" -lt 10 ] || return 1
		sleep 1
		unload_waited=$((unload_waited + 1))
	done
}
