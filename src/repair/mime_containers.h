// Made by scripts/mime-containers from the freedesktop shared MIME database
// (freedesktop.org.xml of shared-mime-info); not to be edited: run the script again.
//
// The extensions of each base type and of the types the database makes sub-classes of
// it, apart from the base's own extension in the program: lower case, without dots,
// separated by single spaces, sorted.
#pragma once

namespace dovrin {

// RAR: application/vnd.rar
inline constexpr char kRarFormats[] = "cbr";
// ZIP: application/zip
inline constexpr char kZipFormats[] =
    "3mf apk cbz docm docx dotm dotx epub jar key kmz numbers odb odc odf odg odi odm odp ods odt "
    "ora otc otf otg oth otp ots ott oxps oxt pages pkpass potm potx ppsm ppsx pptm pptx sldm sldx "
    "stc std sti stw sxc sxd sxg sxi sxm sxw vsdm vsdx vssm vssx vstm vstx xlam xlsb xlsm xlsx "
    "xltm xltx xpi xps yt zipx";
// LHA: application/x-lha
inline constexpr char kLhaFormats[] = "lha";
// MPEG audio: audio/mpeg
inline constexpr char kMpegAudioFormats[] = "mpga";
// gzip: application/gzip
inline constexpr char kGzipFormats[] = "svgz tgz";
// tar: application/x-tar
inline constexpr char kTarFormats[] = "cbt gem gtar ova";

}  // namespace dovrin
