// Recognising a file's type from its first bytes and giving it the matching extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform/name_rules.h"
#include "repair/mime_containers.h"

namespace dovrin {

enum class RepairOutcome : int {
  Skipped = -1,   // a download in progress, or a file that cannot be opened
  Unchanged = 0,  // nothing to do, or nothing that could be judged
  Renamed = 1,    // a rename was issued; whether it succeeded is not examined
};

// The type also names its parts as numbered volumes: "r" (either case) and two digits.
inline constexpr std::uint32_t kNumberedVolumes = 1;

struct FileSignature {
  const char* magic;      // compared over its own length; holds no zero byte
  const char* extension;  // lower case, without the dot, exactly kExtensionLength bytes
  std::uint32_t flags;
  std::uint32_t offset;  // position of `magic` in the header
  // Extensions of formats built on this type, right for it as its own extension is: lower
  // case, without dots, separated by single spaces; empty for none.
  const char* containers;
};

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kExtensionLength = 3;

namespace detail {

template <std::size_t N>
struct Text {
  char text[N];
};

// Two lists of words separated by single spaces, made one.
template <std::size_t A, std::size_t B>
constexpr Text<A + B> joinLists(const char (&a)[A], const char (&b)[B]) {
  Text<A + B> joined{};
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < A; ++i) joined.text[at++] = a[i];
  if (A > 1 && B > 1) joined.text[at++] = ' ';
  for (std::size_t i = 0; i + 1 < B; ++i) joined.text[at++] = b[i];
  return joined;
}

}  // namespace detail

// The formats built on each type that the shared MIME database lacks (mime_containers.h has
// those it knows), found in what their own programs write.
//
// ZIP: Android's split and bundled packages, Java's libraries and enterprise archives, iOS
// apps and firmware, Python's wheels, eggs and application archives, NuGet and Windows app
// packages, VS Code extensions, Universal Scene Description; NumPy's arrays; MuseScore and
// compressed MusicXML scores; Krita, Sketch, XMind, GeoGebra, FreeCAD, InDesign markup, XPS's
// DWF, H5P, Tableau's packaged workbooks, QGIS projects; games: id Tech's pk3 and pk4, LÖVE,
// Minecraft's add-ons, worlds and packs, osu!'s beatmaps and skins, Scratch 2 and 3 projects.
inline constexpr char kZipFormatsMore[] =
    "aab aar apkm apks appx appxbundle dwfx ear egg fcstd ggb h5p idml ipa ipsw kra love mcaddon "
    "mcpack mctemplate mcworld msix msixbundle mscz mxl npz nupkg osk osz pk3 pk4 pyz pyzw qgz sb2 "
    "sb3 sketch twbx usdz vsix war whl xapk xmind";
// RAR: the SNES's sets of SPC music.
inline constexpr char kRarFormatsMore[] = "rsn";
// gzip, documents and data that their programs store compressed: R's saved workspaces and
// objects; genome alignments (BAM), variant calls (BCF) and their tabix and CSI indexes, all
// BGZF, which is gzip; dictzip dictionaries (.dict.dz); Xournal and Xournal++, Dia, Gnumeric,
// GnuCash, KMyMoney, AbiWord, GIMP; compressed EMF and WMF, VGM music, gzipped Amiga disks;
// Minecraft's NBT, schematics and Litematica's; Rust crates; Unity packages; Blender before
// 3.0; Ableton Live sets.
inline constexpr char kGzipFormatsMore[] =
    "adz als bam bcf blend crate csi dia dz emz gnucash gnumeric kmy litematic nbt rda rdata rds "
    "schematic tbi unitypackage vgz wmz xcfgz xoj xopp zabw";

inline constexpr auto kRarContainers = detail::joinLists(kRarFormats, kRarFormatsMore);
inline constexpr auto kZipContainers = detail::joinLists(kZipFormats, kZipFormatsMore);
inline constexpr auto kGzipContainers = detail::joinLists(kGzipFormats, kGzipFormatsMore);

