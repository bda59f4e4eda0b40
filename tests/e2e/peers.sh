#!/usr/bin/env bash
# The native program's -a beside the detectors people use, over the suite's own corpus of real
# files (common_types.sh's and containers.sh's): libmagic's `file --extension` and its
# `--mime-type` (as the extensions /etc/mime.types names for it), npm's file-type
# and Python's filetype, each where it is installed (scripts/install-deps installs them). For
# each file of a type, under a name without meaning, each gives its answer: the type's own
# extension or one of its names (right), only the container's extension for a format built on
# one (base only), none, or another (wrong); and a renamer that gave each file its answer would
# make its own right name wrong where the answer is neither. Dovrin must give no wrong answer,
# make no right name wrong, and name at least as many types right as each peer. The table is
# printed as measured.
# Usage: peers.sh path/to/dovrin
set -u
dovrin=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
source "$here/files.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python=/usr/bin/python3 # Debian's, with its filetype
peers=${DOVRIN_PEERS:-/usr/local/lib/dovrin-peers}

corpus=$work/corpus
for script in common_types.sh containers.sh; do
  if ! bash "$here/$script" "$dovrin" --corpus "$corpus" >"$work/corpus.log" 2>&1; then
    cat "$work/corpus.log"
    echo "FAILED: the corpus of $script"
    exit 1
  fi
done

# answers TOOL: "FILE|EXT EXT..." for each file of the corpus; no extension for no answer.
list=$corpus/corpus.list
files=()
while IFS='|' read -r kind file _; do
  [ "$kind" != kept ] && files+=("$file")
done <"$list"

mkdir "$work/dat" "$work/own"
for i in "${!files[@]}"; do
  cp -- "$corpus/${files[$i]}" "$work/dat/$i.dat"
  cp -- "$corpus/${files[$i]}" "$work/own/"
