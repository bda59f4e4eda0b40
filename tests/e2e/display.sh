# Helpers for tests that drive real dialogs on a virtual display. Source it; it defines:
#   start_display            starts Xvfb on a free display and exports DISPLAY
#   wait_window SECONDS [PID]
#                            prints the id of the first visible window once one shows: one
#                            of process PID or of a process it started, when PID is given
#   window_gone ID SECONDS   succeeds once the window has closed
#   screenshot FILE          the whole screen as a PNG
#   answer_dialog KEY SETTLE COMMAND...
#                            starts COMMAND (a function will do) in the background, waits for
#                            its window (one of its own processes'), lets it settle SETTLE
#                            seconds, takes a screenshot into $shot if that is set (and clears
#                            it), presses KEY in the window and gives COMMAND's exit code; the
#                            window's title is left in $dialog_title, in UTF-8 (empty when no
#                            window showed). KEY may be several keys apart by spaces, pressed
#                            in turn. If $dialog_ready names a command, it is run once the
#                            window shows and must succeed once the dialog takes the key; it
#                            then stands for the pause after focusing
#   stop_display             ends the Xvfb this script started
xvfb_pid= dialog_title= dialog_ready=

start_display() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  # -noreset: by default the server resets each time its last client leaves, and hangs up on
  # a client that connects during the reset. Here clients come and go one at a time (each
  # xdotool, the program), so the program's GTK or Wine could be turned away at its start. A
  # desktop's display, which always has clients, does not reset under a program.
  # The screen holds GTK's folder chooser whole: its default size is 1106x878 here.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local number
  read -r -t 20 number <"$fifo"
  rm -f "$fifo"
  [ -n "$number" ] || return 1
  export DISPLAY=:$number
}

# Windows are found by the process that shows them (_NET_WM_PID) or by their class, never by
# their name: under a locale whose character set cannot spell the title (the C locale, one that
# was never generated) GTK sets no WM_NAME, which is all that xdotool's name search reads.
# process_tree PID: PID and every process below it, one a line.
process_tree() {
  local -A children=()
  local stat line pid parent queue=("$1")
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    pid=${line%% *} line=${line##*) }  # the command's name, between parentheses, may hold anything
    read -r _ parent _ <<<"$line"
    children[$parent]+=" $pid"
  done
  while [ ${#queue[@]} -gt 0 ]; do
    pid=${queue[0]} queue=("${queue[@]:1}")
    echo "$pid"
    queue+=(${children[$pid]:-})
  done
}

wait_window() {
  local deadline=$((SECONDS + $1)) id pid
  while [ $SECONDS -lt $deadline ]; do
    id=
    if [ -n "${2:-}" ]; then
      for pid in $(process_tree "$2"); do
        id=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
        [ -n "$id" ] && break
      done
    else
      id=$(xdotool search --onlyvisible --class . 2>/dev/null | head -n 1)
    fi
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.2
  done
  return 1
}

window_gone() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    xdotool getwindowgeometry "$1" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}

screenshot() { import -window root "$1"; }

answer_dialog() {
  local key=$1 settle=$2 window pid
  shift 2
  dialog_title=
  "$@" &
  pid=$!
  if ! window=$(wait_window 60 "$pid"); then
    echo "no dialog appeared"; kill "$pid" 2>/dev/null; wait "$pid"; return 1
  fi
  dialog_title=$(xdotool getwindowname "$window")  # _NET_WM_NAME first: UTF-8 in any locale
  if [ -n "${dialog_ready:-}" ] && ! $dialog_ready; then
    echo "the dialog did not get ready"; kill "$pid" 2>/dev/null; wait "$pid"; return 1
  fi
  sleep "$settle"
  if [ -n "${shot:-}" ]; then screenshot "$shot"; shot=; fi
  xdotool windowfocus --sync "$window" 2>/dev/null
  [ -n "${dialog_ready:-}" ] || sleep 0.5
  xdotool key $key  # split: one key or several
  wait "$pid"
}

stop_display() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }
