// Metadata operations through the exiftool bridge, and the copy filter.
#include <vg/metadata/exiftool_tags.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vg {

namespace {

#include <vg/metadata/exiftool_forbidden_tags.inc>

std::vector<QString> to_qstrings(char const* const* begin, char const* const* end)
{
    std::vector<QString> out;
    out.reserve(static_cast<std::size_t>(end - begin));
    for (auto it = begin; it != end; ++it)
        out.push_back(QString::fromLatin1(*it));
    return out;
}

constexpr int wait_ms = 60000;

constexpr char const* read_tags_signature =
    "static vg::exif_tag_map vg::exiftool::read_tags(const QString &, bool, bool)";
constexpr char const* read_specific_signature =
    "static vg::exif_tag_map vg::exiftool::read_specific_tags(const QString &, const std::vector<QString> &)";
constexpr char const* write_tags_signature =
    "static bool vg::exiftool::write_tags(const QString &, const vg::exif_tag_map &)";

// A path as one argument line of exiftool's argument stream, made absolute
// so that it never starts with "-" (an option) or "#" (a comment) and keeps
// a leading blank. A path with a line break goes as a "#[CSTR]" line, in
// which exiftool reads C escapes (\n, \r, \\). Such a line cannot carry
// "$" or "@" (exiftool keeps a backslash before them): a path holding those
// too is handed over as a link of a plain name to it, in a private folder,
// that lives as long as this object. Empty when the path cannot be passed.
class path_argument {
public:
    explicit path_argument(QString const& path)
    {
        if (path.isEmpty() || path.contains(QChar(0)))
            return;
        QString const absolute = QFileInfo(path).absoluteFilePath();
        if (exiftool_argument_is_safe(absolute)) {
            line_ = absolute;
            return;
        }
        if (!absolute.contains('$') && !absolute.contains('@')) {
            QString escaped;
            escaped.reserve(absolute.size() + 8);
            for (QChar const c : absolute) {
                if (c == '\\')
                    escaped += QStringLiteral("\\\\");
                else if (c == '\n')
                    escaped += QStringLiteral("\\n");
                else if (c == '\r')
                    escaped += QStringLiteral("\\r");
                else
                    escaped += c;
            }
            line_ = QStringLiteral("#[CSTR]") + escaped;
            return;
        }
        link_folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/halvern-exiftool-XXXXXX"));
        if (!link_folder_->isValid())
            return;
        // The suffix tells exiftool the kind of file it writes.
        QString suffix = QFileInfo(absolute).suffix();
        if (!std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); }))
            suffix.clear();
        QString const link = link_folder_->filePath(suffix.isEmpty() ? QStringLiteral("file")
                                                                     : QStringLiteral("file.") + suffix);
        if (exiftool_argument_is_safe(link) && QFile::link(absolute, link))
            line_ = link;
    }

    bool usable() const { return !line_.isEmpty(); }
    QString const& line() const { return line_; }

private:
    QString line_;
    std::unique_ptr<QTemporaryDir> link_folder_;
};

// Sends one command and waits for its answer; false on time-out or failure.
bool run_command(QString const& args, QByteArray* answer)
{
    exif_response* const response = exiftool::start_task(args.toUtf8());
    bool const ok = response->await(wait_ms);
    if (ok)
        *answer = response->get_data();
    response->release();
    return ok;
}

exif_tag_map parse_answer(QByteArray const& answer)
{
    exif_tag_map tags;
    int const nul = answer.indexOf('\0');
    QString const text = QString::fromUtf8(nul < 0 ? answer : answer.left(nul));
    for (QString const& line : text.split('\n', Qt::SkipEmptyParts)) {
        // Split at the first "=" only: a value may hold "=" itself.
        int const eq = line.indexOf('=');
        if (eq < 0)
            continue;
        QString const name = line.left(eq).mid(1).trimmed();
        tags[name] = line.mid(eq + 1).trimmed();
    }
    return tags;
}