done
answers_dovrin() {
  local line i
  declare -A got=()
  while IFS= read -r line; do
    [[ $line =~ ^renamed\ \'([0-9]+)\.dat\'\ -\>\ \'[0-9]+\.(.+)\'$ ]] &&
      got[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  done < <(cd "$work/dat" && "$dovrin" -an --folder . 2>&1)
  for i in "${!files[@]}"; do echo "${files[$i]}|${got[$i]:-}"; done
}
answers_file() {
  local file answer
  for file in "${files[@]}"; do
    answer=$(file -b --extension -- "$work/dat/$(index_of "$file").dat")
    [ "$answer" == '???' ] && answer=
    echo "$file|${answer//\// }"
  done
}
# libmagic's MIME type, as the extensions /etc/mime.types gives it (its first the renamer's).
answers_file_mime() {
  local i mime
  for i in "${!files[@]}"; do
    mime=$(file -b --mime-type -- "$work/dat/$i.dat")
    [ "$mime" == application/octet-stream ] && mime= # its word for none
    echo "${files[$i]}|$(awk -v type="$mime" '$1 == type { $1 = ""; print; exit }' /etc/mime.types)"
  done
}
answers_file_type() {
  (cd "$work/dat" && node --input-type=module -e '
    const { fileTypeFromFile } = await import(process.argv[1]);
    for (const name of process.argv.slice(2)) {
      const type = await fileTypeFromFile(name);
      console.log(`${name}|${type ? type.ext : ""}`);
    }' "$peers/node_modules/file-type/index.js" $(for i in "${!files[@]}"; do echo "$i.dat"; done)) |
    while IFS='|' read -r name answer; do echo "${files[${name%.dat}]}|$answer"; done
}
answers_filetype() {
  (cd "$work/dat" && "$python" -c '
import sys, filetype
for name in sys.argv[1:]:
    kind = filetype.guess(name)
    print(f"{name}|{kind.extension if kind else str()}")' \
    $(for i in "${!files[@]}"; do echo "$i.dat"; done)) |
    while IFS='|' read -r name answer; do echo "${files[${name%.dat}]}|$answer"; done
}
index_of() {
  local i
  for i in "${!files[@]}"; do [ "${files[$i]}" == "$1" ] && echo "$i" && return; done
}

tools=(dovrin) titles=("dovrin -a")
tools+=(file) titles+=("file --extension $(file --version | head -1 | cut -d- -f2)")
if [ -f /etc/mime.types ]; then
  tools+=(file_mime) titles+=("file --mime-type, by /etc/mime.types")
fi
if [ -f "$peers/node_modules/file-type/index.js" ] && command -v node >/dev/null; then
  version=$(sed -n 's/^\t*"version": "\(.*\)",/\1/p' "$peers/node_modules/file-type/package.json")
  tools+=(file_type) titles+=("npm file-type $version")
else
  echo "not compared: npm file-type (not installed in $peers; scripts/install-deps installs it)"
fi
if "$python" -c 'import filetype' 2>/dev/null; then
  tools+=(filetype) titles+=("Python filetype $("$python" -c 'import filetype; print(filetype.__version__)')")
else
  echo "not compared: Python filetype (python3-filetype is not installed)"
fi

for tool in "${tools[@]}"; do "answers_$tool" >"$work/$tool.answers"; done
# The right names dovrin -a itself makes wrong: any rename of a file under its own name.
made_wrong=$(cd "$work/own" && "$dovrin" -an --folder . 2>&1)

# The table: one row a tool, and what each counts, from the answers and the corpus's list.
table=$("$python" - "$list" "$work" "$(grep -c . <<<"$made_wrong")" "${tools[@]}" -- "${titles[@]}" <<'EOF'
import sys
listing, work, dovrin_renames = sys.argv[1], sys.argv[2], int(sys.argv[3])
rest = sys.argv[4:]
tools, titles = rest[:rest.index("--")], rest[rest.index("--") + 1:]
types = {}  # file: (names that are right, the container's extension or None)
for line in open(listing):
    kind, file, *fields = line.rstrip("\n").split("|")
    if kind == "made":
        extension, family, containers = fields
        types[file] = ({extension.lower()} | set(family.split()) | set(containers.split()), None)
    elif kind == "built":
        extension, base = fields
        types[file] = ({extension}, base)
print(f"{len(types)} files of {len({tuple(sorted(r)) for r, _ in types.values()})} types")
print("| | right | base only | none | wrong | right names a renamer on it makes wrong |")
print("|---|---|---|---|---|---|")
for tool, title in zip(tools, titles):
    counts = {"right": 0, "base": 0, "none": 0, "wrong": 0, "renames": 0}
    wrong = []
    for line in open(f"{work}/{tool}.answers"):
        file, answer = line.rstrip("\n").split("|")
        right, base = types[file]
        # "tar.gz" answers as "gz" does.
        words = [word.lower().rsplit(".", 1)[-1] for word in answer.split()]
        if not words:
            counts["none"] += 1
        elif any(word in right for word in words):
            counts["right"] += 1
        elif base is not None and base in words:
            counts["base"] += 1
        else:
            counts["wrong"] += 1
            wrong.append(f"{file}: {answer}")
        # A renamer takes the first answer: over the file's own name, a wrong one renames it.
        # Dovrin's own renames are counted from its run over those names.
        if words and words[0] not in right and tool != "dovrin":
            counts["renames"] += 1
    if tool == "dovrin":
        counts["renames"] = dovrin_renames
    print(f"| {title} | {counts['right']} | {counts['base']} | {counts['none']} | "
          f"{counts['wrong']} | {counts['renames']} |")
    if wrong:
        print(f"  wrong answers of {title}: " + "; ".join(wrong))
EOF
)
echo "$table"
row() { grep -F "| $1 |" <<<"$table" | tr -d ' ' | cut -d'|' -f"$2"; }
expect "dovrin -a makes no right name wrong" "" "$made_wrong"
expect "dovrin -a gives no wrong answer" 0 "$(row "dovrin -a" 6)"
mine=$(row "dovrin -a" 3)
for title in "${titles[@]:1}"; do
  theirs=$(grep -F "| $title |" <<<"$table" | cut -d'|' -f3 | tr -d ' ')
  check "dovrin -a names as many types right as $title ($mine, $theirs)" test "$mine" -ge "$theirs"
done
summary "dovrin -a beside the detectors people use"
