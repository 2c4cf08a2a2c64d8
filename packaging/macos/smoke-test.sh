#!/bin/bash
# The first Mac's smoke test of Vantle Studio.app, in one command:
#
#   packaging/macos/smoke-test.sh [--app] PATH [--keep] [--by-hand]
#   packaging/macos/smoke-test.sh --stand-ins-only
#   packaging/macos/smoke-test.sh --help
#
# PATH is the app ("Vantle Studio.app", from the release zip or build/release/package-macos/)
# or the zip itself; without it, build/release/package-macos/Vantle Studio.app of this checkout.
# The app runs five times from this checkout's loopback stand-ins for every download (those of
# `make demo`: a local server with a fake uv and fake FFmpeg tools, packaging/macos/smoke/),
# with a fresh home folder of its own, so nothing of yours is touched: a first launch on the
# packaged studio, then four warm launches on the smoke test's studio build, whose page tries a
# download, the page API, frames of other origins and a page alert; each launch ends another
# way (Cmd+Q, the menu's Quit, AppleScript's quit, that quit while an alert is open, Cmd+W).
# Each check prints one line:
#   PASS  what held, and what showed it
#   FAIL  what did not, and what was seen instead
#   MANUAL  what only a person can judge, and where to look
# and the run ends with "<n> passed, <n> failed" (exit status 1 when something failed).
#
# Keystrokes and menu clicks go through System Events: the terminal needs Accessibility
# permission (System Settings > Privacy & Security > Accessibility); without it those steps
# ask you to act and still check what happened. `osascript -e 'quit app ...'` may make macOS
# ask once whether the terminal may control the app. Needs: macOS 14 or newer on Apple
# silicon, python3 (Xcode's command-line tools or Homebrew) and, once, the network to install
# the studio's server (uvicorn, pinned in packaging/macos/smoke/uvicorn-requirements.txt) into
# the test's folder.
#
# --stand-ins-only starts only the stand-ins (any system with python3 and curl): checks that
# they serve uv and FFmpeg through their curl, prints "STAND-INS port=... pid=... tools=...",
# and stops them when standard input ends (Ctrl-D).
# --by-hand adds a last launch (with --inspect) for what only a person can judge: full screen,
# the microphone's questions, Safari's Develop menu, a drop from Finder, a save over a file;
# it runs until you quit the app.
# --keep keeps the test's folder (the app's home, logs and the stand-ins); it is kept anyway
# when a check failed.
#
# Written for the bash 3.2 macOS ships: no associative arrays, no mapfile.
set -u

here="$(cd "$(dirname "$0")" && pwd)"
checkout="$(cd "$here/../.." && pwd)"
smoke="$here/smoke"
default_app="$checkout/build/release/package-macos/Vantle Studio.app"

usage() {
  sed -n '2,/^set -u$/p' "$0" | sed -e '/^set -u$/d' -e 's/^# \{0,1\}//'
}

die() {
  echo "smoke-test.sh: $*" >&2
  exit 2
}

app=""
keep=0
by_hand=0
stand_ins_only=0
while [ $# -gt 0 ]; do
  case "$1" in
  -h | --help)
    usage
    exit 0
    ;;
  --app)
    [ $# -ge 2 ] || die "--app needs a path"
    app="$2"
    shift
    ;;
  --app=*) app="${1#--app=}" ;;
  --keep) keep=1 ;;
  --by-hand) by_hand=1 ;;
  --stand-ins-only) stand_ins_only=1 ;;
  -*) die "unknown option $1 (see --help)" ;;
  *)
    [ -z "$app" ] || die "one app only (got $app and $1)"
    app="$1"
    ;;
  esac
  shift
done

if [ $stand_ins_only -eq 0 ]; then
  [ -n "$app" ] || app="$default_app"
  case "$app" in
  *.app | *.app/) [ -f "$app/Contents/Info.plist" ] || die "no app at $app" ;;
  *.zip) [ -f "$app" ] || die "no zip at $app" ;;
  *) die "no app at $app (give the .app or its .zip)" ;;
  esac
  [ "$(uname -s)" = "Darwin" ] || die "the app runs on macOS only; on this system only --stand-ins-only works"
fi

if ! python3 -c 'import sys' >/dev/null 2>&1; then
  die "needs python3 (xcode-select --install, or brew install python)"
fi

# ---- Reporting --------------------------------------------------------------------------

