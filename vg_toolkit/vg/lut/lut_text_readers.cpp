// Readers of the .cube and .3dl LUT text formats.
//
// Lines end in LF or CRLF; each line is trimmed and split at runs of spaces
// and tabs (files aligned with several spaces, or tab-separated as some
// cameras write them, read like single-spaced ones). Values are normalised
// to [0, 1] and clamped there, so the expansion's low 8 bits never wrap.
#include <vg/lut/lut_rgba_variable.h>

#include <vg/core/exception.h>
#include <vg/data/misc.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace vg {

namespace {

constexpr double exact_powers[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

double power_of_ten(int n)
{
    return n >= 0 && n < 10 ? exact_powers[n] : std::pow(10.0, n);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The tokens of a trimmed line, separated by runs of spaces and tabs. Keeps
// the first `max` of them and returns how many there are.
int split_tokens(std::string_view line, std::string_view* tokens, int max)
{
    int count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i == line.size())
            break;
        std::size_t const start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (count < max)
            tokens[count] = line.substr(start, i - start);
        ++count;
    }
    for (int k = count; k < max; ++k)
        tokens[k] = std::string_view();
    return count;
}

// The text as UTF-8 without a byte order mark; UTF-16 with a mark is
// converted, as a text stream would read it.
QByteArray utf8_text(QByteArray const& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    bool const little = bytes.startsWith("\xFF\xFE");
    if (little || bytes.startsWith("\xFE\xFF")) {
        QString text;
        text.reserve((bytes.size() - 2) / 2);
        for (int i = 2; i + 1 < bytes.size(); i += 2) {
            auto const low = uchar(bytes[little ? i : i + 1]);
            auto const high = uchar(bytes[little ? i + 1 : i]);
            text += QChar(ushort(high << 8 | low));
        }
        return text.toUtf8();
    }
    return bytes;
}

// Walks the lines of a text, numbering them from 1.
class line_reader {
public:
    explicit line_reader(QByteArray const& bytes) : next(bytes.constData()), end(bytes.constData() + bytes.size()) {}

    // The next line, trimmed; false at the end of the text.
    bool read(std::string_view& line)
    {
        if (next == end)
            return false;
        char const* const start = next;
        char const* const feed = static_cast<char const*>(std::memchr(start, '\n', std::size_t(end - start)));
        char const* const stop = feed ? feed : end;
        next = feed ? feed + 1 : end;
        ++number;
        line = trimmed(std::string_view(start, std::size_t(stop - start)));
        return true;
    }

    // Bytes from the start of `line` (one read before) to the end.
    std::int64_t bytes_left(std::string_view line) const { return end - line.data(); }
    // Bytes not yet read.
    std::int64_t bytes_left() const { return end - next; }

