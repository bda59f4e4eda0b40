# What the end-to-end scripts share: files that carry each signature, listings, and checks.
# Source it; it defines:
#   rar, zip, mp3, lzh        64 bytes carrying that type's signature, on standard output
#   common TYPE               the same for a common type: pdf png jpg webp 7z gz flac mp4
#   names FOLDER [FIND-ARG..] the entries below FOLDER (find's tests narrow them), sorted,
#                             on one line, each followed by a space
#   expect TITLE WANTED FOUND counts one check; on a mismatch prints both
#   check TITLE COMMAND...    counts one check: that COMMAND succeeds
#   summary TITLE             prints the counts and fails when any check failed
#   signal_moments STEP       SIGTERM and SIGKILL as a run enters each call of rename step STEP
#                             (1, 2 or 3) that changes a name: a line each, with the call, the
#                             signal, and the names the file must be left with
#   signal_at CALL SIG CMD... runs CMD under strace, which sends SIG as it first enters CALL;
#                             returns CMD's status
#   make_locale FOLDER NAME CHARMAP
#                             defines the locale NAME (its language and territory first, as
#                             ja_JP.SJIS) in CHARMAP into FOLDER, for LOCPATH=FOLDER; succeeds
#                             once the locale is there, whatever the system has generated
#   as_user COMMAND...        runs COMMAND as an ordinary user: as root, as nobody (root may
#                             read and write anything, so it would prove nothing); otherwise
#                             as the user running the tests
#   to_user PATH...           gives everything below PATH to the user as_user runs as
#   owned OWNER MODE PATH...  gives PATH to OWNER with MODE: OWNER is "user", the one as_user
#                             runs as, or "other", someone else (root). Without root a file
#                             cannot be given away, so for "other" the user's own rights
#                             become what another's MODE leaves to everyone (644 gives 444)
passed=0 failed=0

# The scripts run in C.UTF-8 whatever locale their caller has: names are UTF-8 bytes, messages
# are English. A case that needs another locale sets it for itself.
export LC_ALL=C.UTF-8
unset LANGUAGE

rar() { printf 'Rar!\x1a\x07\x00'; head -c 57 /dev/zero; }
zip() { printf 'PK\x03\x04'; head -c 60 /dev/zero; }
mp3() { printf '\xff\xfb\x90\x44'; head -c 60 /dev/zero; }
lzh() { printf '\x25\x1a-lh5-'; head -c 57 /dev/zero; }
common() {
  case $1 in
    pdf) printf '%%PDF-1.7\n' ;;
    png) printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR' ;;
    jpg) printf '\xff\xd8\xff\xe0\0\x10JFIF\0' ;;
    webp) printf 'RIFF\x24\0\0\0WEBPVP8 ' ;;
    7z) printf '7z\xbc\xaf\x27\x1c\0\x04' ;;
    gz) printf '\x1f\x8b\x08\0\0\0\0\0' ;;
    flac) printf 'fLaC\0\0\0\x22' ;;
    mp4) printf '\0\0\0\x1cftypisom\0\0\x02\0' ;;
    *) return 1 ;;
  esac
  head -c 48 /dev/zero
}

names() {
  local folder=$1
  shift
  (cd "$folder" && find . -mindepth 1 "$@" -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
}

expect() {
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  elif [[ "$2$3" == *$'\n'* ]]; then
    failed=$((failed + 1))
    printf 'FAILED: %s\n' "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/  /'
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  expected: %s\n  found:    %s\n' "$1" "$2" "$3"
  fi
}

check() {
  local title=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $title"; fi
}

make_locale() {
  localedef --no-warnings=ascii -f "$3" -i "${2%%.*}" "$1/$2" >/dev/null 2>&1
  [ "$(LOCPATH=$1 LC_ALL=$2 locale charmap 2>/dev/null)" == "$3" ]
}

as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  else
    "$@"
  fi
}

to_user() {
  if [ "$(id -u)" -eq 0 ]; then chown -R 65534:65534 "$@"; fi
}

owned() {
  local owner=$1 mode=$2
  shift 2
  if [ "$(id -u)" -eq 0 ]; then
    case $owner in
      user) chown 65534:65534 "$@" ;;
      other) chown 0:0 "$@" ;;
    esac
  elif [ "$owner" == other ]; then
    mode=${mode: -1}${mode: -1}${mode: -1}
  fi
  chmod "$mode" "$@"
}

# SIGKILL ends the run as it enters the call, before it. SIGTERM waits while the run holds the
# signals (the link and the unlink of step 2), and acts once they are let go; where they are
# not held it acts as the call returns, as a traced process is not ended before the call it
# was entering. So a SIGTERM leaves one name at every moment, and a SIGKILL what the calls
# before it made.
signal_moments() {
  case $1 in
    1) printf '%s\n' "renameat2 TERM a.rar" "renameat2 KILL a.txt" ;;
    2) printf '%s\n' "linkat TERM a.rar" "linkat KILL a.txt" "renameat TERM a.rar" \
      "renameat KILL a.rar a.txt" "unlinkat TERM a.rar" "unlinkat KILL .dovrin-ASIDE a.rar" ;;
    3) printf '%s\n' "linkat TERM a.txt" "linkat KILL a.txt" "renameat TERM a.rar" \
      "renameat KILL a.txt" ;;
    # Where no look tells one file from another (sshfs): the old name unlinked after the link.
    2-without-aside) printf '%s\n' "linkat TERM a.rar" "linkat KILL a.txt" "unlinkat TERM a.rar" \
      "unlinkat KILL a.rar a.txt" ;;
  esac
}

# LeakSanitizer's check cannot run under ptrace: a sanitized build is traced without it. The
# shell's word of the killed job goes to the caller's standard error.
signal_at() {
  local call=$1 signal=$2
  shift 2
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout 60 strace -f -o /dev/null \
    -e trace="$call" -e inject="$call:signal=SIG$signal:when=1" "$@" >/dev/null 2>&1 </dev/null
}

summary() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