inline constexpr FileSignature kSignatures[] = {
    // RAR marker block
    {"Rar!", "rar", kNumberedVolumes, 0, kRarContainers.text},
    // ZIP local file header. Formats built on ZIP that run code (jar, apk, pyz) are ZIP's too,
    // and keep their names; a program that holds a ZIP (exe) does not.
    {"PK\x03\x04", "zip", 0, 0, kZipContainers.text},
    // LHA method identifier
    {"-lh", "lzh", 0, 2, kLhaFormats},
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
    {"\xFF\xFB\x90\x44", "mp3", 0, 0, kMpegAudioFormats},
};

// ---- The common types, which the native program's -a adds to the four ----

// Bytes the header must hold at `offset`; or, where `offset` is kDocType, the doctype that the
// EBML header opening the file names, whole, within the header.
struct Clue {
  std::uint32_t offset;
  std::uint32_t length;  // 0: no clue
  const char* bytes;     // exactly `length` bytes, zero bytes among them
};

inline constexpr std::uint32_t kDocType = 0xFFFFFFFF;
inline constexpr std::size_t kMostClues = 2;

// A clue as a string literal whose zero bytes count: bytesAt(0, "\xFD" "7zXZ\0") is six bytes.
template <std::size_t N>
constexpr Clue bytesAt(std::uint32_t offset, const char (&bytes)[N]) {
  return {offset, N - 1, bytes};
}
template <std::size_t N>
constexpr Clue docType(const char (&name)[N]) {
  return {kDocType, N - 1, name};
}

struct CommonType {
  Clue clues[kMostClues];  // every one must hold; the first lies at an offset
  const char* extension;   // lower case, without the dot
  // Extensions that are right for the type as its own is, lower case, without dots, separated
  // by single spaces: the type's other names, and the formats built on it, which keep theirs.
  const char* family;
  const char* containers;
};

// Shared by the rows of one type. JPEG's other names, browsers' among them; stereo pictures,
// multi-picture files and cameras' thumbnails are JPEG under names of their own.
inline constexpr char kJpegNames[] = "jpeg jpe jfif jfi jif pjpeg pjp";
inline constexpr char kJpegContainers[] = "jps mpo thm";
// Players open each ISO media file under any of these names, and audio-only MP4 is as often
// .m4a as .mp4, so none of them is renamed to another. GoPro's and Insta360's own video files
// are MP4 under names of their own.
inline constexpr char kIsoMediaNames[] =
    "mp4 m4v m4a m4b m4p m4r mov qt 3gp 3gpp 3g2 3gp2 f4v f4a f4b f4p";
inline constexpr char kIsoMediaContainers[] = "lrv insv";
inline constexpr char kHeifNames[] = "heic heif hif heics heifs";
// Matroska players open WebM, and WebM is Matroska restricted.
inline constexpr char kMatroskaNames[] = "mkv mka mks mk3d webm weba";