passed=0
failed=0
manual=0
pass() {
  passed=$((passed + 1))
  echo "PASS  $*"
}
fail() {
  failed=$((failed + 1))
  echo "FAIL  $*"
}
manual() {
  manual=$((manual + 1))
  echo "MANUAL  $*"
}
note() { echo "      $*"; }

# ---- Helpers ----------------------------------------------------------------------------

work="$(mktemp -d "${TMPDIR:-/tmp}/vantle-smoke.XXXXXX")" || die "cannot make a folder"
app_pid=""
backend_pid=""
stand_ins_pid=""

# with_deadline SECONDS COMMAND...: runs COMMAND, ended after SECONDS; its status, 124 then.
with_deadline() {
  local seconds=$1 pid waited=0
  shift
  "$@" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ $waited -ge $((seconds * 10)) ]; then
      kill -TERM "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      return 124
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$pid"
}

sha256_of() { python3 -c 'import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],"rb").read()).hexdigest())' "$1"; }

# wait_for SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
wait_for() {
  local seconds=$1 end
  shift
  end=$((SECONDS + seconds))
  while [ $SECONDS -lt $end ]; do
    "$@" && return 0
    sleep 0.5
  done
  "$@"
}

alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

# stop_pid PID: TERM, then KILL after five seconds; for what this script started only.
stop_pid() {
  alive "$1" || return 0
  kill -TERM "$1" 2>/dev/null
  local end=$((SECONDS + 5))
  while alive "$1" && [ $SECONDS -lt $end ]; do sleep 0.2; done
  if alive "$1"; then kill -KILL "$1" 2>/dev/null; fi
}

start_stand_ins() {
  local out="$work/stand-ins.out"
  mkfifo "$work/stand-ins.in" || return 1
  python3 "$smoke/stand_ins.py" --root "$work/stand-ins" <"$work/stand-ins.in" >"$out" 2>&1 &
  stand_ins_pid=$!
  # Held open by this script: the stand-ins stop when it is closed (stop_stand_ins).
  exec 7>"$work/stand-ins.in"
  if ! wait_for 20 grep -q '^STAND-INS ' "$out"; then
    fail "the stand-ins did not start: $(cat "$out")"
    return 1
  fi
  stand_ins_line="$(grep '^STAND-INS ' "$out")"
  # "STAND-INS port=<n> pid=<n> tools=<folder> url=<address>"
  server_pid="${stand_ins_line#* pid=}"
  server_pid="${server_pid%% *}"
  tools="${stand_ins_line#* tools=}"
  tools="${tools% url=*}"
  base_url="${stand_ins_line##* url=}"
}

stop_stand_ins() {
  [ -n "$stand_ins_pid" ] || return 0
  exec 7>&-
  local end=$((SECONDS + 15))
  while alive "$stand_ins_pid" && [ $SECONDS -lt $end ]; do sleep 0.2; done
  stop_pid "$stand_ins_pid"
  wait "$stand_ins_pid" 2>/dev/null
  stand_ins_pid=""
}

check_stand_ins() {
  local uv_url sidecar got
  uv_url="$(python3 "$smoke/stand_ins.py" --print-addresses | head -n 1)"
  if with_deadline 30 "$tools/curl" -fsS -o "$work/uv.tar.gz" "$uv_url" &&
    with_deadline 30 "$tools/curl" -fsS -o "$work/uv.tar.gz.sha256" "$uv_url.sha256"; then
    sidecar="$(cut -d ' ' -f 1 "$work/uv.tar.gz.sha256")"
    got="$(sha256_of "$work/uv.tar.gz")"
    if [ "$got" = "$sidecar" ]; then
      pass "the stand-ins serve uv at $uv_url through $tools/curl (SHA-256 $got, as its checksum file says)"
    else
      fail "uv from the stand-ins has SHA-256 $got, its checksum file says $sidecar"
    fi
  else
    fail "$tools/curl could not fetch $uv_url from the stand-ins ($base_url)"
  fi
  local ffmpeg_url
  ffmpeg_url="$(python3 "$smoke/stand_ins.py" --print-addresses | sed -n 's/^ffmpeg //p' | head -n 1)"
  if with_deadline 30 "$tools/curl" -fsSL -o "$work/ffmpeg.zip" "$ffmpeg_url" &&
    python3 -c 'import sys,zipfile; sys.exit(0 if "ffmpeg" in zipfile.ZipFile(sys.argv[1]).namelist() else 1)' "$work/ffmpeg.zip"; then
    pass "the stand-ins redirect $ffmpeg_url to a zip holding ffmpeg"
  else
    fail "no FFmpeg zip behind $ffmpeg_url"
  fi
}