    int number = 0;

private:
    char const* next;
    char const* end;
};

bool starts_number(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+';
}

std::string lower_ascii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

float unit_float(double v)
{
    return float(v > 1.0 ? 1.0 : (v >= 0.0 ? v : 0.0));  // NaN gives 0
}

// Runs a reader; every failure leaves it as vg::exception with a text for
// the user, the target untouched.
template <class Read>
void read_guarded(lut_rgba_variable& lut, char const* prefix, Read read)
{
    try {
        lut_rgba_variable temporary = read();
        lut = std::move(temporary);
    } catch (exception const&) {
        throw;
    } catch (std::bad_alloc const&) {
        throw exception(std::string(prefix) + "Not enough memory.");
    } catch (std::exception const& e) {
        throw exception(std::string(prefix) + e.what());
    }
}

constexpr char const* cube_prefix = "ERROR while loading CUBE LUT: ";
constexpr char const* dl3_prefix = "ERROR while loading 3DL LUT: ";

[[noreturn]] void refuse(char const* prefix, std::string const& text)
{
    throw exception(prefix + text);
}

std::string not_finite_text(int line)
{
    return "Value in line " + std::to_string(line) + " is not a finite number.";
}

// The quoted title after the keyword; an unquoted title is taken as it stands.
std::string title_of(std::string_view line, std::string_view keyword)
{
    std::string_view rest = trimmed(line.substr(std::size_t(keyword.data() + keyword.size() - line.data())));
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
        rest = rest.substr(1, rest.size() - 2);
    return std::string(rest);
}

lut_rgba_variable read_cube(QByteArray const& bytes)
{
    line_reader lines(bytes);
    std::string title;
    long long edge = 17;
    bool three_dimensional = false;
    bool one_dimensional = false;
    double domain_min[3] = {0, 0, 0};
    double domain_max[3] = {1, 1, 1};

    std::string_view line;
    bool data_found = false;
    std::string_view tokens[4];
    while (lines.read(line)) {
        if (line.empty() || line.front() == '#')
            continue;
        if (starts_number(line.front())) {
            data_found = true;
            break;
        }
        split_tokens(line, tokens, 4);
        std::string const key = lower_ascii(tokens[0]);
        if (key == "title") {
            title = title_of(line, tokens[0]);
        } else if (key == "lut_1d_size") {
            // Also a 1D shaper before the cube: its lines would be read as
            // cube entries.
            one_dimensional = true;
        } else if (key == "lut_3d_size") {
            three_dimensional = true;
            try {
                edge = string_to_int(std::string(tokens[1]), 17);
            } catch (std::exception const&) {
                edge = 0;  // "-" or beyond the int range: refused below
            }
        } else if (key == "domain_min") {
            for (int c = 0; c < 3; ++c)
                domain_min[c] = parse_lut_number(tokens[c + 1], 0.0);
        } else if (key == "domain_max") {
            for (int c = 0; c < 3; ++c)
                domain_max[c] = parse_lut_number(tokens[c + 1], 1.0);
        }
    }

    if (one_dimensional || !three_dimensional)
        refuse(cube_prefix, "One dimensional LUTs are not supported.");
    if (edge < lut_rgba_variable::min_edge_length || edge > lut_rgba_variable::max_edge_length)
        refuse(cube_prefix, "LUT_3D_SIZE must be a number from 2 to 255.");

    double span[3];
    for (int c = 0; c < 3; ++c) {
        span[c] = domain_max[c] - domain_min[c];
        if (!std::isfinite(domain_min[c]) || !std::isfinite(domain_max[c]) || !std::isfinite(span[c]) ||
            !(span[c] > 0))
            refuse(cube_prefix, "DOMAIN_MIN must be below DOMAIN_MAX, both finite.");
        if (span[c] > 1)
            span[c] += 1;  // a domain of 0..1023 divides by 1024
    }

    std::int64_t const n = edge;
    std::int64_t const needed = n * n * n;
    // Every data line takes at least five bytes ("0 0 0"): a file too short
    // for them is refused before the entries are allocated.
    if (!data_found || lines.bytes_left(line) < needed * 5)
        refuse(cube_prefix, "Less values than dimension^3 are not supported.");

    std::vector<lut_rgba_variable::entry> entries(static_cast<std::size_t>(needed));
    std::int64_t k = 0;
    do {
        if (line.empty() || line.front() == '#')
            continue;
        if (split_tokens(line, tokens, 3) < 3)
            continue;
        float value[3];
        for (int c = 0; c < 3; ++c) {
            double v = parse_lut_number(tokens[c], domain_max[c]);
            if (!std::isfinite(v))
                refuse(cube_prefix, not_finite_text(lines.number));
            value[c] = unit_float((v - domain_min[c]) / span[c]);
        }
        // Red changes fastest in the file, slowest in the entries.
        std::int64_t const red = k % n;
        std::int64_t const green = (k / n) % n;
        std::int64_t const blue = k / (n * n);
        entries[std::size_t(blue + n * (green + n * red))] = {value[2], value[1], value[0], 1.0f};
        ++k;
    } while (k < needed && lines.read(line));

    if (k < needed)
        refuse(cube_prefix, "Less values than dimension^3 are not supported.");
    return lut_rgba_variable(unsigned(edge), std::move(entries), std::move(title));
}

lut_rgba_variable read_3dl(QByteArray const& bytes, QString const& name)
{
    line_reader lines(bytes);
    std::int64_t n = 17;
    double input_start = 0;
    double stated_max = 1023;

    std::string_view line;
    while (lines.read(line)) {
        if (line.empty() || line.front() == '#' || line.substr(0, 6) == "3DMESH")
            continue;
        if (!starts_number(line.front()))
            continue;  // "Mesh 4 12" and other headers
        std::string_view ends[1];
        int const count = split_tokens(line, ends, 1);
        if (count < 2)
            refuse(dl3_prefix, "Edge length is less than 2.");
        if (count > int(lut_rgba_variable::max_edge_length))
            refuse(dl3_prefix, "Edge length is more than 255.");
        std::size_t const last_start = line.find_last_of(" \t") + 1;
        n = count;
        input_start = parse_lut_number(ends[0], 0.0);
        stated_max = parse_lut_number(line.substr(last_start), 1023.0);
        break;
    }

    std::int64_t const needed = n * n * n;
    if (lines.bytes_left() < needed * 5)
        refuse(dl3_prefix, "Less values than needed.");

    std::vector<lut_rgba_variable::entry> entries;
    entries.reserve(std::size_t(needed));
    double largest = -HUGE_VAL;
    std::string_view tokens[3];
    while (std::int64_t(entries.size()) < needed && lines.read(line)) {
        if (line.empty() || line.front() == '#')
            continue;
        if (split_tokens(line, tokens, 3) < 3)
            continue;  // also the trailing "LUT8" and "gamma 1.0"
        float value[3];
        for (int c = 0; c < 3; ++c) {
            double const v = parse_lut_number(tokens[c], stated_max);
            if (!std::isfinite(v))
                refuse(dl3_prefix, not_finite_text(lines.number));
            largest = std::max(largest, v);
            value[c] = float(std::clamp(v, -double(FLT_MAX), double(FLT_MAX)));
        }
        entries.push_back({value[2], value[1], value[0], 1.0f});
    }
    if (std::int64_t(entries.size()) < needed)
        refuse(dl3_prefix, "Less values than needed.");

    // The data's own bit depth, when it is above the stated one: 2^ceil(log2
    // of the largest value) - 1 (1000 and 1023 give 1023, 4095 gives 4095).
    double const actual_max = largest > 0 ? std::trunc(std::exp2(std::ceil(std::log2(largest))) - 1) : -1;
    double maximum = stated_max;
    if (actual_max > stated_max) {
        auto const printable = [](double v) { return int(std::clamp(v, double(INT_MIN), double(INT_MAX))); };
        qWarning("%s: Actual maximum data value is %d which differs from value indicated in file %d",
                 qUtf8Printable(name), printable(actual_max), printable(stated_max));
        maximum = actual_max;
    }
    double const divisor = maximum - input_start + 1;
    if (!std::isfinite(input_start) || !std::isfinite(divisor) || !(divisor > 0))
        refuse(dl3_prefix, "The input range is not a positive, finite span.");

    for (auto& e : entries) {
        e.blue = unit_float(double(e.blue) / divisor - input_start);
        e.green = unit_float(double(e.green) / divisor - input_start);
        e.red = unit_float(double(e.red) / divisor - input_start);
    }
    return lut_rgba_variable(unsigned(n), std::move(entries));
}

}  // namespace