// Each row's clues lie within the header and tell its type without doubt; no header carries
// two rows' (checked below). Tried in this order, after the four.
// clang-format off
inline constexpr CommonType kCommonTypes[] = {
    {{bytesAt(0, "%PDF-")}, "pdf", "ai ait", ""},  // Illustrator saves PDF
    {{bytesAt(0, "\x89PNG\r\n\x1A\n")}, "png", "apng", ""},
    {{bytesAt(0, "\xFF\xD8\xFF\xE0")}, "jpg", kJpegNames, kJpegContainers},  // JFIF
    {{bytesAt(0, "\xFF\xD8\xFF\xE1")}, "jpg", kJpegNames, kJpegContainers},  // Exif
    {{bytesAt(0, "\xFF\xD8\xFF\xE2")}, "jpg", kJpegNames, kJpegContainers},  // ICC profile
    {{bytesAt(0, "\xFF\xD8\xFF\xED")}, "jpg", kJpegNames, kJpegContainers},  // Photoshop
    {{bytesAt(0, "\xFF\xD8\xFF\xEE")}, "jpg", kJpegNames, kJpegContainers},  // Adobe
    {{bytesAt(0, "\xFF\xD8\xFF\xDB")}, "jpg", kJpegNames, kJpegContainers},  // tables first
    {{bytesAt(0, "\xFF\xD8\xFF\xFE")}, "jpg", kJpegNames, kJpegContainers},  // comment first
    {{bytesAt(0, "GIF87a")}, "gif", "", ""},
    {{bytesAt(0, "GIF89a")}, "gif", "", ""},
    {{bytesAt(0, "RIFF"), bytesAt(8, "WEBP")}, "webp", "", ""},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypheic")}, "heic", kHeifNames, ""},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypheix")}, "heic", kHeifNames, ""},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypavif")}, "avif", "avifs", ""},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypavis")}, "avif", "avifs", ""},
    {{bytesAt(0, "7z\xBC\xAF\x27\x1C")}, "7z", "", "cb7"},  // comic books
    {{bytesAt(0, "\x1F\x8B\x08")}, "gz", "", kGzipContainers.text},
    {{bytesAt(0, "BZh"), bytesAt(4, "1AY&SY")}, "bz2", "tbz tbz2 tb2", ""},
    {{bytesAt(0, "\xFD" "7zXZ\0")}, "xz", "txz", ""},
    {{bytesAt(0, "\x28\xB5\x2F\xFD")}, "zst", "tzst", "blend"},  // Blender from 3.0
    {{bytesAt(0, "fLaC")}, "flac", "", ""},
    {{bytesAt(0, "OggS\0")}, "ogg", "oga ogv ogx ogm opus spx", ""},
    {{bytesAt(0, "RIFF"), bytesAt(8, "WAVE")}, "wav", "wave", "bwf amb"},  // broadcast, B-format
    {{bytesAt(0, "RIFF"), bytesAt(8, "AVI ")}, "avi", "", "divx"},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypisom")}, "mp4", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypiso2")}, "mp4", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypiso4")}, "mp4", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypiso5")}, "mp4", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypiso6")}, "mp4", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypmp41")}, "mp4", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypmp42")}, "mp4", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypavc1")}, "mp4", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypM4V ")}, "m4v", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypM4A ")}, "m4a", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypM4B ")}, "m4b", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftypqt  ")}, "mov", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftyp3gp4")}, "3gp", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftyp3gp5")}, "3gp", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftyp3gp6")}, "3gp", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\0\0"), bytesAt(4, "ftyp3g2a")}, "3g2", kIsoMediaNames, kIsoMediaContainers},
    {{bytesAt(0, "\x1A\x45\xDF\xA3"), docType("matroska")}, "mkv", kMatroskaNames, ""},
    {{bytesAt(0, "\x1A\x45\xDF\xA3"), docType("webm")}, "webm", kMatroskaNames, ""},
    {{bytesAt(0, "wOFF")}, "woff", "", ""},
    {{bytesAt(0, "wOF2")}, "woff2", "", ""},
};
// clang-format on

// Extensions of files that run code or open as programs, and of packages that install them. A
// file so named is never renamed to another name by the common types, whatever it holds, and
// none of their extensions is one of these. Lower case, separated by single spaces.
inline constexpr char kRunsCode[] =
    "exe dll sys drv ocx cpl scr com pif bat cmd msi msp mst msc ps1 psm1 psd1 vbs vbe js jse "
    "wsf wsh wsc hta reg inf chm hlp lnk url scf shb shs application appref-ms gadget "
    "settingcontent-ms library-ms jar apk xapk aab ipa appx appxbundle msix msixbundle crx xpi "
    "deb rpm snap flatpak flatpakref appimage run pkg mpkg sh bash zsh csh ksh fish command tool "
    "desktop py pyw pyc pyz pl rb elf so ko dylib action workflow";

