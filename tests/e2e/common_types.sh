#!/usr/bin/env bash
# The native program on real files of today's common types, made here by the tools that make
# them: each file named wrongly, without an extension, and with each name that is right for it
# already, checked without -a (nothing changes) and with it (each wrong name gets the type's
# extension; nothing else changes), by names, by --folder, with -n and -v, with the read-ahead.
# Executables, files of types that many formats share, and names that run code are never
# touched. Usage: common_types.sh path/to/dovrin [--corpus FOLDER]
# With --corpus, only the corpus is made, into FOLDER, with its list in FOLDER/corpus.list: a
# line "made|FILE|EXTENSION|FAMILY|CONTAINERS" for each file of a common type, "kept|FILE" for
# each file that no name of it changes.
set -u
dovrin=$(realpath "$1")
corpus=${3:-}
[ "${2:-}" != --corpus ] || [ -n "$corpus" ] || { echo "usage: $0 DOVRIN [--corpus FOLDER]"; exit 2; }
source "$(dirname "$(realpath "$0")")/files.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

# Every tool the corpus needs, from the Debian packages scripts/install-deps installs. A tool
# that is missing fails the test: a corpus made without it would prove less than it claims.
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
opentype=/usr/share/fonts/opentype/urw-base35/C059-Roman.otf
missing=()
for tool in convert qpdf ffmpeg mkvmerge 7zz gzip bzip2 xz zstd flac opusenc python3 \
  sfnt2woff woff2_compress gsf cc objcopy tar lz4 lzip compress gcab enscript /usr/bin/python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
/usr/bin/python3 -c 'import numpy' 2>/dev/null || missing+=(python3-numpy)
[ -f "$font" ] || missing+=("$font")
[ -f "$opentype" ] || missing+=("$opentype")
if [ ${#missing[@]} -gt 0 ]; then
  echo "FAILED: missing ${missing[*]}: scripts/install-deps native installs them"
  exit 1
fi

# ---- The corpus ----
src=$work/src
mkdir "$src" && cd "$src" || exit 1
made=() # each entry: FILE|EXTENSION|FAMILY|CONTAINERS (lists separated by spaces)
# made_by FILE EXTENSION FAMILY CONTAINERS COMMAND...: COMMAND writes FILE in the corpus folder.
made_by() {
  local file=$1 extension=$2 family=$3 containers=$4
  shift 4
  if ! "$@" >/dev/null 2>"$work/tool.err" || [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" -lt 32 ]; then
    echo "FAILED: could not make $file with: $*"
    cat "$work/tool.err"
    exit 1
  fi
  made+=("$file|$extension|$family|$containers")
}
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video=(-f lavfi -i testsrc=size=64x48:rate=5:duration=0.4)
audio=(-f lavfi -i sine=duration=0.4)
python3 -c 'import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1); out.setsampwidth(2); out.setframerate(8000)
    out.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i / 9))) for i in range(3200)))' \
  tone.wav
cp "$font" font.ttf
printf 'int main(void) { return 0; }\n' >main.c
printf '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>\n' >icon.svg