# stop_backend: the backend of the last launch, if that pid is still a uvicorn (never a pid
# the system gave to another program since).
stop_backend() {
  case "$(ps -p "${backend_pid:-0}" -o command= 2>/dev/null)" in
  *uvicorn*) stop_pid "$backend_pid" ;;
  esac
}

cleanup() {
  stop_pid "$app_pid"
  stop_backend
  stop_stand_ins
  if [ $keep -eq 1 ] || [ $failed -gt 0 ]; then
    echo "The test's folder is kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- Stand-ins only ---------------------------------------------------------------------

if [ $stand_ins_only -eq 1 ]; then
  start_stand_ins || exit 1
  check_stand_ins
  echo "$stand_ins_line"
  echo "The stand-ins run until standard input ends (Ctrl-D)."
  while read -r _; do :; done
  stop_stand_ins
  if alive "$server_pid"; then
    fail "the stand-ins' server (pid $server_pid) still runs after they were stopped"
  else
    pass "the stand-ins stopped (server pid $server_pid gone)"
  fi
  echo "$passed passed, $failed failed"
  [ $failed -eq 0 ]
  exit
fi

# ---- The app ----------------------------------------------------------------------------

if [ "${app%.zip}" != "$app" ]; then
  # ditto unpacks as the Finder does, keeping what the zip holds (quarantine included).
  ditto -x -k "$app" "$work/unzipped" || die "cannot unzip $app"
  app="$(find "$work/unzipped" -maxdepth 1 -name '*.app' | head -n 1)"
  [ -n "$app" ] || die "no .app in the zip"
fi
app="$(cd "$app" && pwd)"
plist_value() { python3 -c 'import plistlib,sys; print(plistlib.load(open(sys.argv[1],"rb"))[sys.argv[2]])' "$app/Contents/Info.plist" "$1"; }
app_id="$(plist_value CFBundleIdentifier)"
app_name="$(plist_value CFBundleName)"
exe="$app/Contents/MacOS/$(plist_value CFBundleExecutable)"
echo "Testing $app ($app_id) in $work"

# -- The bundle as macOS judges it.
if out="$(codesign --verify --deep --strict --verbose=2 "$app" 2>&1)"; then
  pass "codesign --verify --deep --strict: $(echo "$out" | tr '\n' ' ')"
else
  fail "codesign --verify --deep --strict: $(echo "$out" | tr '\n' ' ') (a downloaded copy would be called damaged)"
fi
spctl_out="$(spctl --assess --type execute --verbose=4 "$app" 2>&1)"
spctl_status=$?
quarantined="no"
xattr -p com.apple.quarantine "$app" >/dev/null 2>&1 && quarantined="yes"
case "$spctl_status" in
0) pass "spctl --assess: accepted ($(echo "$spctl_out" | tr '\n' ' ')): it opens with a double click" ;;
3)
  pass "spctl --assess: rejected ($(echo "$spctl_out" | tr '\n' ' ')), quarantined: $quarantined"
  note "a user who downloads it sees that Apple cannot verify it, and opens it with System"
  note "Settings > Privacy & Security > Open Anyway (README, \"An app that is not notarized\")"
  ;;
*) fail "spctl --assess gave no verdict (status $spctl_status): $spctl_out" ;;
esac

# -- The studio's server for the Mac's python3, and the stand-ins.
python="$(python3 -c 'import sys; print(getattr(sys, "_base_executable", None) or sys.executable)')"
echo "Installing the studio's server (uvicorn) for $python into the test's folder"
if ! with_deadline 300 python3 -m pip install --quiet --disable-pip-version-check --no-deps \
  --only-binary=:all: --require-hashes --target "$work/site" \
  -r "$smoke/uvicorn-requirements.txt" >"$work/pip.log" 2>&1; then
  fail "pip could not install packaging/macos/smoke/uvicorn-requirements.txt: $(tail -n 3 "$work/pip.log")"
  exit 1
fi
start_stand_ins || exit 1
check_stand_ins

home="$work/home"
mkdir -p "$home/Downloads"
data="$home/Library/Application Support/$app_id"
logs="$home/Library/Logs/$app_id"
shell_log="$logs/shell.log"
backend_log="$logs/backend.log"
real_home="$(python3 -c 'import os,pwd; print(pwd.getpwuid(os.getuid()).pw_dir)')"

# System Events for keys and menus, when the terminal may use it.
ax=0
if [ "$(with_deadline 20 osascript -e 'tell application "System Events" to get UI elements enabled' 2>/dev/null)" = "true" ]; then
  ax=1
