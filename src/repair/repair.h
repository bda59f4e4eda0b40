// Recognising a file's type from its first bytes and giving it the matching extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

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
// With -a the check reads up to this many bytes in its one read, for what lies beyond the 32:
// a ZIP's first entries, a tar's magic. A file that delivers fewer, but kHeaderSize at least,
// is judged by what it delivered.
inline constexpr std::size_t kLongHeaderSize = 512;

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
// DWF, H5P, Tableau's packaged workbooks, QGIS projects; PowerPoint's add-ins; games: id Tech's pk3
// and pk4, LÖVE, Minecraft's add-ons, worlds and packs, osu!'s beatmaps and skins, Scratch 2 and 3
// projects.
inline constexpr char kZipFormatsMore[] =
    "aab aar apkm apks appx appxbundle dwfx ear egg fcstd ggb h5p idml ipa ipsw kra love mcaddon "
    "mcpack mctemplate mcworld msix msixbundle mscz mxl npz nupkg osk osz pk3 pk4 ppam pyz pyzw "
    "qgz "
    "sb2 sb3 sketch twbx usdz vsix war whl xapk xmind";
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

// A look at the header's fields beyond what clues can say: that a frame header's bit rate and
// sampling frequency are valid ones, that a font's table directory adds up.
using HeaderFits = bool (*)(const unsigned char* header);

struct CommonType {
  Clue clues[kMostClues];  // every one must hold; the first lies at an offset
  // Lower case, without the dot (compress's Z alone keeps the case its programs look for).
  const char* extension;
  // Extensions that are right for the type as its own is, lower case, without dots, separated
  // by single spaces: the type's other names, and the formats built on it, which keep theirs.
  const char* family;
  const char* containers;
  HeaderFits fits = nullptr;  // must hold too, where the clues alone are not enough; or null
  // Other types whose files can begin with the same bytes (an ID3 tag stands before AAC and
  // FLAC as before MP3): a file named as one of them keeps its name. The same kind of list.
  const char* sharingStart = "";
};

// The looks of HeaderFits, for the rows below (common_types.cpp).
bool isMpegAudioFrame(const unsigned char* header);  // MPEG-1, 2 or 2.5 audio, Layer III
bool isAdtsFrame(const unsigned char* header);       // AAC in ADTS frames
bool isId3Tag(const unsigned char* header);          // an ID3v2 tag's header
bool isFontDirectory(const unsigned char* header);   // an sfnt's table directory
bool isIconDirectory(const unsigned char* header);   // a Windows icon's directory
bool isCompressHeader(const unsigned char* header);  // compress's flags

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
// Types whose files may begin with an ID3v2 tag, as MP3's do: AAC and FLAC, MPEG audio of the
// other layers, True Audio.
inline constexpr char kId3Tagged[] = "aac flac mp1 mp2 mpa tta";
inline constexpr char kAiffNames[] = "aif aifc";
// EPS prints as PostScript does, and Illustrator saved its documents as EPS before PDF.
inline constexpr char kEpsNames[] = "epsf epsi ps ai";
// Formats built on CAB: Windows updates, InfoPath forms, SharePoint solutions, OneNote
// packages, Windows themes.
inline constexpr char kCabContainers[] = "msu xsn wsp onepkg themepack deskthemepack";
// Matroska players open WebM, and WebM is Matroska restricted.
inline constexpr char kMatroskaNames[] = "mkv mka mks mk3d webm weba";