QByteArray detail::read_lut_file(QString const& path, bool& opened)
{
    opened = false;
    // Only regular files: a device or a pipe named in a side file must not
    // be read without end.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    opened = true;
    return file.readAll();
}

double parse_lut_number(std::string_view token, double fallback)
{
    // Read from the last character to the first.
    double decimal = 0;      // value with the rightmost separator as decimal point
    int decimal_position = 0;
    double plain = 0;        // all mantissa digits as one integer
    int plain_position = 0;
    char separator = 0;
    bool grouped = false;
    bool negative = false;
    bool any_digit = false;
    bool unreadable_exponent = false;
    int exponent = 0;

    for (std::size_t i = token.size(); i-- > 0;) {
        char const c = token[i];
        if (c >= '0' && c <= '9') {
            int const digit = c - '0';
            // Zeros add nothing; skipping them also keeps a long run of
            // zeros from meeting an infinite power of ten.
            if (digit != 0) {
                decimal += digit * power_of_ten(decimal_position);
                plain += digit * power_of_ten(plain_position);
            }
            ++decimal_position;
            ++plain_position;
            any_digit = true;
        } else if (c == '.' || c == ',') {
            if (separator == 0) {
                separator = c;
                decimal /= power_of_ten(decimal_position);
                decimal_position = 0;
            } else if (c == separator) {
                grouped = true;
            }
        } else if (c == '-') {
            negative = true;
        } else if (c == 'e' || c == 'E') {
            double const value = negative ? -decimal : decimal;
            // Clamped before the conversion: 1e999 still gives inf.
            if (std::isnan(value))
                unreadable_exponent = true;
            else
                exponent = int(std::clamp(value, -400.0, 400.0));
            decimal = 0;
            decimal_position = 0;
            plain = 0;
            plain_position = 0;
            separator = 0;
            grouped = false;
            negative = false;
        }
    }

    if (!any_digit && !grouped)
        return fallback;
    if (unreadable_exponent)
        return std::nan("");
    double value = grouped ? plain : decimal;
    if (negative)
        value = -value;
    if (exponent != 0)
        value *= power_of_ten(exponent);
    return value;
}

void load_cube_lut_bytes(lut_rgba_variable& lut, QByteArray const& bytes, QString const&)
{
    read_guarded(lut, cube_prefix, [&bytes] { return read_cube(utf8_text(bytes)); });
}

void load_3dl_lut_bytes(lut_rgba_variable& lut, QByteArray const& bytes, QString const& name)
{
    read_guarded(lut, dl3_prefix, [&bytes, &name] { return read_3dl(utf8_text(bytes), name); });
}

void load_cube_lut(lut_rgba_variable& lut, QString const& path)
{
    bool opened = false;
    QByteArray const bytes = detail::read_lut_file(path, opened);
    if (opened)
        load_cube_lut_bytes(lut, bytes, path);
}

void load_3dl_lut(lut_rgba_variable& lut, QString const& path)
{
    bool opened = false;
    QByteArray const bytes = detail::read_lut_file(path, opened);
    if (opened)
        load_3dl_lut_bytes(lut, bytes, path);
}

}  // namespace vg