// Extensions of downloads that another program is still writing: such a file is left alone,
// whatever it holds. Separated by single spaces, compared with A to Z folded.
inline constexpr char kDownloadsInProgress[] =
    "GetRight crdownload part partial download opdownload !ut !qB bc! filepart";

namespace detail {

constexpr std::size_t length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

constexpr bool equal(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
  if (aLength != bLength) return false;
  for (std::size_t i = 0; i < aLength; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Calls `word` for each word of a list separated by single spaces, while it gives true.
template <typename Word>
constexpr bool everyWord(const char* list, Word word) {
  for (const char* at = list; *at != '\0';) {
    std::size_t n = 0;
    while (at[n] != '\0' && at[n] != ' ') ++n;
    if (!word(at, n)) return false;
    at += n;
    if (*at == ' ') ++at;
  }
  return true;
}

// A word that can be a whole extension: not empty, no dot, separator, space or control byte.
constexpr bool isExtensionWord(const char* word, std::size_t n) {
  if (n == 0) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = word[i];
    if (c == '.' || c == '/' || c == '\\' || c == ' ' || (c >= 0 && c < 0x20)) return false;
  }
  return true;
}

constexpr bool isListedWord(const char* list, const char* word, std::size_t n) {
  return !everyWord(list,
                    [&](const char* listed, std::size_t m) { return !equal(listed, m, word, n); });
}

constexpr bool isOwnExtension(const char* word, std::size_t n) {
  for (const FileSignature& row : kSignatures) {
    if (equal(word, n, row.extension, length(row.extension))) return true;
  }
  return false;
}

constexpr bool wellFormed() {
  for (const FileSignature& row : kSignatures) {
    if (length(row.extension) != kExtensionLength || length(row.magic) == 0 ||
        row.offset + length(row.magic) > kHeaderSize) {
      return false;
    }
    // A container that is some row's own extension would keep that row's files misnamed.
    const bool containersWellFormed =
        everyWord(row.containers, [](const char* word, std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) {
            if (word[i] >= 'A' && word[i] <= 'Z') return false;
          }
          return isExtensionWord(word, n) && !isOwnExtension(word, n);
        });
    if (!containersWellFormed) return false;
  }
  // The lists kept by hand name what the database lacks: once it knows a format, its entry
  // here goes.
  const auto unknownTo = [](const char* database) {
    return [database](const char* word, std::size_t n) { return !isListedWord(database, word, n); };
  };
  return everyWord(kZipFormatsMore, unknownTo(kZipFormats)) &&
         everyWord(kRarFormatsMore, unknownTo(kRarFormats)) &&
         everyWord(kGzipFormatsMore, unknownTo(kGzipFormats)) &&
         everyWord(kDownloadsInProgress, isExtensionWord);
}

constexpr std::size_t longestWord(const char* list) {
  std::size_t longest = 0;
  everyWord(list, [&](const char*, std::size_t n) {
    if (n > longest) longest = n;
    return true;
  });
  return longest;
}

constexpr std::size_t countWords(const char* list) {
  std::size_t count = 0;
  everyWord(list, [&](const char*, std::size_t) { return ++count != 0; });
  return count;
}

struct Word {
  const char* text;  // not terminated
  std::size_t length;
};

template <std::size_t N>
struct Words {
  Word at[N];
};

template <std::size_t N>
constexpr Words<N> wordsOf(const char* list) {
  Words<N> words{};
  std::size_t i = 0;
  everyWord(list, [&](const char* text, std::size_t n) {
    words.at[i++] = {text, n};
    return true;
  });
  return words;
}

constexpr bool isLowerCaseWord(const char* word, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (word[i] >= 'A' && word[i] <= 'Z') return false;
  }
  return isExtensionWord(word, n);
}

constexpr bool isCommonExtension(const char* word, std::size_t n) {
  for (const CommonType& row : kCommonTypes) {
    if (equal(word, n, row.extension, length(row.extension))) return true;
  }
  return false;
}