// Each row's clues (and its look, where it has one) lie within the header and tell its type
// without doubt; no header carries two rows' (checked below). Offered only a header that none
// of the four carries; tried in this order.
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

    // MP3 as it is found: after an ID3v2 tag, or from any Layer III frame header whose fields
    // are valid, of MPEG-1, 2 or 2.5, with a CRC or without. Its names are the four's MP3's.
    {{bytesAt(0, "ID3\x02\0")}, "mp3", kMpegAudioFormats, "", isId3Tag, kId3Tagged},
    {{bytesAt(0, "ID3\x03\0")}, "mp3", kMpegAudioFormats, "", isId3Tag, kId3Tagged},
    {{bytesAt(0, "ID3\x04\0")}, "mp3", kMpegAudioFormats, "", isId3Tag, kId3Tagged},
    {{bytesAt(0, "\xFF\xFB")}, "mp3", kMpegAudioFormats, "", isMpegAudioFrame},  // MPEG-1
    {{bytesAt(0, "\xFF\xFA")}, "mp3", kMpegAudioFormats, "", isMpegAudioFrame},
    {{bytesAt(0, "\xFF\xF3")}, "mp3", kMpegAudioFormats, "", isMpegAudioFrame},  // MPEG-2
    {{bytesAt(0, "\xFF\xF2")}, "mp3", kMpegAudioFormats, "", isMpegAudioFrame},
    {{bytesAt(0, "\xFF\xE3")}, "mp3", kMpegAudioFormats, "", isMpegAudioFrame},  // MPEG-2.5
    {{bytesAt(0, "\xFF\xE2")}, "mp3", kMpegAudioFormats, "", isMpegAudioFrame},
    // AAC in ADTS frames, MPEG-4 and MPEG-2, with a CRC or without.
    {{bytesAt(0, "\xFF\xF1")}, "aac", "adts", "", isAdtsFrame},
    {{bytesAt(0, "\xFF\xF9")}, "aac", "adts", "", isAdtsFrame},
    {{bytesAt(0, "\xFF\xF0")}, "aac", "adts", "", isAdtsFrame},
    {{bytesAt(0, "\xFF\xF8")}, "aac", "adts", "", isAdtsFrame},
    {{bytesAt(0, "FORM"), bytesAt(8, "AIFF")}, "aiff", kAiffNames, ""},
    {{bytesAt(0, "FORM"), bytesAt(8, "AIFC")}, "aiff", kAiffNames, ""},
    {{bytesAt(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11")}, "asf", "wmv wma", ""},  // Windows Media
    {{bytesAt(0, ".snd\0\0\0")}, "au", "snd", ""},  // Sun audio; its header's size follows
    {{bytesAt(0, "wvpk"), bytesAt(9, "\x04")}, "wv", "wvc", ""},  // WavPack, version 4 blocks
    {{bytesAt(0, "TTA1\x01\0")}, "tta", "", ""},  // True Audio, of PCM
    {{bytesAt(0, "MThd\0\0\0\x06")}, "mid", "midi kar smf", ""},
    {{bytesAt(0, "#!AMR\n")}, "amr", "", ""},
    {{bytesAt(0, "FLV\x01")}, "flv", "", ""},

    // Fonts: TrueType (Microsoft's version and Apple's), OpenType with PostScript outlines,
    // and their collections. A font opens under either name.
    {{bytesAt(0, "\0\x01\0\0\0")}, "ttf", "otf", "", isFontDirectory},
    {{bytesAt(0, "true\0")}, "ttf", "otf", "", isFontDirectory},
    {{bytesAt(0, "OTTO\0")}, "otf", "ttf", "", isFontDirectory},
    {{bytesAt(0, "ttcf"), bytesAt(4, "\0\x01\0\0")}, "ttc", "otc", ""},
    {{bytesAt(0, "ttcf"), bytesAt(4, "\0\x02\0\0")}, "ttc", "otc", ""},

    // Pictures and documents.
    {{bytesAt(0, "BM"), bytesAt(14, "\x0C\0\0\0")}, "bmp", "dib", ""},  // OS/2 1.x
    {{bytesAt(0, "BM"), bytesAt(14, "\x28\0\0\0")}, "bmp", "dib", ""},  // Windows 3
    {{bytesAt(0, "BM"), bytesAt(14, "\x38\0\0\0")}, "bmp", "dib", ""},  // with its masks
    {{bytesAt(0, "BM"), bytesAt(14, "\x6C\0\0\0")}, "bmp", "dib", ""},  // version 4
    {{bytesAt(0, "BM"), bytesAt(14, "\x7C\0\0\0")}, "bmp", "dib", ""},  // version 5
    // The count of images is below 256, so a box's type never stands where it lies.
    {{bytesAt(0, "\0\0\x01\0"), bytesAt(5, "\0")}, "ico", "", "", isIconDirectory},
    {{bytesAt(0, "\0\0\0\x0CjP  \r\n\x87\n"), bytesAt(20, "jp2 ")}, "jp2", "", ""},
    {{bytesAt(0, "\0\0\0\x0CjP  \r\n\x87\n"), bytesAt(20, "jpx ")}, "jpx", "jpf", ""},
    {{bytesAt(0, "\0\0\0\x0CjP  \r\n\x87\n"), bytesAt(20, "jpm ")}, "jpm", "", ""},
    {{bytesAt(0, "\xFF\x4F\xFF\x51")}, "j2k", "j2c jpc", ""},  // a bare JPEG 2000 codestream
    {{bytesAt(0, "\0\0\0\x0CJXL \r\n\x87\n")}, "jxl", "", ""},
    {{bytesAt(0, "8BPS\0\x01")}, "psd", "", ""},
    {{bytesAt(0, "8BPS\0\x02")}, "psb", "", ""},  // Photoshop's large documents
    {{bytesAt(0, "gimp xcf ")}, "xcf", "", ""},
    {{bytesAt(0, "DDS \x7C\0\0\0")}, "dds", "", ""},
    {{bytesAt(0, "\x76\x2F\x31\x01")}, "exr", "", ""},
    {{bytesAt(0, "AT&TFORM"), bytesAt(12, "DJVU")}, "djvu", "djv", ""},
    {{bytesAt(0, "AT&TFORM"), bytesAt(12, "DJVM")}, "djvu", "djv", ""},
    {{bytesAt(0, "{\\rtf")}, "rtf", "", ""},  // "{\\rtf1" from Word; enscript leaves out the 1
    // Encapsulated PostScript, as text and in the binary form with a preview; it prints as
    // PostScript does.
    {{bytesAt(0, "%!PS-Adobe-"), bytesAt(14, " EPSF-")}, "eps", kEpsNames, ""},
    {{bytesAt(0, "\xC5\xD0\xD3\xC6")}, "eps", kEpsNames, ""},

    // Archives, compressed files and disk images.
    {{bytesAt(0, "MSCF\0\0\0\0")}, "cab", "", kCabContainers},
    {{bytesAt(0, "\x04\x22\x4D\x18")}, "lz4", "", ""},
    {{bytesAt(0, "\x02\x21\x4C\x18")}, "lz4", "", ""},  // lz4's legacy frames
    {{bytesAt(0, "LZIP\x01")}, "lz", "tlz", ""},
    {{bytesAt(0, "\x1F\x9D")}, "Z", "taz tz", "", isCompressHeader},  // compress
    {{bytesAt(0, "\x89LZO\0\r\n\x1A\n")}, "lzo", "", ""},
    {{bytesAt(0, "MSWIM\0\0\0")}, "wim", "swm esd", ""},  // Windows images
    {{bytesAt(0, "vhdxfile")}, "vhdx", "avhdx", ""},  // and its differencing disks
    {{bytesAt(0, "QFI\xFB")}, "qcow2", "qcow img", ""},  // cloud images are published as .img
    {{bytesAt(0, "KDMV"), bytesAt(5, "\0\0\0")}, "vmdk", "", ""},

    // Data of science and engineering: NumPy's arrays, FITS images, netCDF, CRAM alignments,
    // Parquet, Arrow and Avro tables, glTF and FBX models, Outlook's mail stores.
    {{bytesAt(0, "\x93NUMPY")}, "npy", "", ""},
    {{bytesAt(0, "SIMPLE  ="), bytesAt(29, "T")}, "fits", "fit fts fz", ""},  // fz: tiles packed
    {{bytesAt(0, "CDF\x01")}, "nc", "cdf", ""},
    {{bytesAt(0, "CDF\x02")}, "nc", "cdf", ""},
    {{bytesAt(0, "CRAM\x03")}, "cram", "", ""},
    {{bytesAt(0, "PAR1\x15")}, "parquet", "parq", ""},  // and its first page header's first field
    {{bytesAt(0, "ARROW1\0\0")}, "arrow", "feather", ""},
    {{bytesAt(0, "Obj\x01")}, "avro", "", ""},
    {{bytesAt(0, "glTF\x02\0\0\0")}, "glb", "", ""},
    {{bytesAt(0, "Kaydara FBX Binary  \0")}, "fbx", "", ""},
    {{bytesAt(0, "!BDN"), bytesAt(8, "SM")}, "pst", "ost", ""},
};
// clang-format on

// Rows whose clues lie beyond the first 32 bytes, within kLongHeaderSize: offered a header that
// no row above carries, where the file delivered every byte of their clues. A tar begins with
// its first member's name, which can be anything; its magic lies at byte 257, in the POSIX
// form and in GNU's.
inline constexpr CommonType kCommonTypesFurtherIn[] = {
    {{bytesAt(257,
              "ustar\0"
              "00")},
     "tar",
     "",
     kTarFormats},
    {{bytesAt(257, "ustar  \0")}, "tar", "", kTarFormats},
};

// ---- Formats built on ZIP that its first entries tell (-a) ----
//
// Where the four's ZIP row would give a file the extension zip, -a looks at the entries that
// lie within the bytes read. A first entry "mimetype", stored, holds the MIME type of the
// package (OpenDocument, EPUB, OpenRaster, Krita). A first entry that every Office Open XML
// package has ("[Content_Types].xml", "_rels/.rels", "docProps/...") is followed by the parts
// in its application's folder ("word/", "xl/", "ppt/", "visio/"). The file gets that format's
// extension in place of zip. Every name of a row is one the four's ZIP row keeps (checked
// below), so a name the four keep is never changed: an .xlsm or .xltx stays, as .zip does.
struct ZipFormat {
  const char* mimeType;    // what the first entry "mimetype" holds; null for Office Open XML
  const char* partFolder;  // Office Open XML: its application's folder, with its '/'; else null
  const char* extension;   // lower case, without the dot
  const char* family;      // other names right for it, as a common type's
  const char* containers;  // formats built on it
  // Office Open XML: the names its application gave its documents in the binary format before.
  // Where the entries within reach do not tell which application's package a file is (every
  // package's own parts come first, and the application's lie further in), a file under one
  // of these names is that application's: report.doc holding a package becomes report.docx.
  const char* formerNames;
};

// Word, Excel, PowerPoint and Visio: the document, then its other forms (macros, templates,
// shows, binary workbooks, add-ins). OpenDocument and OpenOffice.org 1's formats, each by its
// own MIME type, templates apart; EPUB, OpenRaster and Krita, which keep a first entry of the
// same kind. Java archives and Android packages are told by their first entries too, but
// their names run code, which no rename gives: they keep the four's zip.
// clang-format off
inline constexpr ZipFormat kZipFormatsTold[] = {
    {nullptr, "word/", "docx", "docm dotx dotm", "", "doc"},
    {nullptr, "xl/", "xlsx", "xlsm xltx xltm xlsb xlam", "", "xls"},
    {nullptr, "ppt/", "pptx", "pptm potx potm ppsx ppsm ppam sldx sldm", "", "ppt"},
    {nullptr, "visio/", "vsdx", "vsdm vssx vssm vstx vstm", "", "vsd"},
    {"application/vnd.oasis.opendocument.text", nullptr, "odt", "", "", ""},
    {"application/vnd.oasis.opendocument.text-template", nullptr, "ott", "", "", ""},
    {"application/vnd.oasis.opendocument.text-master", nullptr, "odm", "", "", ""},
    {"application/vnd.oasis.opendocument.text-web", nullptr, "oth", "", "", ""},
    {"application/vnd.oasis.opendocument.spreadsheet", nullptr, "ods", "", "", ""},
    {"application/vnd.oasis.opendocument.spreadsheet-template", nullptr, "ots", "", "", ""},
    {"application/vnd.oasis.opendocument.presentation", nullptr, "odp", "", "", ""},
    {"application/vnd.oasis.opendocument.presentation-template", nullptr, "otp", "", "", ""},
    {"application/vnd.oasis.opendocument.graphics", nullptr, "odg", "", "", ""},
    {"application/vnd.oasis.opendocument.graphics-template", nullptr, "otg", "", "", ""},
    {"application/vnd.oasis.opendocument.chart", nullptr, "odc", "", "", ""},
    {"application/vnd.oasis.opendocument.chart-template", nullptr, "otc", "", "", ""},
    {"application/vnd.oasis.opendocument.formula", nullptr, "odf", "", "", ""},
    {"application/vnd.oasis.opendocument.formula-template", nullptr, "otf", "", "", ""},
    {"application/vnd.oasis.opendocument.image", nullptr, "odi", "", "", ""},
    {"application/vnd.oasis.opendocument.base", nullptr, "odb", "", "", ""},  // as written
    {"application/vnd.oasis.opendocument.database", nullptr, "odb", "", "", ""},  // as named
    {"application/vnd.sun.xml.writer", nullptr, "sxw", "", "", ""},
    {"application/vnd.sun.xml.writer.template", nullptr, "stw", "", "", ""},
    {"application/vnd.sun.xml.writer.global", nullptr, "sxg", "", "", ""},
    {"application/vnd.sun.xml.calc", nullptr, "sxc", "", "", ""},
    {"application/vnd.sun.xml.calc.template", nullptr, "stc", "", "", ""},
    {"application/vnd.sun.xml.impress", nullptr, "sxi", "", "", ""},
    {"application/vnd.sun.xml.impress.template", nullptr, "sti", "", "", ""},
    {"application/vnd.sun.xml.draw", nullptr, "sxd", "", "", ""},
    {"application/vnd.sun.xml.draw.template", nullptr, "std", "", "", ""},
    {"application/vnd.sun.xml.math", nullptr, "sxm", "", "", ""},
    {"application/epub+zip", nullptr, "epub", "", "", ""},
    {"image/openraster", nullptr, "ora", "", "", ""},
    {"application/x-krita", nullptr, "kra", "", "", ""},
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

// Names that a format built on one of the four shares with a common type: OpenDocument's
// formula templates and OpenType fonts are both .otf.
inline constexpr char kNamedTwice[] = "otf";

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
  for (const CommonType& row : kCommonTypesFurtherIn) {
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

// The clues lie within `reach` bytes of the file's start.
constexpr bool cluesWellFormed(const CommonType& row, std::size_t reach) {
  if (row.clues[0].length == 0 || row.clues[0].offset == kDocType) return false;
  bool used = true;
  for (const Clue& clue : row.clues) {
    if (clue.length == 0) {
      used = false;
      continue;
    }
    if (!used) return false;  // the clues in use come first
    if (clue.length > kHeaderSize) return false;
    if (clue.offset != kDocType && clue.offset + clue.length > reach) return false;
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

// A row of the common types that recognises more files of one of the four (with -a): it gives
// that row's extension, and keeps the names that row keeps.
constexpr bool widensOneOfTheFour(const CommonType& row) {
  for (const FileSignature& four : kSignatures) {
    if (equal(row.extension, length(row.extension), four.extension, length(four.extension))) {
      return equal(row.family, length(row.family), four.containers, length(four.containers)) &&
             length(row.containers) == 0;
    }
  }
  return false;
}

constexpr bool commonTypeWellFormed(const CommonType& row, std::size_t reach = kHeaderSize) {
  const char* extension = row.extension;
  const std::size_t n = length(extension);
  // Never a name that runs code or a download's in progress; at least two letters, so that it
  // is never three digits, the name of a split part (compress's Z is the one letter that needs
  // no split); one of the four's only for a row that widens that type, with its names.
  const bool named = (n >= 2 && isLowerCaseWord(extension, n)) || equal(extension, n, "Z", 1);
  if (!named || isListedWord(kRunsCode, extension, n) ||
      (isOwnExtension(extension, n) && !widensOneOfTheFour(row)) ||
      isListedWord(kDownloadsInProgress, extension, n) || !cluesWellFormed(row, reach) ||
      !everyWord(row.sharingStart, isLowerCaseWord)) {
    return false;
  }
  // The lists keep nothing misnamed: a format built on the type is no type's own name; a name
  // of the type is another row's own only where the two types share their names.
  return everyWord(row.containers,
                   [](const char* word, std::size_t m) {
                     return isLowerCaseWord(word, m) && !isOwnExtension(word, m) &&
                            !isCommonExtension(word, m);
                   }) &&
         everyWord(row.family, [&](const char* word, std::size_t m) {
           return isLowerCaseWord(word, m) && !isOwnExtension(word, m) &&
                  (equal(word, m, extension, n) || namesBack(word, m, extension));
         });
}

// Each row checked in an evaluation of its own: compilers bound the steps of one (clang's
// default is a million), and the whole table takes more.
template <std::size_t... Row>
constexpr bool everyCommonTypeWellFormed(std::index_sequence<Row...>) {
  return (std::bool_constant<commonTypeWellFormed(kCommonTypes[Row])>::value && ...);
}

constexpr bool commonTypesWellFormed() {
  if (!everyWord(kRunsCode, isLowerCaseWord) ||
      !everyCommonTypeWellFormed(std::make_index_sequence<std::size(kCommonTypes)>())) {
    return false;
  }
  // Nor do the four's lists keep a common type misnamed, but for a name that a format built on
  // one of the four and a common type both have, right for either content.
  for (const FileSignature& row : kSignatures) {
    if (!everyWord(row.containers, [](const char* word, std::size_t m) {
          return !isCommonExtension(word, m) || isListedWord(kNamedTwice, word, m);
        })) {
      return false;
    }
  }
  return true;
}

// The rows further in: each well formed, with clues beyond the 32 bytes (the 32 are the rows
// above's), and no two of them carried by one header.
constexpr bool commonTypesFurtherInWellFormed() {
  constexpr std::size_t kCount = std::size(kCommonTypesFurtherIn);
  for (std::size_t i = 0; i < kCount; ++i) {
    const CommonType& row = kCommonTypesFurtherIn[i];
    if (!commonTypeWellFormed(row, kLongHeaderSize) || row.clues[0].offset < kHeaderSize) {
      return false;
    }
    for (std::size_t j = i + 1; j < kCount; ++j) {
      if (!exclusive(row.clues, kMostClues, kCommonTypesFurtherIn[j].clues, kMostClues)) {
        return false;
      }
    }
  }
  return true;
}

constexpr bool isZipRightName(const char* word, std::size_t n) {
  return equal(word, n, "zip", 3) || isListedWord(kZipContainers.text, word, n);
}

// Each ZIP format is told by one thing, which no other row tells, and gives and keeps only
// names the four's ZIP row keeps: so it renames only a file the four would, and never to a
// name that runs code. Its former names are ones the four would rename, of one row only.
constexpr bool zipFormatsWellFormed() {
  constexpr std::size_t kCount = std::size(kZipFormatsTold);
  const auto keptByZip = [](const char* word, std::size_t n) {
    return isLowerCaseWord(word, n) && isZipRightName(word, n) && !isListedWord(kRunsCode, word, n);
  };
  for (std::size_t i = 0; i < kCount; ++i) {
    const ZipFormat& row = kZipFormatsTold[i];
    if ((row.mimeType == nullptr) == (row.partFolder == nullptr)) return false;
    const char* told = row.mimeType != nullptr ? row.mimeType : row.partFolder;
    const std::size_t toldLength = length(told);
    if (toldLength < 2 || (row.partFolder != nullptr && told[toldLength - 1] != '/')) return false;
    if (equal(row.extension, length(row.extension), "zip", 3) ||
        !keptByZip(row.extension, length(row.extension)) || !everyWord(row.family, keptByZip) ||
        !everyWord(row.containers, keptByZip)) {
      return false;
    }
    if (row.mimeType != nullptr && length(row.formerNames) != 0) return false;
    const bool formerWellFormed = everyWord(row.formerNames, [](const char* word, std::size_t n) {
      return isLowerCaseWord(word, n) && !isZipRightName(word, n) &&
             !isListedWord(kRunsCode, word, n);
    });
    if (!formerWellFormed) return false;
    for (std::size_t j = i + 1; j < kCount; ++j) {
      const ZipFormat& other = kZipFormatsTold[j];
      const char* otherTold = other.mimeType != nullptr ? other.mimeType : other.partFolder;
      if (equal(told, toldLength, otherTold, length(otherTold))) return false;
      if (!everyWord(row.formerNames, [&](const char* word, std::size_t n) {
            return !isListedWord(other.formerNames, word, n);
          })) {
        return false;
      }
    }
  }
  return true;
}

// No header carries the signatures of two rows of one table: which row a file is of does not
// depend on the order in which they are tried. A header that carries one of the four's is that
// type's alone, so a common row may share headers with one of the four (LHA's method at byte 2
// can follow a bitmap's "BM", and the four's MP3 header is one of many frame headers).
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
      // The common types are offered only a header that none of the four carries.
      if (i < kFour && j >= kFour) continue;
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
static_assert(detail::commonTypesFurtherInWellFormed(),
              "a row of kCommonTypesFurtherIn breaks the rules its users rely on");
static_assert(detail::zipFormatsWellFormed(),
              "a row of kZipFormatsTold breaks the rules its users rely on");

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

// Whether `header`, of which `size` bytes were read, holds every clue of `row`; a clue that
// lies beyond them is not held.
bool carries(const unsigned char* header, const CommonType& row, std::size_t size = kHeaderSize);

// The format built on ZIP that the ZIP `header` (`size` bytes of it read) tells by its first
// entries, for a file whose name has the extension `extension` (null for none): a row of
// kZipFormatsTold, or null where they tell none.
const ZipFormat* zipFormatOf(const unsigned char* header, std::size_t size, const char* extension);

// planRepair for a row of kCommonTypes or kCommonTypesFurtherIn, `header` being the whole
// header, `size` bytes of it read. The rules are the
// four's, with these differences: the row's family and containers are right already, and so is
// any extension of kRunsCode; the type's letters are split off the stem only where the row's
// extension has three letters or more, and never out of a longer name of the row that the stem
// ends in ("foo.tzst.txt" becomes "foo.tzst.zst"); there are no numbered volumes.
RepairOutcome planRepair(const char* path, const unsigned char* header, const CommonType& row,
                         const NameRules& rules, char* newName, std::size_t size = kHeaderSize);

// That planRepair under the process's name rules, then the rename it asks for.
RepairOutcome tryRepair(const char* path, const unsigned char* header, const CommonType& row);

// Reads the first kHeaderSize bytes of `path` (kLongHeaderSize, where the file has them, when
// the common types are recognised) and offers them to tryRepair with each row of kSignatures
// in turn, until one gives something other than `Unchanged`. When the common types are
// recognised: a rename to zip is to the format built on ZIP that the file's first entries
// tell, where they tell one; a header that is none of the four's is offered to the row of
// kCommonTypes it carries, or else of kCommonTypesFurtherIn. A rename, and a rename passed
// over, rest on what the file holds as the pass reads it itself.
RepairOutcome checkFile(const char* path);

// How many bytes checkFile reads of each file: kHeaderSize, or kLongHeaderSize when the common
// types are recognised.
std::uint32_t headerBytesForRun();

// A read of a file's first bytes, as platform::readHeader gives it.
struct HeaderRead {
  int result;  // -1: not opened; 0: the read failed; 1: read
  std::uint32_t delivered;
  unsigned char bytes[kLongHeaderSize];
};

// checkFile with `early`, a read of headerBytesForRun() bytes a worker made of the file ahead of
// the pass: it shows what the file held then, which another program may have changed since, so
// it may only leave the file as it is. Where it would lead anywhere else, the file is read
// again, now.
RepairOutcome checkFile(const char* path, const HeaderRead& early);

// Whether checkFile recognises the common types as well as the four (the native program's -a);
// at start it recognises the four alone. Apart from checkFile, in a file of its own, so that a
// program that never asks for them (the Windows one) links neither the table nor what reads it.
void recogniseCommonTypes(bool recognise);

namespace detail {
// A plan of a rename of `path` into `newName` (platform::kMaxPath bytes) from `header`, of
// which `size` bytes were read (kHeaderSize at least), as planCommonType makes one.
using FurtherPlan = RepairOutcome (*)(const char* path, const unsigned char* header,
                                      std::size_t size, char* newName, bool* tooLong);
struct FurtherPlans {
  // Where one of the four's rows would rename the file: a name that tells more, or Unchanged
  // to leave the four's.
  FurtherPlan insteadOfTheFour;
  // A header that none of the four carries.
  FurtherPlan beyondTheFour;
};
// What checkFile asks beyond the four; null for nothing.
void planFurther(const FurtherPlans* plans);
// planRepair for `row` under the process's name rules, which also says whether a rename was
// passed over because its new name does not fit.
RepairOutcome planCommonType(const char* path, const unsigned char* header, std::size_t size,
                             const CommonType& row, char* newName, bool* tooLong);
// Whether `extension` is one of the words of `list`, with A to Z folded.
bool isListedName(const char* extension, const char* list);
// The same rules for a format built on ZIP, whose names the four's ZIP row keeps.
RepairOutcome planZipFormat(const char* path, const ZipFormat& format, char* newName,
                            bool* tooLong);
}  // namespace detail

}  // namespace dovrin