else
  manual "the terminal has no Accessibility permission: the steps that need keys or clicks ask you"
  note "to act (System Settings > Privacy & Security > Accessibility lets them run by themselves)"
fi
# events SCRIPT: AppleScript lines run inside System Events' tell block of the app's process.
events() {
  with_deadline 30 osascript -e 'tell application "System Events"' \
    -e "tell (first process whose unix id is $app_pid)" -e "$1" -e 'end tell' -e 'end tell' 2>&1
}

lines_before=0
count_lines() { if [ -f "$1" ]; then wc -l <"$1" | tr -d ' '; else echo 0; fi; }
# Lines the current launch added to FILE.
new_lines() { [ -f "$1" ] && tail -n +"$((lines_before + 1))" "$1"; }
backend_before=0
new_backend_lines() { [ -f "$backend_log" ] && tail -n +"$((backend_before + 1))" "$backend_log"; }
in_shell_log() { new_lines "$shell_log" | grep -q "$1"; }
in_backend_log() { new_backend_lines | grep -q "$1"; }

app_gone() { ! alive "$app_pid"; }
launch_settled() { in_shell_log "Studio ready at " || in_shell_log "ERROR: " || app_gone; }

# run_app OUT [ARGUMENTS...]: the app as the test starts it, its output to OUT.
run_app() {
  local out="$1"
  shift
  env HOME="$home" PATH="$tools:/usr/bin:/bin:/usr/sbin:/sbin" NO_PROXY="127.0.0.1,localhost" \
    FAKE_UV_PYTHON="$python" FAKE_UV_SITE="$work/site" "$exe" "$@" >"$out" 2>&1
}

# launch N [ARGUMENTS...]: starts the app, waits for its studio; sets backend_pid and
# backend_port (from the launch's last "Backend started": an earlier one may have lost its port).
launch() {
  local n="$1"
  shift
  lines_before="$(count_lines "$shell_log")"
  backend_before="$(count_lines "$backend_log")"
  run_app "$work/app-$n.out" "$@" &
  app_pid=$!
  backend_pid=""
  backend_port=""
  if ! wait_for 240 launch_settled; then
    fail "launch $n: no studio after 240 s; the log's last lines: $(new_lines "$shell_log" | tail -n 3 | tr '\n' ' ')"
    return 1
  fi
  if ! in_shell_log "Studio ready at "; then
    fail "launch $n did not reach the studio: $(new_lines "$shell_log" | grep -E 'ERROR: |hint: ' | tr '\n' ' ')$(alive "$app_pid" || echo "(the app ended: $(tail -n 3 "$work/app-$n.out" | tr '\n' ' '))")"
    return 1
  fi
  local started
  started="$(new_lines "$shell_log" | grep 'Backend started: pid ' | tail -n 1)"
  # "Backend started: pid <n>, port <n>"
  backend_pid="${started#*pid }"
  backend_pid="${backend_pid%%,*}"
  backend_port="${started##*port }"
  return 0
}

# expect_exit HOW: the app ends within 20 s, its backend with it, and the log says so.
expect_exit() {
  local how="$1" start=$SECONDS
  if ! wait_for 20 app_gone; then
    fail "$how did not end the app within 20 s (pid $app_pid still runs; stopped now)"
    stop_pid "$app_pid"
    stop_backend
    app_pid=""
    return
  fi
  local left=""
  alive "$backend_pid" && left="the backend (pid $backend_pid) still runs"
  if [ -n "$backend_port" ] && curl -s -m 2 -o /dev/null "http://127.0.0.1:$backend_port/"; then
    left="$left${left:+; }port $backend_port still answers"
  fi
  if [ -n "$left" ]; then
    fail "$how ended the app, but $left"
    stop_backend
  elif ! in_shell_log "Shell exiting"; then
    fail "$how ended the app without its exit (no \"Shell exiting\" in shell.log: window places and the backend's stop are skipped)"
  else
    pass "$how ended the app in $((SECONDS - start)) s; backend pid $backend_pid gone, port $backend_port closed, \"Shell exiting\" logged"
  fi
  app_pid=""
}

