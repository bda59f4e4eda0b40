#!/usr/bin/env bash
# The native program on real files of formats built on ZIP and gzip, made here by the programs
# that write them: under their own names, in either case, each keeps its name, with -a and
# without; under another name it gets its container's extension (ZIP's by the four's rules,
# gzip's only with -a), or with -a the format's where a ZIP's first entries tell it, and a
# program's name over a ZIP is the four's to repair.
# Usage: containers.sh path/to/dovrin [--corpus FOLDER]
# With --corpus, only the files are made, into FOLDER, with their list in FOLDER/corpus.list:
# a line "built|FILE|EXTENSION|CONTAINER" for each.
set -u
dovrin=$(realpath "$1")
corpus=${3:-}
[ "${2:-}" != --corpus ] || [ -n "$corpus" ] || { echo "usage: $0 DOVRIN [--corpus FOLDER]"; exit 2; }
source "$(dirname "$(realpath "$0")")/files.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Debian's own Python, whose NumPy scripts/install-deps installs (another python3 may come
# first on the PATH).
python=/usr/bin/python3
missing=()
for tool in "$python" samtools bgzip tabix dictzip fastjar; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
for module in numpy openpyxl docx xlsxwriter odf ebooklib; do
  "$python" -c "import $module" 2>/dev/null || missing+=("python3 module $module")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "FAILED: missing ${missing[*]}: scripts/install-deps native installs them"
  exit 1
fi