jpeg="jpeg jpe jfif jfi jif pjpeg pjp" jpeg_in="jps mpo thm"
iso="mp4 m4v m4a m4b m4p m4r mov qt 3gp 3gpp 3g2 3gp2 f4v f4a f4b f4p" iso_in="lrv insv"
heif="heif hif heics heifs" matroska="mkv mka mks mk3d webm weba"
gzip_in="xopp xoj dia gnumeric gnucash emz wmz vgz nbt schematic crate blend als bam tbi rds rdata dz"
made_by doc-qpdf.pdf pdf "ai ait" "" qpdf --empty doc-qpdf.pdf
made_by pic-im.png png apng "" convert -size 16x12 gradient:red-blue pic-im.png
made_by pic-im.jpg jpg "$jpeg" "$jpeg_in" convert -size 16x12 gradient:red-blue pic-im.jpg
made_by pic-im.gif gif "" "" convert -size 16x12 gradient:red-blue pic-im.gif
made_by pic87-im.gif gif "" "" convert -size 16x12 gradient:red-blue GIF87:pic87-im.gif
made_by pic-im.webp webp "" "" convert -size 16x12 gradient:red-blue pic-im.webp
made_by pic-im.heic heic "$heif" "" convert -size 16x12 gradient:red-blue pic-im.heic
made_by pic-im.avif avif avifs "" convert -size 16x12 gradient:red-blue pic-im.avif
made_by tone-7zz.7z 7z "" cb7 7zz a -bso0 -bsp0 tone-7zz.7z tone.wav
made_by tone-gzip.gz gz "tgz svgz" "$gzip_in" sh -c 'gzip -c tone.wav >tone-gzip.gz'
made_by src-tar.tgz gz "tgz svgz" "$gzip_in" tar -czf src-tar.tgz tone.wav icon.svg
made_by icon-gzip.svgz gz "tgz svgz" "$gzip_in" sh -c 'gzip -c icon.svg >icon-gzip.svgz'
made_by tone-bzip2.bz2 bz2 "tbz tbz2 tb2" "" sh -c 'bzip2 -c tone.wav >tone-bzip2.bz2'
made_by tone-xz.xz xz txz "" sh -c 'xz -c tone.wav >tone-xz.xz'
made_by tone-zstd.zst zst tzst blend sh -c 'zstd -q -c tone.wav >tone-zstd.zst'
made_by tone-flac.flac flac "" "" flac -s -o tone-flac.flac tone.wav
made_by tone-flac.oga ogg "oga ogv ogx ogm opus spx" "" flac -s --ogg -o tone-flac.oga tone.wav
made_by tone-opusenc.opus ogg "oga ogv ogx ogm opus spx" "" opusenc --quiet tone.wav tone-opusenc.opus
made_by tone-python.wav wav wave "bwf amb" cp tone.wav tone-python.wav
made_by clip-ffmpeg.avi avi "" divx ff "${video[@]}" -c:v mpeg4 clip-ffmpeg.avi
made_by clip-ffmpeg.mp4 mp4 "$iso" "$iso_in" ff "${video[@]}" "${audio[@]}" -c:v mpeg4 -c:a aac \
  -shortest clip-ffmpeg.mp4
made_by clip42-ffmpeg.mp4 mp4 "$iso" "$iso_in" ff "${video[@]}" -c:v mpeg4 -brand mp42 clip42-ffmpeg.mp4
made_by tone-ffmpeg.m4a m4a "$iso" "$iso_in" ff "${audio[@]}" -c:a aac tone-ffmpeg.m4a
made_by clip-ffmpeg.mov mov "$iso" "$iso_in" ff "${video[@]}" -c:v mpeg4 clip-ffmpeg.mov
made_by clip-ffmpeg.3gp 3gp "$iso" "$iso_in" ff -f lavfi -i testsrc=size=176x144:rate=5:duration=0.4 \
  -c:v h263 clip-ffmpeg.3gp
made_by clip-ffmpeg.3g2 3g2 "$iso" "$iso_in" ff -f lavfi -i testsrc=size=176x144:rate=5:duration=0.4 \
  -c:v h263 clip-ffmpeg.3g2
made_by clip-ffmpeg.mkv mkv "$matroska" "" ff "${video[@]}" -c:v mpeg4 clip-ffmpeg.mkv
made_by clip-ffmpeg.webm webm "$matroska" "" ff "${video[@]}" -c:v libvpx clip-ffmpeg.webm
made_by tone-mkvmerge.mkv mkv "$matroska" "" mkvmerge -q -o tone-mkvmerge.mkv tone.wav
made_by tone-mkvmerge.webm webm "$matroska" "" mkvmerge -q --webm -o tone-mkvmerge.webm \
  tone-opusenc.opus