# pid_of_front: the pid of the frontmost app (lsappinfo; System Events when it says none).
pid_of_front() {
  local pid
  pid="$(lsappinfo info -only pid "$(lsappinfo front 2>/dev/null)" 2>/dev/null | sed -n 's/.*"pid"=\([0-9]*\).*/\1/p')"
  [ -n "$pid" ] || pid="$(with_deadline 20 osascript -e 'tell application "System Events" to get unix id of first process whose frontmost is true' 2>/dev/null)"
  echo "$pid"
}
app_in_front() { [ "$(pid_of_front)" = "$app_pid" ]; }
describe_front() {
  local pid
  pid="$(pid_of_front)"
  echo "pid ${pid:-none} ($(ps -p "${pid:-0}" -o comm= 2>/dev/null || echo "?"))"
}

# check_front N HOW [WHY]: the app is the frontmost app within 10 s; WHY, when it is not, says
# what may explain it.
check_front() {
  if wait_for 10 app_in_front; then
    pass "launch $1: $2 the app is frontmost (lsappinfo front: pid $app_pid)"
  else
    fail "launch $1: $2 the app is not frontmost: $(describe_front) is${3:+ ($3)}"
  fi
}

# The studio's port, the same on every launch (its origin keeps the window's storage): the
# first launch's, and what each later one used.
first_port=""
check_port() {
  if [ -z "$backend_port" ]; then
    fail "launch $1: no \"Backend started: pid N, port P\" in shell.log"
  elif [ -z "$first_port" ]; then
    first_port="$backend_port"
    first_port_launch="$1"
  elif [ "$backend_port" = "$first_port" ]; then
    pass "launch $1's studio runs on port $backend_port, as launch $first_port_launch's did (shell.log's last \"Backend started\")"
  else
    fail "launch $1's studio runs on port $backend_port, launch $first_port_launch's ran on $first_port: the window's storage of that origin is lost ($(cat "$data/studio-port.json" 2>/dev/null))"
  fi
}

# check_outsider_refused N: a program without the window's session cookie gets 403 from the
# studio; the backend's secret is kept to look for in the logs at the end.
secrets=""
check_outsider_refused() {
  [ -n "$backend_port" ] || return 0
  local code secret
  code="$(curl --noproxy '*' -s -m 5 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$backend_port/")"
  if [ "$code" = "403" ]; then
    pass "launch $1: a request without the session cookie gets 403 from the studio (curl http://127.0.0.1:$backend_port/)"
  else
    fail "launch $1: curl without the session cookie got ${code:-no answer} from http://127.0.0.1:$backend_port/ (403 expected: any program here reaches the studio)"
  fi
  # "ps -E" shows the environment of one's own processes.
  secret="$(ps -wwE -o command= -p "${backend_pid:-0}" 2>/dev/null | tr ' ' '\n' | sed -n 's/^ZEFRA_SESSION_SECRET=//p' | head -n 1)"
  if [ -n "$secret" ]; then
    secrets="$secrets $secret"
  else
    note "(the backend's environment showed no ZEFRA_SESSION_SECRET: this launch's secret is not looked for in the logs)"
  fi
}

# check_no_store_clear N: a warm launch leaves the web views' store alone.
check_no_store_clear() {
  if in_shell_log "Removed the website data of earlier launches"; then
    fail "launch $1 cleared the website data again: $(new_lines "$shell_log" | grep 'Removed the website data' | head -n 1)"
  else
    pass "launch $1 left the website data alone (no \"Removed the website data of earlier launches\" this time)"
  fi
}

# press_page_button TEXT: presses the studio page's button whose name holds TEXT (System
# Events); "pressed", or "no button" when none was found.
press_page_button() {
  events "set frontmost to true
      repeat with e in (entire contents of window 1)
        try
          if role of e is \"AXButton\" and ((name of e as text) contains \"$1\" or (description of e as text) contains \"$1\") then
            perform action \"AXPress\" of e
            return \"pressed\"
          end if
        end try
      end repeat
      return \"no button\""
}

# mode_of PATH: its permission bits, as octal ("700").
mode_of() { stat -f %Lp "$1" 2>/dev/null || echo "missing"; }