bool is_ascii_letter(QChar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

namespace exiftool_data {

std::vector<QString> const forbidden_tags =
    to_qstrings(std::begin(forbidden_tag_names), std::end(forbidden_tag_names));
char const* const forbidden_tags_exiftool_version = HALVERN_FORBIDDEN_TAGS_EXIFTOOL_VERSION;

std::vector<QString> const look_names = {
    "LookAmount",
    "LookGroup",
    "LookName",
    "LookParametersCameraProfile",
    "LookParametersConvertToGrayscale",
    "LookParametersLookTable",
    "LookParametersProcessVersion",
    "LookParametersToneCurvePV2012",
    "LookParametersToneCurvePV2012Blue",
    "LookParametersToneCurvePV2012Green",
    "LookParametersToneCurvePV2012Red",
    "LookParametersVersion",
    "LookSupportsAmount",
    "LookSupportsMonochrome",
    "LookSupportsOutputReferred",
    "LookUuid",
    "OverrideLookVignette",
};
std::vector<QString> const file_location_names = {"FileName", "Directory"};
std::vector<QString> const thumbnail_names = {"ThumbnailLength", "ThumbnailOffset", "PhotoshopThumbnail"};

}  // namespace exiftool_data

bool exiftool_argument_is_safe(QString const& text)
{
    for (QChar const c : text)
        if (c == '\n' || c == '\r' || c == QChar(0))
            return false;
    return true;
}

bool exiftool_tag_name_is_safe(QString const& name)
{
    int const end = name.endsWith('#') ? name.size() - 1 : name.size();
    if (end < 1 || !is_ascii_letter(name[0]))
        return false;
    for (int i = 1; i < end; ++i) {
        QChar const c = name[i];
        if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != ':' && c != '-')
            return false;
    }
    return true;
}

exif_tag_map exiftool::read_tags(QString const& path, bool with_groups, bool print)
{
    exiftool_worker_init();
    path_argument const file(path);
    if (!file.usable()) {
        qWarning("%s: Refusing the path '%s'.", read_tags_signature, qUtf8Printable(path));
        return exif_tag_map();
    }
    QByteArray answer;
    if (!run_command((with_groups ? "-G1\n" : "") + file.line() + "\n", &answer))
        return exif_tag_map();
    exif_tag_map tags = parse_answer(answer);
    if (print)
        qDebug() << path << tags;
    return tags;
}

exif_tag_map exiftool::read_specific_tags(QString const& path, std::vector<QString> const& names)
{
    exiftool_worker_init();
    path_argument const file(path);
    if (!file.usable()) {
        qWarning("%s: Refusing the path '%s'.", read_specific_signature, qUtf8Printable(path));
        return exif_tag_map();
    }
    QString args;
    for (QString const& name : names) {
        if (!exiftool_tag_name_is_safe(name)) {
            qWarning("%s: Refusing the tag name '%s'.", read_specific_signature, qUtf8Printable(name));
            return exif_tag_map();
        }
        args += "-" + name + "\n";
    }
    QByteArray answer;
    if (!run_command(args + file.line() + "\n", &answer))
        return exif_tag_map();
    return parse_answer(answer);
}

bool exiftool::write_tags(QString const& path, exif_tag_map const& tags)
{
    exiftool_worker_init();
    path_argument const file(path);
    if (!file.usable()) {
        qWarning("%s: Refusing the path '%s'.", write_tags_signature, qUtf8Printable(path));
        return false;
    }
    QString args = QString("\n%1\n-overwrite_original_in_place\n-m\n").arg(file.line());
    for (auto const& [name, value] : tags) {
        // One line per argument: a line feed in a value would start a new
        // argument (an option of the caller's choosing).
        if (!exiftool_tag_name_is_safe(name) || !exiftool_argument_is_safe(value)) {
            qWarning("%s: Refusing the tag '%s'.", write_tags_signature, qUtf8Printable(name));
            return false;
        }
        args += QString("-%1=%2\n").arg(name, value);
    }
    QByteArray answer;
    if (!run_command(args, &answer))
        return false;
    QString const text = QString::fromUtf8(answer);
    if (text.contains("files weren't updated due to errors")) {
        qWarning("%s: Failed to execute command on '%s': '%s'.", write_tags_signature, qUtf8Printable(path),
                 qUtf8Printable(text));
        return false;
    }
    return true;
}

void exiftool::set_application_info(exif_tag_map& tags)
{
    QString const info =
        QString("%1 - %2").arg(QCoreApplication::organizationName(), QCoreApplication::applicationName());
    tags["Software"] = info;
    tags["CreatorTool"] = info;
}

bool exiftool::write_application_info_to_exif(QString const& path)
{
    exif_tag_map tags;
    set_application_info(tags);
    return write_tags(path, tags);
}

exif_tag_map exiftool::remove_nonwriteable_tags(exif_tag_map const& tags, bool keep_file_name)
{
    exif_tag_map copy = tags;
    auto const& table = exiftool_data::forbidden_tags;
    for (auto it = copy.begin(); it != copy.end();) {
        // The table is in byte order, which QString's order keeps for ASCII.
        if (std::binary_search(table.begin(), table.end(), it->first))
            it = copy.erase(it);
        else
            ++it;
    }
    for (QString const& name : exiftool_data::look_names)
        copy.erase(name);
    if (!keep_file_name)
        for (QString const& name : exiftool_data::file_location_names)
            copy.erase(name);
    for (QString const& name : exiftool_data::thumbnail_names)
        copy.erase(name);
    return copy;
}

}  // namespace vg