// Whether each row whose extension is `word` lists `extension` as a name of its own type.
constexpr bool namesBack(const char* word, std::size_t n, const char* extension) {
  for (const CommonType& row : kCommonTypes) {
    if (equal(word, n, row.extension, length(row.extension)) &&
        !isListedWord(row.family, extension, length(extension))) {
      return false;
    }
  }
  return true;
}

constexpr bool cluesWellFormed(const CommonType& row) {
  if (row.clues[0].length == 0 || row.clues[0].offset == kDocType) return false;
  bool used = true;
  for (const Clue& clue : row.clues) {
    if (clue.length == 0) {
      used = false;
      continue;
    }
    if (!used) return false;  // the clues in use come first
    if (clue.length > kHeaderSize) return false;
    if (clue.offset != kDocType && clue.offset + clue.length > kHeaderSize) return false;
  }
  return true;
}

// Two clues at offsets that overlap with some byte that differs: no header holds both.
constexpr bool disagree(const Clue& a, const Clue& b) {
  if (a.length == 0 || b.length == 0 || a.offset == kDocType || b.offset == kDocType) {
    return false;
  }
  for (std::uint32_t i = 0; i < a.length; ++i) {
    const std::uint32_t at = a.offset + i;
    if (at >= b.offset && at < b.offset + b.length && a.bytes[i] != b.bytes[at - b.offset]) {
      return true;
    }
  }
  return false;
}

// The EBML header names one doctype: two different ones exclude each other.
constexpr bool differentDocTypes(const Clue& a, const Clue& b) {
  return a.length != 0 && b.length != 0 && a.offset == kDocType && b.offset == kDocType &&
         !equal(a.bytes, a.length, b.bytes, b.length);
}

constexpr bool exclusive(const Clue* a, std::size_t aCount, const Clue* b, std::size_t bCount) {
  for (std::size_t i = 0; i < aCount; ++i) {
    for (std::size_t j = 0; j < bCount; ++j) {
      if (disagree(a[i], b[j]) || differentDocTypes(a[i], b[j])) return true;
    }
  }
  return false;
}

constexpr bool commonTypesWellFormed() {
  if (!everyWord(kRunsCode, isLowerCaseWord)) return false;
  for (const CommonType& row : kCommonTypes) {
    const char* extension = row.extension;
    const std::size_t n = length(extension);
    // Never a name that runs code, one of the four's or a download's in progress; at least two
    // letters, so that it is never three digits, the name of a split part.
    if (n < 2 || !isLowerCaseWord(extension, n) || isListedWord(kRunsCode, extension, n) ||
        isOwnExtension(extension, n) || isListedWord(kDownloadsInProgress, extension, n) ||
        !cluesWellFormed(row)) {
      return false;
    }
    // The lists keep nothing misnamed: a format built on the type is no type's own name; a name
    // of the type is another row's own only where the two types share their names.
    const bool listsWellFormed =
        everyWord(row.containers,
                  [](const char* word, std::size_t m) {
                    return isLowerCaseWord(word, m) && !isOwnExtension(word, m) &&
                           !isCommonExtension(word, m);
                  }) &&
        everyWord(row.family, [&](const char* word, std::size_t m) {
          return isLowerCaseWord(word, m) && !isOwnExtension(word, m) &&
                 (equal(word, m, extension, n) || namesBack(word, m, extension));
        });
    if (!listsWellFormed) return false;
  }
  // Nor do the four's lists keep a common type misnamed.
  for (const FileSignature& row : kSignatures) {
    if (!everyWord(row.containers,
                   [](const char* word, std::size_t m) { return !isCommonExtension(word, m); })) {
      return false;
    }
  }
  return true;
}

