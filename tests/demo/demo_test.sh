#!/usr/bin/env bash
# Runs scripts/demo end to end as a fresh minimal Debian would: PATH holds only
# the programs of the packages such a system has (the essential and required
# ones) and of those `scripts/deps --demo` installs, so the demo cannot lean on
# anything the test packages bring (curl, git, ...); HOME and the demo's session
# are temporary. The demo is handed a velmora built for the sandbox's port and
# builds nothing.
#
#   tests/demo/demo_test.sh tour|sign_in_failures ROOT VELMORA SANDBOX_DIR PORT
#
# tour: the demo signs in, runs its whole tour, and its second synchronisation
# lists exactly the two changes the tour made in the Inbox; the sandbox keeps
# running until `scripts/demo stop`.
# sign_in_failures: when the sign-in cannot complete, the demo says why, names
# the log, stops the sandbox and fails, instead of waiting for the callback.
set -euo pipefail
case_name="$1" root="$2" velmora="$3" sandbox_dir="$4" port="$5"

work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-demo-test.XXXXXX")"
cleanup() {
  # A demo that failed half-way must not leave its sandbox behind.
  if [ -f "$work/session/sandbox.pid" ]; then kill "$(cat "$work/session/sandbox.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The programs of a minimal system and of the demo's packages, each linked by name
# into one directory; links such as awk (an alternative for mawk) count when they
# lead to such a program.
minimal_path() {
  local dir="$1" packages file real
  mkdir -p "$dir"
  packages="$( {
    dpkg-query -W -f='${binary:Package} ${Essential} ${Priority} ${db:Status-Abbrev}\n' |
      awk '$4 == "ii" && ($2 == "yes" || $3 == "required") { print $1 }'
    "$root/scripts/deps" --demo --list
  } | sort -u)"
  declare -A allowed=()
  while read -r real; do
    allowed["$real"]=1
  done < <(dpkg -L $packages 2>/dev/null | grep -E '^(/usr)?/s?bin/[^/]+$' | xargs -r realpath -e 2>/dev/null)
  local files=(/usr/local/bin/* /usr/bin/* /usr/sbin/* /bin/* /sbin/*) i=0
  while read -r real; do
    file="${files[i]}"
    i=$((i + 1))
    if [ -n "${allowed[$real]:-}" ] && [ -x "$real" ] && [ ! -e "$dir/${file##*/}" ]; then
      ln -s "$real" "$dir/${file##*/}"
    fi
  done < <(realpath -m "${files[@]}")
}
minimal_path "$work/bin"
[ ! -e "$work/bin/curl" ] || fail "curl is among the minimal programs"
[ -e "$work/bin/bash" ] && [ -e "$work/bin/awk" ] || fail "no bash or awk among the minimal programs"