made_by font-sfnt2woff.woff woff "" "" sh -c 'sfnt2woff font.ttf && mv font.woff font-sfnt2woff.woff'
made_by font-woff2.woff2 woff2 "" "" sh -c 'woff2_compress font.ttf && mv font.woff2 font-woff2.woff2'
# MP3 as LAME writes it behind ffmpeg's ID3v2.4 tag, and bare: MPEG-1, 2 and 2.5 Layer III.
mp3_family=mpga id3_family="mpga aac flac mp1 mp2 mpa tta"
made_by tone-lame-id3.mp3 mp3 "$id3_family" "" ff "${audio[@]}" -c:a libmp3lame -b:a 128k \
  tone-lame-id3.mp3
made_by tone-lame.mp3 mp3 "$mp3_family" "" ff "${audio[@]}" -c:a libmp3lame -b:a 128k \
  -id3v2_version 0 -write_xing 0 tone-lame.mp3
made_by tone22-lame.mp3 mp3 "$mp3_family" "" ff "${audio[@]}" -ac 1 -ar 22050 -c:a libmp3lame \
  -id3v2_version 0 tone22-lame.mp3
made_by tone8-lame.mp3 mp3 "$mp3_family" "" ff "${audio[@]}" -ac 1 -ar 8000 -c:a libmp3lame \
  -id3v2_version 0 tone8-lame.mp3
made_by tone-ffmpeg.aac aac adts "" ff "${audio[@]}" -c:a aac -f adts tone-ffmpeg.aac
made_by tone-ffmpeg.aiff aiff "aif aifc" "" ff "${audio[@]}" tone-ffmpeg.aiff
made_by tone-ffmpeg.wma asf "wmv wma" "" ff "${audio[@]}" -c:a wmav2 tone-ffmpeg.wma
made_by tone-ffmpeg.au au snd "" ff "${audio[@]}" tone-ffmpeg.au
made_by tone-ffmpeg.wv wv wvc "" ff "${audio[@]}" -c:a wavpack tone-ffmpeg.wv
made_by tone-ffmpeg.tta tta "" "" ff "${audio[@]}" -c:a tta tone-ffmpeg.tta
made_by clip-ffmpeg.flv flv "" "" ff "${video[@]}" -c:v flv clip-ffmpeg.flv
made_by pic-im.bmp bmp dib "" convert -size 16x12 gradient:red-blue pic-im.bmp
made_by pic3-im.bmp bmp dib "" convert -size 16x12 gradient:red-blue BMP3:pic3-im.bmp
made_by pic-im.ico ico "" "" convert -size 16x16 gradient:red-blue pic-im.ico
made_by pic-im.jp2 jp2 "" "" convert -size 16x12 gradient:red-blue pic-im.jp2
made_by pic-im.j2k j2k "j2c jpc" "" convert -size 16x12 gradient:red-blue pic-im.j2k
made_by pic-im.psd psd "" "" convert -size 16x12 gradient:red-blue pic-im.psd
made_by pic-im.dds dds "" "" convert -size 16x12 gradient:red-blue pic-im.dds
made_by font-dejavu.ttf ttf otf "" cp "$font" font-dejavu.ttf
made_by font-urw.otf otf ttf "" cp "$opentype" font-urw.otf
made_by notes-enscript.rtf rtf "" "" enscript -q -w rtf -o notes-enscript.rtf main.c
made_by tone-gcab.cab cab "" "msu xsn wsp onepkg themepack deskthemepack" gcab -c tone-gcab.cab tone.wav
made_by tone-lz4.lz4 lz4 "" "" lz4 -q tone.wav tone-lz4.lz4
made_by tone-lz4-legacy.lz4 lz4 "" "" lz4 -q -l tone.wav tone-lz4-legacy.lz4
made_by tone-lzip.lz lz tlz "" sh -c 'lzip -c tone.wav >tone-lzip.lz'
made_by tone-compress.Z Z "taz tz" "" sh -c 'compress -c tone.wav >tone-compress.Z'
# tar, GNU's and POSIX's, told by its magic at byte 257.
made_by src-gnutar.tar tar "" "cbt gem gtar ova" tar -cf src-gnutar.tar tone.wav icon.svg
made_by src-posixtar.tar tar "" "cbt gem gtar ova" tar --format=posix -cf src-posixtar.tar tone.wav
made_by arrays-numpy.npy npy "" "" /usr/bin/python3 -c 'import numpy; numpy.save("arrays-numpy.npy", numpy.arange(9))'