// No header carries the signatures of two rows, of either table: which row a file is of does not
// depend on the order in which they are tried.
constexpr bool noHeaderCarriesTwo() {
  constexpr std::size_t kFour = std::size(kSignatures);
  constexpr std::size_t kCommon = std::size(kCommonTypes);
  for (std::size_t i = 0; i < kFour + kCommon; ++i) {
    for (std::size_t j = i + 1; j < kFour + kCommon; ++j) {
      const auto cluesOf = [](std::size_t k, Clue* clues) -> std::size_t {
        if (k < kFour) {
          const FileSignature& row = kSignatures[k];
          clues[0] = {row.offset, static_cast<std::uint32_t>(length(row.magic)), row.magic};
          return 1;
        }
        for (std::size_t c = 0; c < kMostClues; ++c) clues[c] = kCommonTypes[k - kFour].clues[c];
        return kMostClues;
      };
      Clue a[kMostClues]{};
      Clue b[kMostClues]{};
      const std::size_t aCount = cluesOf(i, a);
      const std::size_t bCount = cluesOf(j, b);
      if (!exclusive(a, aCount, b, bCount)) return false;
    }
  }
  return true;
}

}  // namespace detail

static_assert(detail::wellFormed(), "a row of kSignatures breaks the rules its users rely on");
static_assert(detail::commonTypesWellFormed(),
              "a row of kCommonTypes breaks the rules its users rely on");
static_assert(detail::noHeaderCarriesTwo(), "a header can carry the signatures of two rows");

inline constexpr std::size_t kLongestInProgress = detail::longestWord(kDownloadsInProgress);
// The same words with their lengths: every file's name is compared with them, once per row.
inline constexpr auto kInProgressWords =
    detail::wordsOf<detail::countWords(kDownloadsInProgress)>(kDownloadsInProgress);

// Decides what tryRepair would do for `path` and `row` under `rules`, without doing it. For
// `Renamed`, `newName` (room for platform::kMaxPath bytes) holds the name to rename to. A path,
// or a new name, that does not fit platform::kMaxPath bytes with its terminator names no file
// and gives `Unchanged`.
RepairOutcome planRepair(const char* path, const unsigned char* data, const FileSignature& row,
                         const NameRules& rules, char* newName);

// planRepair under the process's name rules, then the rename it asks for: at most one
// renameFile, whose result is ignored. A rename passed over because its new name does not fit
// is told (tellPassedOver). `data` is the header from the row's offset on.
RepairOutcome tryRepair(const char* path, const unsigned char* data, const FileSignature& row);

// Whether `header`, kHeaderSize bytes, holds every clue of `row`.
bool carries(const unsigned char* header, const CommonType& row);

// planRepair for a row of kCommonTypes, `header` being the whole header. The rules are the
// four's, with these differences: the row's family and containers are right already, and so is
// any extension of kRunsCode; the type's letters are split off the stem only where the row's
// extension has three letters or more, and never out of a longer name of the row that the stem
// ends in ("foo.tzst.txt" becomes "foo.tzst.zst"); there are no numbered volumes.
RepairOutcome planRepair(const char* path, const unsigned char* header, const CommonType& row,
                         const NameRules& rules, char* newName);

// That planRepair under the process's name rules, then the rename it asks for.
RepairOutcome tryRepair(const char* path, const unsigned char* header, const CommonType& row);

// Reads the first kHeaderSize bytes of `path` and offers them to tryRepair with each row of
// kSignatures in turn, until one gives something other than `Unchanged`; then, when the common
// types are recognised, with the row of kCommonTypes the header carries.
RepairOutcome checkFile(const char* path);

// Whether checkFile recognises the common types as well as the four (the native program's -a);
// at start it recognises the four alone. Apart from checkFile, in a file of its own, so that a
// program that never asks for them (the Windows one) links neither the table nor what reads it.
void recogniseCommonTypes(bool recognise);

namespace detail {
// What checkFile offers the header to after the four rows gave Unchanged; null for nothing.
using FurtherCheck = RepairOutcome (*)(const char* path, const unsigned char* header);
void checkFurther(FurtherCheck check);
}  // namespace detail

}  // namespace dovrin