src=$work/src
mkdir -p "$src/app" && cd "$src" || exit 1
made=() # each entry: FILE|OWN-EXTENSION|CONTAINER (zip or gz)
made_by() { # made_by FILE EXTENSION CONTAINER COMMAND...
  local file=$1 extension=$2 container=$3
  shift 3
  if ! "$@" >/dev/null 2>"$work/tool.err" || [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" -lt 32 ]; then
    echo "FAILED: could not make $file with: $*"
    cat "$work/tool.err"
    exit 1
  fi
  made+=("$file|$extension|$container")
}
printf 'print("a Python application")\n' >app/__main__.py
printf '@SQ\tSN:chr1\tLN:1000\nr1\t0\tchr1\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\n' >reads.sam
printf '##fileformat=VCFv4.2\n##contig=<ID=chr1>\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\nchr1\t1\t.\tA\tC\t.\t.\t.\n' >calls.vcf
for i in $(seq 40); do printf 'word%d\ta meaning of it\n' "$i"; done >words.dict

made_by tool.pyz pyz zip "$python" -m zipapp app -o tool.pyz
made_by arrays.npz npz zip "$python" -c 'import numpy; numpy.savez("arrays.npz", a=numpy.arange(9))'
made_by packed.npz npz zip "$python" -c \
  'import numpy; numpy.savez_compressed("packed.npz", a=numpy.arange(9))'
made_by reads.bam bam gz samtools view -b -o reads.bam reads.sam
made_by reads.bam.csi csi gz samtools index -c -o reads.bam.csi reads.bam
made_by calls.vcf.gz.tbi tbi gz sh -c 'bgzip -k calls.vcf && tabix -p vcf calls.vcf.gz'
made_by words.dict.dz dz gz dictzip -k words.dict

# Office documents, OpenDocument and EPUB as their Python libraries write them, and a Java
# archive. With -a a name the four would make zip is the format's where the first entries
# within the 512 bytes read tell it (told), else zip; a package whose application's parts lie
# further in is told by the name of that application's documents before (former).
declare -A told=() former=()
made_by sheet-openpyxl.xlsx xlsx zip "$python" -c 'import openpyxl
book = openpyxl.Workbook(); book.active["A1"] = 1; book.save("sheet-openpyxl.xlsx")'
told[sheet-openpyxl.xlsx]=xlsx former[sheet-openpyxl.xlsx]=xls
made_by sheet-xlsxwriter.xlsx xlsx zip "$python" -c 'import xlsxwriter
book = xlsxwriter.Workbook("sheet-xlsxwriter.xlsx"); book.add_worksheet().write(0, 0, 1); book.close()'
former[sheet-xlsxwriter.xlsx]=xls
made_by letter-docx.docx docx zip "$python" -c 'import docx
document = docx.Document(); document.add_paragraph("a letter"); document.save("letter-docx.docx")'
former[letter-docx.docx]=doc
made_by letter-odfpy.odt odt zip "$python" -c 'from odf.opendocument import OpenDocumentText
from odf.text import P
document = OpenDocumentText(); document.text.addElement(P(text="a letter"))
document.save("letter-odfpy.odt")'
told[letter-odfpy.odt]=odt
made_by sheet-odfpy.ods ods zip "$python" -c 'from odf.opendocument import OpenDocumentSpreadsheet
OpenDocumentSpreadsheet().save("sheet-odfpy.ods")'
told[sheet-odfpy.ods]=ods
made_by slides-odfpy.odp odp zip "$python" -c 'from odf.opendocument import OpenDocumentPresentation
OpenDocumentPresentation().save("slides-odfpy.odp")'
told[slides-odfpy.odp]=odp
made_by book-ebooklib.epub epub zip "$python" -c 'from ebooklib import epub
book = epub.EpubBook(); book.set_identifier("x"); book.set_title("A book"); book.set_language("en")
chapter = epub.EpubHtml(title="One", file_name="one.xhtml", lang="en"); chapter.content = "<p>x</p>"
book.add_item(chapter); book.toc = (chapter,); book.add_item(epub.EpubNcx()); book.add_item(epub.EpubNav())
book.spine = ["nav", chapter]; epub.write_epub("book-ebooklib.epub", book)'
told[book-ebooklib.epub]=epub
made_by app-fastjar.jar jar zip sh -c 'fastjar cf app-fastjar.jar app'

# A template, whose first entries are a workbook's: under its own name it stays, under a name
# that is none of its it becomes a workbook (not in the peers' corpus: that answer is only
# near).
if [ -z "$corpus" ]; then
  made_by template-openpyxl.xltx xltx zip "$python" -c 'import openpyxl
book = openpyxl.Workbook(); book.template = True; book.save("template-openpyxl.xltx")'
  told[template-openpyxl.xltx]=xlsx
fi

if [ -n "$corpus" ]; then
  mkdir -p "$corpus" || exit 1
  for entry in "${made[@]}"; do cp -- "${entry%%|*}" "$corpus"/ || exit 1; done
  printf 'built|%s\n' "${made[@]}" >>"$corpus/corpus.list"
  exit 0
fi

case=$work/case
mkdir "$case"
plain=() all=() # each entry: NAME-BEFORE|NAME-AFTER, without -a and with it
for entry in "${made[@]}"; do
  IFS='|' read -r file extension container <<<"$entry"
  base=${file%%.*}-$extension
  upper=$(tr 'a-z' 'A-Z' <<<"$extension")
  cp "$file" "$case/$base.$extension"
  cp "$file" "$case/$base-OWN.$upper"
  cp "$file" "$case/$base-wrong.dat"
  plain+=("$base.$extension|$base.$extension" "$base-OWN.$upper|$base-OWN.$upper")
  all+=("$base.$extension|$base.$extension" "$base-OWN.$upper|$base-OWN.$upper")
  if [ "$container" == zip ]; then
    cp "$file" "$case/$base-program.exe"
    named=${told[$file]:-zip}
    plain+=("$base-wrong.dat|$base-wrong.zip" "$base-program.exe|$base-program.zip")
    all+=("$base-wrong.dat|$base-wrong.$named" "$base-program.exe|$base-program.$named")
    if [ -n "${former[$file]:-}" ]; then
      cp "$file" "$case/$base-former.${former[$file]}"
      plain+=("$base-former.${former[$file]}|$base-former.zip")
      all+=("$base-former.${former[$file]}|$base-former.${told[$file]:-$extension}")
    fi
  else
    plain+=("$base-wrong.dat|$base-wrong.dat")
    all+=("$base-wrong.dat|$base-wrong.gz")
  fi
done

# Each name and the start of its digest, sorted.
state() { (cd "$1" && md5sum -- * | sed -E 's/^(.{8})[^ ]* [ *](.*)$/\2 \1/' | LC_ALL=C sort); }
declare -A digest=()
while read -r file sum; do digest[$file]=$sum; done <<<"$(state "$case")"
# wanted ENTRY...: the state the entries' second names give.
wanted() {
  local entry from to
  for entry in "$@"; do
    IFS='|' read -r from to <<<"$entry"
    echo "$to ${digest[$from]}"
  done | LC_ALL=C sort
}
told() {
  local entry from to
  for entry in "$@"; do
    IFS='|' read -r from to <<<"$entry"
    [ "$from" != "$to" ] && echo "renamed '$from' -> '$to'"
  done | LC_ALL=C sort
}

run=$work/run
for option in "" -a; do
  if [ -z "$option" ]; then entries=("${plain[@]}") title="without -a"; else entries=("${all[@]}") title="with -a"; fi
  rm -rf "$run" && cp -a "$case" "$run" && cd "$run" || exit 1
  noted=$(timeout 60 "$dovrin" $option -n --folder . 2>&1)
  expect "$title, -n: nothing renamed" "$(state "$case")" "$(state "$run")"
  output=$(timeout 60 "$dovrin" $option -v --folder . 2>&1)
  expect "$title, --folder: code" 0 $?
  expect "$title, --folder: each name as it should be" "$(wanted "${entries[@]}")" "$(state "$run")"
  expect "$title: -v tells each rename" "$(told "${entries[@]}")" "$(LC_ALL=C sort <<<"$output")"
  expect "$title: -n told the same" "$output" "$noted"
  rm -rf "$run" && cp -a "$case" "$run" && cd "$run" || exit 1
  timeout 60 "$dovrin" $option -- *
  expect "$title, by names: each name as it should be" "$(wanted "${entries[@]}")" "$(state "$run")"
done

summary "formats built on ZIP and gzip"