# Kept whatever they are named: executables, the types many formats share, text.
kept=()
keep() { # keep FILE COMMAND...
  local file=$1
  shift
  "$@" >/dev/null 2>&1 && [ -s "$file" ] || { echo "FAILED: could not make $file with: $*"; exit 1; }
  kept+=("$file")
}
keep program-cc.elf cc -o program-cc.elf main.c
keep program-objcopy.exe objcopy -O pei-x86-64 program-cc.elf program-objcopy.exe
keep script.sh sh -c 'printf "#!/bin/sh\necho a script that runs on a double-click\n" >script.sh'
keep launcher.desktop sh -c 'printf "[Desktop Entry]\nType=Application\nExec=true\nName=x\n" >launcher.desktop'
keep pic-im.tiff convert -size 16x12 gradient:red-blue pic-im.tiff
keep doc-gsf.doc gsf createole doc-gsf.doc main.c
keep data-python.sqlite python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1]); db.execute("create table t (a)"); db.commit()' data-python.sqlite
keep notes.txt sh -c 'printf "Plain text, longer than the 32 bytes of a header.\n" >notes.txt'
keep page.xml sh -c 'printf "<?xml version=\"1.0\"?>\n<page>and more than 32 bytes</page>\n" >page.xml'
keep page.html sh -c 'printf "<!DOCTYPE html>\n<html><body>and more than 32 bytes</body></html>\n" >page.html'
rm -f main.c tone.wav font.ttf icon.svg
if [ -n "$corpus" ]; then
  mkdir -p "$corpus" && cp -- "$src"/* "$corpus"/ || exit 1
  { printf 'made|%s\n' "${made[@]}"; printf 'kept|%s\n' "${kept[@]}"; } >"$corpus/corpus.list"
  exit 0
fi

# ---- The names, and what -a makes of each ----
case=$work/case
mkdir "$case"
expected=() # each entry: NAME-BEFORE|NAME-AFTER
declare -A copies=() # each corpus file: the names it is copied to
code_names="exe dll scr com bat cmd msi ps1 sh jar apk desktop lnk"
upper() { tr 'a-z' 'A-Z' <<<"$1"; }
name() { # name FILE NAME-BEFORE NAME-AFTER
  copies[$1]+="$2/"
  expected+=("$2|$3")
}
for entry in "${made[@]}"; do
  IFS='|' read -r file extension family containers <<<"$entry"
  base=${file//./-}
  name "$file" "$base-wrong.dat" "$base-wrong.$extension"
  name "$file" "$base-php.php" "$base-php.$extension"
  name "$file" "$base-none" "$base-none.$extension"
  name "$file" "$base-own.$extension" "$base-own.$extension"
  name "$file" "$base-OWN.$(upper "$extension")" "$base-OWN.$(upper "$extension")"
  for word in $family; do
    name "$file" "$base-family-$word.$word" "$base-family-$word.$word"
    name "$file" "$base-FAMILY-$word.$(upper "$word")" "$base-FAMILY-$word.$(upper "$word")"
  done
  for word in $containers; do name "$file" "$base-in-$word.$word" "$base-in-$word.$word"; done
  for word in $code_names; do name "$file" "$base-code-$word.$word" "$base-code-$word.$word"; done
  # The split: three letters or more leave the stem; two never do.
  if [ ${#extension} -ge 3 ]; then
    name "$file" "$base-backup$extension.txt" "$base-backup.$extension"
  else
    name "$file" "$base-backup$extension.txt" "$base-backup$extension.$extension"
  fi
  name "$file" "$base-loading.$extension.crdownload" "$base-loading.$extension.crdownload"
  name "$file" "$base-set.$extension.001" "$base-set.$extension.001"
done
for file in "${kept[@]}"; do
  base=${file//./-}
  for target in "$file" "$base-wrong.dat" "$base-none" "$base-code.exe"; do
    name "$file" "$target" "$target"
  done
done
# A name that is taken already, which is never replaced; and a file too short to judge.
name doc-qpdf.pdf taken.dat taken.dat
for file in "${!copies[@]}"; do
  IFS=/ read -ra targets <<<"${copies[$file]}"
  (cd "$case" && tee "${targets[@]}" <"$src/$file" >/dev/null)
done
printf 'there first' >"$case/taken.pdf" && expected+=("taken.pdf|taken.pdf")
head -c 31 "$src/doc-qpdf.pdf" >"$case/short.dat" && expected+=("short.dat|short.dat")

# ---- The runs ----
# Each name and the start of its digest, sorted. No name holds a line feed or a backslash.
state() { (cd "$1" && md5sum -- * | sed -E 's/^(.{8})[^ ]* [ *](.*)$/\2 \1/' | LC_ALL=C sort); }
before=$(state "$case")
declare -A digest=()
while read -r file sum; do digest[$file]=$sum; done <<<"$before"
after=$(for entry in "${expected[@]}"; do
  IFS='|' read -r from to <<<"$entry"
  echo "$to ${digest[$from]}"
done | LC_ALL=C sort)
renames=$(for entry in "${expected[@]}"; do
  IFS='|' read -r from to <<<"$entry"
  [ "$from" != "$to" ] && echo "renamed '$from' -> '$to'"
done | LC_ALL=C sort)
expect "the corpus: every name apart" "${#expected[@]}" "$(find "$case" -mindepth 1 | wc -l)"
expect "the corpus: some names to repair" 1 "$([ -n "$renames" ] && echo 1)"

run=$work/run
# fresh: a copy of the corpus, to run on.
fresh() { rm -rf "$run" && cp -a "$case" "$run" && cd "$run" || exit 1; }

fresh
timeout 60 "$dovrin" ./*
expect "without -a, by names: code" 0 $?
expect "without -a, by names: nothing changes" "$before" "$(state "$run")"
fresh
output=$(timeout 60 "$dovrin" -v --folder . 2>&1)
expect "without -a, by --folder: code" 0 $?
expect "without -a, by --folder: nothing said" "" "$output"
expect "without -a, by --folder: nothing changes" "$before" "$(state "$run")"

fresh
timeout 60 "$dovrin" -a ./*
expect "with -a, by names: code" 0 $?
expect "with -a, by names: each wrong name repaired, nothing else" "$after" "$(state "$run")"

fresh
timeout 60 "$dovrin" -an --folder . >"$work/n.out" 2>"$work/n.err"
expect "-an: code" 0 $?
expect "-an: nothing renamed" "$before" "$(state "$run")"
timeout 60 "$dovrin" -av --folder . >"$work/v.out" 2>"$work/v.err"
expect "-av: code" 0 $?
expect "-av, by --folder: each wrong name repaired, nothing else" "$after" "$(state "$run")"
expect "-an prints what -av does" "$(cat "$work/v.out")" "$(cat "$work/n.out")"
expect "-an tells the refusal -av meets" "$(cat "$work/v.err")" "$(cat "$work/n.err")"
expect "-av tells each rename" "$renames" "$(LC_ALL=C sort "$work/v.out")"
expect "-av tells the name taken" "dovrin: cannot rename 'taken.dat' -> 'taken.pdf': File exists" \
  "$(cat "$work/v.err")"
# A second run finds every name right but the one taken.
expect "-av again: nothing else to do" "$(cat "$work/v.err")" \
  "$(timeout 60 "$dovrin" -av --folder . 2>&1)"

# With the read-ahead working, by --folder and by names: the same end.
fresh
DOVRIN_READ_AHEAD=1 timeout 60 "$dovrin" -a --folder .
expect "with -a and the read-ahead, by --folder" "$after" "$(state "$run")"
fresh
DOVRIN_READ_AHEAD=1 timeout 60 "$dovrin" --all-types -- *
expect "with --all-types and the read-ahead, by names" "$after" "$(state "$run")"

summary "common types"
