/*
 * Answers two kinds of question from fixed tables: which name patterns to list, open or save, and
 * which FreeImage format a path has. The pattern lists and the format table are independent, so
 * adding a pattern does not teach the lookup its format, or the other way round. For a format,
 * FreeImage itself is asked first, and the ending of the name decides only when it reports none.
 * The tables are function-local statics, filled on first use and constant afterwards.
 */
#include <vg/files/freeimage_file_types.h>

#include <vg/data/qstring_stream.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace vg {

QStringList const& freeimage_file_extensions::filter_normal()
{
    // Callers get a reference to this one list, valid until the program's static objects are
    // destroyed.
    static QStringList const patterns = {
        "*.png", "*.jpg", "*.jpeg", "*.jif",  "*.jfif", "*.jfi", "*.jpe", "*.gif",  "*.bmp", "*.tif",
        "*.tiff", "*.psd", "*.tga", "*.targa", "*.jp2", "*.j2k", "*.j2c", "*.ico",  "*.hdr", "*.cut",
        "*.dds", "*.exr", "*.g3",  "*.iff",  "*.lbm",  "*.jng", "*.jxr", "*.wdp",  "*.hdp", "*.koa",
        "*.mng", "*.pbm", "*.pcd", "*.pcx",  "*.pfm",  "*.pgm", "*.pct", "*.pict", "*.pic", "*.ppm",
        "*.ras", "*.sgi", "*.wap", "*.wbmp", "*.wbm",  "*.webp", "*.xbm", "*.xpm"};
    return patterns;
}

QStringList const& freeimage_file_extensions::filter_raw()
{
    // "*.hdr" is also in the normal list, so a match here does not by itself mark a camera file;
    // the format table maps that ending to FIF_HDR.
    static QStringList const patterns = {
        "*.3fr", "*.arw", "*.bay", "*.bmq", "*.cap", "*.cine", "*.cr2", "*.crw", "*.cs1", "*.dc2", "*.dcr",
        "*.dng", "*.drf", "*.dsc", "*.erf", "*.fff", "*.hdr", "*.ia",  "*.iiq", "*.k25", "*.kc2", "*.kdc",
        "*.mdc", "*.mef", "*.mos", "*.mrw", "*.nef", "*.nrw", "*.orf", "*.pef", "*.ptx", "*.pxn", "*.qtk",
        "*.raf", "*.raw", "*.rdc", "*.rw2", "*.rwz", "*.sr2", "*.srf", "*.sti", "*.x3f"};
    return patterns;
}

QString freeimage_file_extensions::save_filter_normal(bool with_png)
{
    struct entry {
        QString name;
        QStringList patterns;
    };
    static std::vector<entry> const entries = {{"JPEG", {"*.jpg", "*.jpeg"}},
                                               {"PNG", {"*.png"}},
                                               {"TIFF", {"*.tif", "*.tiff"}},
                                               {"Bitmap", {"*.bmp"}},
                                               {"Tagra", {"*.tga", "*.tagra"}}};
    QStringList filters;
    // PNG is recognised by its exact entry name, so renaming that entry would offer it even
    // without with_png. The output keeps the order of the entries.
    for (entry const& e : entries)
        if (with_png || e.name != QLatin1String("PNG"))
            filters << e.name + QLatin1Char('(') + e.patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    // Qt's file dialogs split filters at ";;" and read the space-separated patterns in the
    // parentheses. Without PNG the text starts "JPEG(*.jpg *.jpeg);;TIFF(*.tif *.tiff)".
    return filters.join(QStringLiteral(";;"));
}

FREE_IMAGE_FORMAT FreeImage_get_file_type(QString const& path)
{
    static std::map<QString, FREE_IMAGE_FORMAT> const table = {
        {"bmp", FIF_BMP},     {"ico", FIF_ICO},       {"jpg", FIF_JPEG},    {"jpeg", FIF_JPEG},
        {"jpe", FIF_JPEG},    {"jfif", FIF_JPEG},     {"jng", FIF_JNG},     {"koala", FIF_KOALA},
        {"koa", FIF_KOALA},   {"lbm", FIF_LBM},       {"iff", FIF_LBM},     {"mng", FIF_MNG},
        {"pbm", FIF_PBM},     {"pnm", FIF_PBM},       {"pbmraw", FIF_PBMRAW}, {"pcd", FIF_PCD},
        {"pcx", FIF_PCX},     {"pgm", FIF_PGM},       {"pgmraw", FIF_PGMRAW}, {"png", FIF_PNG},
        {"ppm", FIF_PPM},     {"ppmraw", FIF_PPMRAW}, {"ras", FIF_RAS},     {"tga", FIF_TARGA},
        {"icb", FIF_TARGA},   {"vda", FIF_TARGA},     {"vst", FIF_TARGA},   {"tiff", FIF_TIFF},
        {"tif", FIF_TIFF},    {"wbmp", FIF_WBMP},     {"psd", FIF_PSD},     {"cut", FIF_CUT},
        {"xbm", FIF_XBM},     {"bm", FIF_XBM},        {"xpm", FIF_XPM},     {"pm", FIF_XPM},
        {"dds", FIF_DDS},     {"gif", FIF_GIF},       {"hdr", FIF_HDR},     {"faxg3", FIF_FAXG3},
        {"g3", FIF_FAXG3},    {"sgi", FIF_SGI},       {"bw", FIF_SGI},      {"rgb", FIF_SGI},
        {"rgba", FIF_SGI},    {"exr", FIF_EXR},       {"j2k", FIF_J2K},     {"j2c", FIF_J2K},
        {"jp2", FIF_JP2},     {"jpf", FIF_JP2},       {"jpm", FIF_JP2},     {"jpg2", FIF_JP2},
        {"jpx", FIF_JP2},     {"jpc", FIF_JP2},       {"mj2", FIF_JP2},     {"pfm", FIF_PFM},
        {"pict", FIF_PICT},   {"pic", FIF_PICT},      {"pct", FIF_PICT},    {"raw", FIF_RAW},
        {"webp", FIF_WEBP},   {"jxr", FIF_JXR},       {"hdp", FIF_JXR},     {"wdp", FIF_JXR}};

    QString const lower = path.toLower();
    std::wstring const wide = lower.toStdWString();
    FREE_IMAGE_FORMAT const asked = FreeImage_GetFileTypeU(wide.c_str(), 0);
    // FIF_UNKNOWN is -1 and FIF_BMP is 0, so zero is a valid answer and must pass this test.
    if (asked >= 0)
        return asked;
    int const dot = lower.lastIndexOf('.');
    // Only the part after the last dot counts: "a.b.PNG" gives "png". A path without a dot is
    // looked up whole, and one ending in a dot gives an empty key, which the table lacks.
    QString const extension = dot < 0 ? lower : lower.mid(dot + 1);
    std::cout << "ending" << ": " << extension << " " << "(int)ret" << ": " << static_cast<int>(asked) << " "
              << std::endl;
    auto const found = table.find(extension);
    // An ending missing from the table returns the negative value FreeImage gave.
    return found == table.end() ? asked : found->second;
}

}  // namespace vg
