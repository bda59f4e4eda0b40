#!/usr/bin/env bash
# Runs what the README shows, in a scratch home, and checks it does what the README says:
#   - each ```console block is a session in a home of its own: its folder is made from the
#     first command's lines (renamed 'A' -> 'B': A holds what B's extension names; cannot
#     rename 'A' -> 'B': File exists: B is there already), then every command must print the
#     lines shown under it, in any order (they come in the folder's own order);
#   - the before-and-after table: its files, named on the command line and by --folder, end as
#     the table's second column has them;
#   - a ```sh block that is a script (#! first) is saved, made executable and run on a file;
#   - each line of the other ```sh blocks that touches only the home (the program, and
#     installing into and removing from ~/.local, by cmake --install and from the .tar.gz) is
#     run there, in order, and must succeed; the rest (they build, install for the whole
#     system, or need Windows) are listed, not run. A `mkdir -p ~/...` starts a new home: it
#     comes first in a section that a new user follows on its own. Of the first command
#     (install-deps, the build, then the program on the sample folder) the program's run is
#     run, and must print the lines of the ```text block that follows it;
#   - the pages in docs/ the README links are read the same way, for their sessions.
# Usage: readme.sh README.md BUILD-DIR [CPACK], where BUILD-DIR is a built native tree
# (build/native in the README's commands); with CPACK, the .tar.gz the README installs is made
# from it.
set -u
readme=$(realpath "$1") build=$(realpath "$2") cpack=${3:-}
here=$(dirname "$(realpath "$0")")
source "$here/files.sh"
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT

# The README's relative paths are the source tree's: build/native is this build, each of its
# entries linked, and the packages made afresh.
mkdir -p "$work/tree/build/native" "$work/bin"
ln -s "$build"/* "$work/tree/build/native/"
ln -s "$(dirname "$readme")/scripts" "$work/tree/scripts"
ln -s "$build/dovrin" "$work/bin/dovrin"
if [ -n "$cpack" ]; then
  if "$cpack" -G TGZ -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1
  then
    ln -sf "$work/package"/*.tar.gz "$work/tree/build/native/"
  else
    cat "$work/cpack.log"; echo "FAILED: cpack"; failed=$((failed + 1))
  fi
fi
unset DISPLAY WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
export TMPDIR=$work/tmp  # where scripts/sample-downloads makes its folder
mkdir -p "$TMPDIR"
export LC_ALL=C.UTF-8
unset LANGUAGE  # it would choose the language of messages over LC_ALL

# fresh_home: a new, empty home whose ~/.local/bin comes first on the PATH, as a login makes
# it once it exists, and the built program after it.
fresh_home() {
  chmod -R u+rwx "$work/home" 2>/dev/null
  rm -rf "$work/home" && mkdir -p "$work/home/Downloads"
  export HOME=$work/home
  export PATH=$HOME/.local/bin:$work/bin:/usr/local/bin:/usr/bin:/bin
}
# in_home COMMAND: COMMAND as the README's reader types it, from the source tree; standard
# input is the caller's.
in_home() { (cd "$work/tree" && timeout 60 bash -c "$1" 2>&1); }
content_for() {  # content_for NAME: bytes of the type NAME's extension names
  case ${1##*.} in
    rar) rar ;; zip) zip ;; mp3) mp3 ;; lzh) lzh ;;
    *) common "${1##*.}" ;;
  esac
}
# The README's names are quoted to paste back into a shell; so they are read back.
unquote() { eval "printf '%s' $1"; }

# ---- The blocks, as bash arrays: one entry per block, its lines joined by newlines ----
kinds=() blocks=()
pages=("$readme")  # the README, then the pages of docs/ it links
for page in $(grep -oE '\]\(docs/[a-z-]+\.md' "$readme" | sed 's/^](//' | sort -u); do
  pages+=("$(dirname "$readme")/$page")
done
for page in "${pages[@]}"; do
  kind= text= inside=0
  while IFS= read -r line; do
    if [ $inside -eq 0 ] && [[ $line =~ ^\`\`\`([a-z]*)$ ]]; then
      inside=1 kind=${BASH_REMATCH[1]:-plain} text=
    elif [ $inside -eq 1 ] && [ "$line" == '```' ]; then
      inside=0 kinds+=("$kind") blocks+=("${text%$'\n'}")
    elif [ $inside -eq 1 ]; then
      text+=$line$'\n'
    fi
  done <"$page"
  expect "$(basename "$page"): its code blocks are all closed" 0 "$inside"
done

# ---- A console session ----
# make_folder COMMAND LINES: the folder COMMAND runs on (its --folder), made from its lines.
make_folder() {
  local folder line from to
  [[ $1 =~ --folder\ ([^ ]+) ]] || { echo "no --folder in: $1"; return 1; }
  folder=$(bash -c "printf '%s' ${BASH_REMATCH[1]}")
  mkdir -p "$folder"
  while IFS= read -r line; do
    if [[ $line =~ ^renamed\ (.*)\ -\>\ (.*)$ ]]; then
      from=$(unquote "${BASH_REMATCH[1]}") to=$(unquote "${BASH_REMATCH[2]}")
      content_for "$to" >"$folder/$from" || { echo "no type for: $line"; return 1; }
    elif [[ $line =~ ^dovrin:\ cannot\ rename\ (.*)\ -\>\ (.*):\ File\ exists$ ]]; then
      from=$(unquote "${BASH_REMATCH[1]}") to=$(unquote "${BASH_REMATCH[2]}")
      content_for "$to" >"$folder/$from" || { echo "no type for: $line"; return 1; }
      printf 'there first' >"$folder/$to"
    else
      echo "cannot tell the file behind: $line"; return 1
    fi
  done <<<"$2"
}
sessions=0 tables=0 scripts=0
console_block() {
  local commands=() outputs=() line i
  while IFS= read -r line; do
    if [[ $line == '$ '* ]]; then
      commands+=("${line#\$ }") outputs+=("")
    elif [ ${#commands[@]} -gt 0 ]; then
      outputs[-1]+=$line$'\n'
    fi
  done <<<"$1"
  fresh_home
  sessions=$((sessions + 1))
  check "session $sessions: its folder can be made" make_folder "${commands[0]}" "${outputs[0]%$'\n'}"
  for i in "${!commands[@]}"; do
    expect "\$ ${commands[$i]}" "$(LC_ALL=C sort <<<"${outputs[$i]%$'\n'}")" \
      "$(in_home "${commands[$i]}" </dev/null | LC_ALL=C sort)"
  done
}

# ---- The before-and-after table ----
table_block() {
  local line before=() after=() name way
  tables=$((tables + 1))
  while IFS= read -r line; do
    [[ $line =~ ^([^ ]+)\ +\((a|an)\ (RAR|ZIP|MP3|LHA)\)\ +(-\>)?\ *([^ ]+) ]] || continue
    before+=("${BASH_REMATCH[1]}:${BASH_REMATCH[3]}") after+=("${BASH_REMATCH[5]}")
  done <<<"$1"
  for way in 'dovrin ~/Downloads/*' 'dovrin --folder ~/Downloads'; do
    fresh_home
    for name in "${before[@]}"; do
      case ${name#*:} in
        RAR) rar ;; ZIP) zip ;; MP3) mp3 ;; LHA) lzh ;;
      esac >"$HOME/Downloads/${name%:*}"
    done
    expect "the table, by $way: silent" "" "$(in_home "$way" </dev/null)"
    expect "the table, by $way: the second column" \
      "$(printf '%s\n' "${after[@]}" | LC_ALL=C sort | tr '\n' ' ')" "$(names "$HOME/Downloads")"
  done
}

# ---- A script to save ----
script_block() {
  local script=$work/script
  scripts=$((scripts + 1))
  fresh_home
  printf '%s\n' "$1" >"$script" && chmod +x "$script"
  rar >"$HOME/Downloads/-first.txt"; zip >"$HOME/Downloads/second"
  local output code
  output=$(cd "$HOME/Downloads" && "$script" -first.txt second 2>&1); code=$?
  expect "the script ($(sed -n 2p "$script")): exit code and output" "0 " "$code $output"
  expect "the script: it repairs the files it is given" "-first.rar second.zip " \
    "$(names "$HOME/Downloads")"
}

# ---- Commands ----
# What touches only the home is run; a check follows where the command's effect can be seen.
not_run=()
# installed HOW: what an install into ~/.local gives, the program on the PATH and its manual.
installed() {
  check "$1: dovrin on the PATH" test "$(in_home 'command -v dovrin' </dev/null)" == \
    "$HOME/.local/bin/dovrin"
  check "$1: man dovrin finds the manual" \
    test "$(in_home 'man -w dovrin' </dev/null)" == "$HOME/.local/share/man/man1/dovrin.1.gz"
  check "$1: the program runs" test "$(in_home 'dovrin -V' </dev/null)" == "dovrin $version"
}
command_line() {
  case $1 in
    'dovrin '* | 'build/native/dovrin '*)
      expect "\$ $1: exit code" 0 "$(in_home "$1" </dev/null >/dev/null; echo $?)" ;;
    'cmake --install build/native --prefix ~/'*)
      expect "\$ $1" 0 "$(in_home "$1" </dev/null >/dev/null; echo $?)"
      [[ $1 == *' ~/.local' ]] && installed "installed by cmake" ;;
    'mkdir -p ~/'*)
      fresh_home
      expect "\$ $1 (in a new home)" 0 "$(in_home "$1" </dev/null >/dev/null; echo $?)" ;;
    'tar -xzf build/native/'*' -C ~/'*)
      # A new user has no ~/.local, and tar makes no folder it unpacks into.
      local into=${1#* -C } && into=${into%% *}
      expect "\$ $1: the line before it makes $into" "mkdir -p $into" "$previous"
      if [ -z "$cpack" ]; then not_run+=("$1 (no cpack given)"); return; fi
      expect "\$ $1" 0 "$(in_home "$1" </dev/null >/dev/null; echo $?)"
      [[ $1 == *' -C ~/.local '* ]] && installed "installed from the .tar.gz" ;;
    'cd ~/'*' && rm '*)
      # What was installed into the home, removed: no file may be left there.
      local prefix=${1#cd } && prefix=${prefix%% &&*}
      expect "\$ $1" 0 "$(in_home "$1" </dev/null >/dev/null; echo $?)"
      expect "removed: no file left below $prefix" "" \
        "$(find "$(bash -c "printf %s $prefix")" -type f 2>&1)" ;;
    'cd ~/'*' && rmdir '*)
      # And the folders the install made: nothing at all is left.
      local prefix=${1#cd } && prefix=${prefix%% &&*}
      expect "\$ $1" 0 "$(in_home "$1" </dev/null >/dev/null; echo $?)"
      expect "removed: nothing left below $prefix" "" \
        "$(find "$(bash -c "printf %s $prefix")" -mindepth 1 2>&1)"
      expect "\$ $1, again: nothing to remove is no failure" 0 \
        "$(in_home "$1" </dev/null >/dev/null; echo $?)" ;;
    'rmdir ~/.config/Halvord '*)
      expect "\$ $1" 0 "$(in_home "$1" </dev/null >/dev/null; echo $?)"
      check "the maker's folder is gone, being empty" test ! -e "$HOME/.config/Halvord"
      expect "\$ $1, again" 0 "$(in_home "$1" </dev/null >/dev/null; echo $?)" ;;
    'scripts/install-deps '*' && build/native/dovrin '*)
      # The first command: its builds are not run; the run at its end is, and its lines are
      # the next block's.
      local tail=build/native/dovrin\ ${1##* && build/native/dovrin }
      first_output=$(in_home "$tail" </dev/null; echo "exit code $?")
      expect "the first command ends in a run of the program" \
        "exit code 0" "$(tail -n 1 <<<"$first_output")"
      first_output=$(sed '$d' <<<"$first_output")
      not_run+=("${1% && build/native/dovrin *}") ;;
    'rm '*' ~/'*Halvord*)
      printf '%s\n' "$HOME/Downloads" | in_home dovrin >/dev/null  # a folder run stores it
      check "the folder run stored latepath" test -f "$HOME/.config/Halvord/Dovrin/latepath"
      expect "\$ $1" 0 "$(in_home "$1" </dev/null >/dev/null; echo $?)"
      check "the remembered folder is gone" test ! -e "$HOME/.config/Halvord/Dovrin" ;;
    'rm '*' ~/.local/share/nautilus/scripts/'*)
      mkdir -p "$HOME/.local/share/nautilus/scripts" &&
        printf '#!/bin/sh\n' >"$HOME/.local/share/nautilus/scripts/Repair extensions"
      expect "\$ $1" 0 "$(in_home "$1" </dev/null >/dev/null; echo $?)"
      expect "the Nautilus script is gone" "" "$(names "$HOME/.local/share/nautilus/scripts")" ;;
    *) not_run+=("$1") ;;
  esac
}
previous=  # the command before, in the same block
sh_block() {
  local line joined=
  previous=
  while IFS= read -r line; do
    [[ $line =~ ^[[:space:]]*(#.*)?$ ]] && continue
    if [[ $line == *'\' ]]; then joined+=${line%\\}; continue; fi
    line=$(sed -E 's/[[:space:]]+#.*$//' <<<"$joined$line") joined=
    command_line "$line"
    previous=$line
  done <<<"$1"
}

# The packages' names carry the version: every one the README gives is the program's.
version=$("$build/dovrin" -V) version=${version#dovrin }
expect "every version the README names is $version" "$version" \
  "$(grep -oE 'dovrin[-_ ][0-9]+\.[0-9]+\.[0-9]+' "$readme" | sed -E 's/^dovrin.//' | sort -u |
     tr '\n' ' ' | sed 's/ $//')"

fresh_home
first_output= first_shown=no
for i in "${!blocks[@]}"; do
  case ${kinds[$i]} in
    console) console_block "${blocks[$i]}" ;;
    sh) if [[ ${blocks[$i]} == '#!'* ]]; then script_block "${blocks[$i]}"
        else sh_block "${blocks[$i]}"; fi ;;
    plain) [[ ${blocks[$i]} == before* ]] && table_block "${blocks[$i]}" ;;
    text)
      if [ -n "$first_output" ] && [ "$first_shown" == no ]; then
        first_shown=yes
        expect "the first command: the lines the README shows" \
          "$(LC_ALL=C sort <<<"${blocks[$i]}")" "$(LC_ALL=C sort <<<"$first_output")"
      fi ;;
  esac
done
expect "what the README holds: sessions, tables, scripts, the first command's lines" \
  "yes 1 1 yes" "$([ "$sessions" -gt 0 ] && echo yes || echo no) $tables $scripts $first_shown"

echo "not run here (they build, install for the whole system, or need Windows):"
printf '  %s\n' "${not_run[@]}"
summary "readme"
