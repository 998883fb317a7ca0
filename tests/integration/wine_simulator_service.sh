# Sourced by the Windows test scripts: the service simulator as the registered Windows service
# "QuillmereVPN", through a small program of ours that speaks to advapi32 (in a new Wine prefix
# sc's exit codes and console output are not dependable). The sourcing script sets `runner` (the
# Wine runner) and `control` (that program).

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

service() { "$runner" "$control" "$@" </dev/null >/dev/null 2>&1; }

# start_simulator_service SIMULATOR_EXE RECORD_FILE [SIMULATOR ARGUMENTS...]: registers and starts
# the simulator as the service, recording to RECORD_FILE, and waits until it listens.
# In a new Wine prefix the first start of a service can outlast the service manager's wait (the
# program's first load), so a service that does not start is removed and registered again; a
# removed service can take a moment to go (error 1073 until then).
start_simulator_service() {
  local simulator=$1 record=$2 attempt tick
  shift 2
  local command
  command="$(windows_path "$simulator") --service --record $(windows_path "$record")"
  if [ $# -gt 0 ]; then command="$command $*"; fi
  service remove QuillmereVPN || true
  for attempt in 1 2 3 4 5; do
    for ((tick = 0; tick < 50; tick++)); do
      if service install QuillmereVPN "$command"; then
        if service start QuillmereVPN; then
          for ((tick = 0; tick < 300; tick++)); do
            grep -q '^listening' "$record" 2>/dev/null && return 0
            sleep 0.1
          done
          echo "the simulator service does not listen" >&2
          return 1
        fi
        break
      fi
      sleep 0.2
    done
    service remove QuillmereVPN || true
  done
  echo "the simulator service did not start" >&2
  return 1
}