# Runs scripts/demo ARGS in the clean environment (keeping the sanitizers' settings of a
# sanitizer build); its output goes to $work/out and $work/err.
demo() {
  env -i HOME="$work/home" PATH="$work/bin" LANG=C.UTF-8 TMPDIR="$work" \
    ${ASAN_OPTIONS+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    VELMORA_DEMO_SESSION="$work/session" VELMORA_DEMO_BROWSER=standin \
    VELMORA_DEMO_VELMORA="$velmora" VELMORA_DEMO_SANDBOX_DIR="$sandbox_dir" "$@" \
    > "$work/out" 2> "$work/err"
}
mkdir -p "$work/home"

# The JSON line printed right after the command line that starts with $1.
output_of() {
  awk -v cmd="$1" 'found { print; exit } index($0, cmd) == 1 { found = 1 }' "$work/out"
}

port_serves() { (exec 3<> "/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

run_tour() {
  local status=0
  demo VELMORA_DEMO_PORT="$port" "$root/scripts/demo" || status=$?
  if [ "$status" -ne 0 ]; then
    fail "scripts/demo exited with $status"
    cat "$work/out" "$work/err" >&2
    return
  fi
  grep -qx 'Signed in as: dana.whitfield@larkspur.example' "$work/out" || fail "no sign-in line"
  if grep -q '(skipped:' "$work/out"; then fail "the tour skipped steps: $(grep '(skipped:' "$work/out")"; fi
  grep -qxF "  export VELMORA_CONFIG=\"$work/session/config.json\"" "$work/out" || fail "no export line of the configuration"
  grep -qxF "  export PATH=\"$(dirname "$velmora"):$sandbox_dir:\$PATH\"" "$work/out" || fail "no export line of PATH"
  [ ! -s "$work/err" ] || fail "the tour wrote on standard error: $(cat "$work/err")"

  # The changes the tour made, as it printed them, and the second synchronisation.
  local read_id moved_id second
  read_id="$(awk '$1 == "$" && $3 == "mail" && $4 == "read" { print $5 }' "$work/out")"
  moved_id="$(awk '$1 == "$" && $3 == "mail" && $4 == "move" { print $5 }' "$work/out")"
  second="$(output_of '$ velmora mail delta --folder inbox --token ')"
  [ -n "$read_id" ] && [ -n "$moved_id" ] || fail "the tour did not read and move a message"
  [ "$read_id" != "$moved_id" ] || fail "the tour read and moved the same message"
  local messages removed
  messages="$(printf '%s' "$second" | grep -o '"messages":\[.*\],"removed"' || true)"
  removed="$(printf '%s' "$second" | grep -o '"removed":\[[^]]*\]' || true)"
  [ "$(printf '%s' "$messages" | grep -o '{"id":"' | wc -l)" -eq 1 ] ||
    fail "the second synchronisation lists other than one changed message: $second"
  printf '%s' "$messages" | grep -qF "{\"id\":\"$read_id\"" || fail "the read message $read_id is not among the changes: $second"
  printf '%s' "$messages" | grep -qF '"isRead":true' || fail "the changed message is not read: $second"
  [ "$removed" = "\"removed\":[\"$moved_id\"]" ] ||
    fail "the second synchronisation does not list the moved message $moved_id, and it alone, as removed: $second"

  port_serves "$port" || fail "the sandbox does not keep running after the tour"
  demo "$root/scripts/demo" stop || fail "scripts/demo stop failed"
  grep -qx 'The demo sandbox is stopped.' "$work/out" || fail "scripts/demo stop says: $(cat "$work/out")"
  ! port_serves "$port" || fail "the sandbox still serves after scripts/demo stop"
}

run_sign_in_failures() {
  # name | sandbox port | directory of the sandbox programs | what the demo must say
  # The demo's velmora signs in at $port: a sandbox on another port leaves the
  # sign-in link unanswered; a directory without the stand-in browser leaves
  # velmora's opener failing.
  local cases=(
    "sign-in page not answering|$((port + 1))|$sandbox_dir|the stand-in browser could not follow the sign-in link"
    "opener failing|$port|$work/no-browser|the stand-in browser could not follow the sign-in link"
  )
  mkdir -p "$work/no-browser"
  ln -s "$sandbox_dir/velmora-sandbox" "$work/no-browser/velmora-sandbox"
  local entry name sandbox_port dir want status
  for entry in "${cases[@]}"; do
    IFS='|' read -r name sandbox_port dir want <<< "$entry"
    status=0
    # The sign-in alone would wait five minutes; the guard only keeps a regression from hanging the suite.
    demo VELMORA_DEMO_PORT="$sandbox_port" VELMORA_DEMO_SANDBOX_DIR="$dir" timeout 90 "$root/scripts/demo" || status=$?
    if [ "$status" -eq 0 ] || [ "$status" -eq 124 ]; then
      fail "$name: scripts/demo exited with $status"
      continue
    fi
    grep -qF "scripts/demo: the demo account could not sign in: $want." "$work/err" ||
      fail "$name: the demo does not say why: $(cat "$work/err")"
    grep -qF "$work/session/browser.log" "$work/err" || fail "$name: the demo does not name the browser's log"
    [ -s "$work/session/browser.log" ] || fail "$name: the browser's log is empty"
    [ ! -f "$work/session/sandbox.pid" ] || fail "$name: the sandbox is still recorded as running"
    ! port_serves "$sandbox_port" || fail "$name: the sandbox still serves after the failure"
    if grep -q '^Signed in as' "$work/out"; then fail "$name: the demo says it signed in"; fi
    if grep -q '^== Unread mail' "$work/out"; then fail "$name: the tour went on after the failed sign-in"; fi
  done
}

case "$case_name" in
  tour) run_tour ;;
  sign_in_failures) run_sign_in_failures ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "ok: $case_name"