# -- Launch 1: the first launch, on the packaged studio.
echo "Launch 1: first launch (provisions from the stand-ins)"
if launch 1; then
  pass "the first launch reached the studio: $(new_lines "$shell_log" | grep 'Studio ready at ' | tail -n 1 | cut -d ' ' -f 2-)"
  loaded="$(new_lines "$shell_log" | grep 'Launcher page loaded' | head -n 1)"
  case "$loaded" in
  *"secure context: yes"*) pass "the launcher showed, answered through the page API and is a secure context (shell.log: ${loaded#* })" ;;
  "") fail "the launcher page never asked for its state (no \"Launcher page loaded\" in shell.log): it did not load, or the page API did not reach the shell" ;;
  *) fail "the launcher is not a secure context (shell.log: ${loaded#* }): its clipboard copy cannot work" ;;
  esac
  if wait_for 20 in_backend_log '"GET /api/status HTTP'; then
    pass "the window shows the studio page: it asked its backend for /api/status (backend.log)"
  else
    fail "the studio page never asked its backend for /api/status: $(new_backend_lines | tail -n 3 | tr '\n' ' ')"
  fi
  if [ -s "$shell_log" ] && [ -s "$backend_log" ]; then
    pass "the logs are in ~/Library/Logs/$app_id (with this test's home: $logs): shell.log, backend.log"
  else
    fail "no shell.log and backend.log in $logs: $(find "$logs" 2>&1 | tr '\n' ' ')"
  fi
  if [ $ax -eq 1 ]; then
    windows="$(events 'get name of every window')"
    pass "System Events sees the app's windows: $windows"
  fi
  check_front 1 "started from a terminal,"
  check_port 1
  check_outsider_refused 1
  for folder in "$data" "$logs"; do
    mode="$(mode_of "$folder")"
    if [ "$mode" = "700" ]; then
      pass "${folder#"$home"/} (in the test's home) is mode 700 (stat -f %Lp): only you may read it"
    else
      fail "${folder#"$home"/} (in the test's home) is mode $mode (stat -f %Lp), not 700: other users may read the studio's data or logs"
    fi
  done
  cleared="$(new_lines "$shell_log" | grep 'Removed the website data of earlier launches' | head -n 1)"
  marker="$data/website-data/.earlier-website-data-removed"
  if [ -n "$cleared" ] && [ -f "$marker" ]; then
    pass "the first launch cleared the website data of earlier launches once (shell.log: ${cleared#* }; marker ${marker#"$home"/})"
  else
    fail "the first launch's one-time clear of earlier website data: shell.log says \"${cleared:-nothing}\", marker ${marker#"$home"/}: $([ -f "$marker" ] && echo present || echo missing)"
  fi
  manual "look at the window: the studio page (\"Vantle Studio\" demo studio), the menu bar names $app_name, no white flash before the launcher painted"
  if [ $ax -eq 1 ]; then
    events 'set frontmost to true' >/dev/null
    sleep 1
    events 'keystroke "q" using command down' >/dev/null
  else
    manual "press Cmd+Q in $app_name now (the script waits 60 s)"
    wait_for 60 app_gone
  fi
  expect_exit "Cmd+Q"
fi
stop_pid "$app_pid"
stop_backend

# -- The smoke test's studio build, in the slot the shell prefers over the packaged one.
token="smoke-$$-$RANDOM"
rm -rf "$data/studio_override"
mkdir -p "$data" && cp -R "$smoke/studio" "$data/studio_override"
printf '{"token": "%s"}\n' "$token" >"$data/studio_override/smoke.json"

# -- Launch 2: warm, on the smoke studio: page API, foreign frame, download, the menu's Quit.
echo "Launch 2: warm launch on the smoke test's studio"
if launch 2; then
  if wait_for 30 in_backend_log 'REPORT studio-loaded'; then
    pass "the warm launch shows the smoke studio: $(new_backend_lines | grep -o 'REPORT studio-loaded.*' | head -n 1)"
  else
    fail "the smoke studio's page never reported (backend.log: $(new_backend_lines | tail -n 3 | tr '\n' ' '))"
  fi
  if in_backend_log 'session cookie checked: yes'; then
    pass "the smoke studio asks for the window's session cookie, and the page loaded with it (backend.log: \"session cookie checked: yes\")"
  else
    fail "the smoke studio was started without a session secret (backend.log: $(new_backend_lines | grep -o 'session cookie checked.*' | head -n 1))"
  fi
  check_port 2
  check_outsider_refused 2
  check_no_store_clear 2

  wait_for 10 in_backend_log 'REPORT studio-api' >/dev/null
  api="$(new_backend_lines | grep -o 'REPORT studio-api.*' | head -n 1)"
  case "$api" in
  *"studio-api rejected"* | *"studio-api none"*) pass "the studio page may not use the page API: ${api#REPORT }" ;;
  "") fail "the studio page's try of the page API never reported" ;;
  *) fail "the studio page reached the page API: ${api#REPORT }" ;;
  esac
  # Two frames of other origins in the studio page: a data: one (loads, an origin of its own)
  # and the studio's server as "localhost" (another host: the window may refuse to load it).
  for frame in data other-host; do
    wait_for 25 in_backend_log "REPORT frame-api $frame " >/dev/null
    said="$(new_backend_lines | grep -o "REPORT frame-api $frame .*" | head -n 1)"
    said="${said#REPORT frame-api "$frame" }"
    loaded="no"
    in_backend_log "GET /frame.html?for=$frame " && loaded="yes"
    case "$said" in
    rejected* | none*) pass "a $frame frame in the studio page is refused the page API: $said" ;;
    "no answer"*)
      if [ "$frame" = "other-host" ] && [ "$loaded" = "no" ]; then
        pass "a frame of another host is not even loaded ($(new_lines "$shell_log" | grep -o 'navigation to http://localhost[^ ]* refused' | head -n 1))"
      else
        fail "the $frame frame told nothing (loaded: $loaded)"
      fi
      ;;
    "") fail "the $frame frame's outcome never reached backend.log" ;;
    *) fail "a $frame frame reached the page API: $said" ;;
    esac
  done

  # A second start while this one runs: it hands over to the first, which comes to the front.
  open -a Finder >/dev/null 2>&1
  sleep 1
  run_app "$work/app-2-again.out" &
  again_pid=$!
  again_gone() { ! alive "$again_pid"; }
  if wait_for 20 again_gone; then
    wait "$again_pid"
    again_status=$?
    running="$(lsappinfo list 2>/dev/null | grep -cF "bundleID=\"$app_id\"")"
    if [ "$again_status" -ne 0 ]; then
      fail "a second start while the app ran ended with status $again_status: $(tail -n 2 "$work/app-2-again.out" | tr '\n' ' ')"
    elif [ "$running" != "1" ]; then
      fail "after a second start lsappinfo lists $running apps of $app_id, not one (another copy of yours running counts too)"
    else
      pass "a second start ended at once (status 0) and lsappinfo lists one $app_id"
    fi
    check_front 2 "after a second start (with Finder in front)," \
      "macOS 14 may refuse an activation another process asked for"
  else
    fail "a second start while the app ran did not end within 20 s (pid $again_pid; stopped now): two copies run"
    stop_pid "$again_pid"
  fi

  # The download: the page's button, then the save panel's default button.
  pressed=""
  if [ $ax -eq 1 ]; then
    pressed="$(press_page_button smoke-download)"
    if [ "$pressed" != "pressed" ]; then
      events 'keystroke space' >/dev/null  # the button has the focus
    fi
    sleep 3
    if [ "$(events 'exists sheet 1 of window 1')" = "true" ] || [ "$(events 'count windows')" -gt 1 ] 2>/dev/null; then
      note "a save panel opened; pressing its default button (Save)"
      events 'keystroke return' >/dev/null
    else
      note "no save panel seen after the click"
    fi
  else
    manual "click \"Download smoke-download.txt\" in the studio and press Save (the script waits 90 s)"
  fi
  landed=""
  find_download() {
    landed="$(grep -l "$token" "$home/Downloads"/smoke-download*.txt "$real_home/Downloads"/smoke-download*.txt 2>/dev/null | head -n 1)"
    [ -n "$landed" ]
  }
  if wait_for 90 find_download; then
    pass "the download landed where it was saved: $landed ($(new_lines "$shell_log" | grep -i 'download' | tail -n 1))"
    case "$landed" in "$real_home"/*) note "(in your own Downloads: delete it when done)" ;; esac
  else
    fail "no smoke-download*.txt with this run's token in $home/Downloads or $real_home/Downloads (button: ${pressed:-by hand}; shell.log: $(new_lines "$shell_log" | grep -i 'download' | tail -n 2 | tr '\n' ' '))"
  fi
  manual "the save panel (if one opened) proposed smoke-download.txt in Downloads and no \"access files in your Downloads folder\" prompt appeared"

  if [ $ax -eq 1 ]; then
    quit_item="$(events 'set frontmost to true
      delay 0.5
      set appMenu to menu 1 of menu bar item 2 of menu bar 1
      set quitItem to first menu item of appMenu whose name starts with "Quit"
      set itemName to name of quitItem
      click quitItem
      return itemName')"
    note "clicked the app menu's \"$quit_item\""
  else
    manual "choose $app_name > Quit in the menu bar with the mouse now (the script waits 60 s)"
    wait_for 60 app_gone
  fi
  expect_exit "the menu's Quit"
fi
stop_pid "$app_pid"
stop_backend

# -- Launch 3: warm; quit by AppleScript, as the Dock and a logout ask.
echo "Launch 3: warm launch, quit by AppleScript"
if launch 3; then
  check_port 3
  out="$(with_deadline 60 osascript -e "quit app \"$app_name\"" 2>&1)" ||
    note "osascript: $out (allow the terminal to control $app_name if macOS asked)"
  expect_exit "osascript -e 'quit app \"$app_name\"'"
fi
stop_pid "$app_pid"
stop_backend

# -- Launch 4: warm; the same quit while the page shows an alert.
echo "Launch 4: warm launch, quit while a page alert is open"
if launch 4; then
  check_port 4
  wait_for 30 in_backend_log 'REPORT studio-loaded' >/dev/null
  if [ $ax -eq 1 ]; then
    pressed="$(press_page_button smoke-alert)"
  else
    manual "click \"Show an alert (smoke-alert)\" in the studio (the script waits 60 s)"
    pressed="by hand"
  fi
  if wait_for 60 in_backend_log 'REPORT alert-open'; then
    sleep 1
    out="$(with_deadline 60 osascript -e "quit app \"$app_name\"" 2>&1)" ||
      note "osascript: $out"
    expect_exit "osascript's quit while a page alert is open"
  else
    fail "the studio page never opened its alert (button: $pressed): the quit during an alert is not checked"
  fi
fi
stop_pid "$app_pid"
stop_backend

# -- Launch 5: warm; Cmd+W closes the only window, which ends the app.
echo "Launch 5: warm launch, closed with Cmd+W"
if launch 5; then
  check_port 5
  if [ $ax -eq 1 ]; then
    events 'set frontmost to true' >/dev/null
    sleep 1
    events 'keystroke "w" using command down' >/dev/null
  else
    manual "press Cmd+W in $app_name now (the script waits 60 s)"
    wait_for 60 app_gone
  fi
  expect_exit "Cmd+W"
fi
stop_pid "$app_pid"
stop_backend

# -- By hand: what only a person can judge, in a launch with the Web Inspector available.
if [ $by_hand -eq 1 ]; then
  echo "Launch 6: by hand, with --inspect; quit the app when done (the script waits 15 min)"
  if launch 6 --inspect; then
    manual "click \"Full screen\": the window fills the screen; Escape leaves full screen"
    manual "click \"Microphone\": the app asks first, then macOS asks for the microphone"
    manual "Safari > Develop (Safari Settings > Advanced) lists this window now, and did not in the launches without --inspect"
    manual "drag a file from Finder onto \"Drop a file from Finder here\": its name shows there"
    manual "click \"Download smoke-download.txt\" twice, saving over the same file: macOS asks to Replace; no \"access files in your Downloads folder\" prompt"
    wait_for 900 app_gone
    new_backend_lines | grep -Eo 'REPORT (fullscreen|microphone|drop).*' | while read -r said; do
      note "the page told: ${said#REPORT }"
    done
    expect_exit "your quit"
  fi
  stop_pid "$app_pid"
  stop_backend
else
  manual "run again with --by-hand for full screen and Escape, the microphone's questions, --inspect and Safari's Develop menu, a drop from Finder, a save over an existing download"
fi
manual "set a proxy in the app's network settings (optional: a loopback one that logs what it is asked): the studio's outside loads go through it"
manual "save a proxy password: macOS's Keychain asks whether $app_name may keep it"
manual "log out with the app open: the logout goes through and ~/Library/Logs/$app_id/shell.log ends with \"Shell exiting\""

# -- What the launches left.
warned="$(cat "$work"/app-*.out 2>/dev/null | grep -m 1 'Secure coding is not enabled for restorable state')"
if [ -n "$warned" ]; then
  fail "the app warned on its standard error: $warned"
else
  pass "no launch warned \"Secure coding is not enabled for restorable state\" (the app's standard error)"
fi
leaked=""
for secret in $secrets; do
  leaked="$leaked$(grep -rlF -- "$secret" "$logs" "$work"/app-*.out 2>/dev/null | tr '\n' ' ')"
done
if [ -n "$(echo "$secrets" | tr -d ' ')" ]; then
  if [ -n "$leaked" ]; then
    fail "a backend's session secret is written in: $leaked"
  else
    pass "no log holds a session secret ($(echo "$secrets" | wc -w | tr -d ' ') looked for in $logs and the app's output)"
  fi
fi

stop_stand_ins
echo "$passed passed, $failed failed ($manual to look at by hand)"
[ $failed -eq 0 ]
