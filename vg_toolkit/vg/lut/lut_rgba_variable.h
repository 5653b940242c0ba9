#pragma once
// The colour look-up table: a cube of N x N x N colour entries, or, for
// N = 256, the complete table of all 16,777,216 packed colours.
//
// Invariants, kept by every constructor, reader and setter:
// - N is 2..255 and there are exactly N^3 entries, each component finite in
//   [0, 1]; or N is 256, there are no entries and the complete table holds
//   16,777,216 colours. Samplers and the expansion never need a check.
// - The entry of grid point (r, g, b) is entries()[b + N * (g + N * r)]:
//   blue fastest, red slowest; grid point k of an axis stands for the input
//   k / (N - 1).
// - Complete-table element (r << 16) | (g << 8) | b is the output colour
//   0xAARRGGBB (in memory B, G, R, A).
//
// The readers fill a temporary table and replace the target only when the
// whole file was accepted: after any error the target is as it was. A file
// that cannot be opened is no error; the target stays as it was. Refusals
// are vg::exception with a text meant for the user.

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QByteArray;

namespace vg {

class lut_rgba_variable {
public:
    // One colour, components in the order of the packed pixel bytes.
    struct entry {
        float blue = 0;
        float green = 0;
        float red = 0;
        float alpha = 0;
    };

    static constexpr unsigned min_edge_length = 2;
    static constexpr unsigned max_edge_length = 255;
    // The edge length that marks the complete-table form.
    static constexpr unsigned complete_edge_length = 256;
    static constexpr std::int64_t complete_count = 16777216;

    // 17 points per axis, identity entries.
    lut_rgba_variable();
    // The identity of `edge` points per axis (2..255); 256 gives an all-zero
    // complete table. Other lengths throw vg::exception.
    explicit lut_rgba_variable(unsigned edge);
    // Given entries (exactly edge^3 of them, edge 2..255, else
    // vg::exception); components are clamped to [0, 1], NaN to 0.
    lut_rgba_variable(unsigned edge, std::vector<entry> entries, std::string title = {});

    lut_rgba_variable(lut_rgba_variable const& other);
    lut_rgba_variable& operator=(lut_rgba_variable const& other);
    lut_rgba_variable(lut_rgba_variable&& other);
    lut_rgba_variable& operator=(lut_rgba_variable&& other) noexcept;
    ~lut_rgba_variable();
    void swap(lut_rgba_variable& other) noexcept;

    unsigned edge_length() const { return edge; }
    bool is_complete() const { return edge == complete_edge_length; }
    std::vector<entry> const& entries() const { return values; }
    std::string const& title() const { return name; }
    void set_title(std::string title) { name = std::move(title); }
    // The complete table (16,777,216 colours), or null when N is not 256.
    std::uint32_t const* complete_table() const { return block.get(); }

    // Turns the table into the complete-table form holding a copy of
    // `packed` (16,777,216 colours); the entries are released.
    void assign_complete_table(std::uint32_t const* packed);

    // What unloading a LUT leaves: the identity of the current edge length,
    // or an all-zero complete table when N is 256.
    void reset();

    // Trilinear samples. grid17 takes coordinates 0..16 (the entry itself
    // when N is 17), grid256 0..255, normalized 0..1; all are clamped. The complete
    // table is sampled through its colours as nodes.
    entry sample_at_grid17(int r, int g, int b) const;
    entry sample_at_grid256(int r, int g, int b) const;
    entry sample_normalized(float r, float g, float b) const;

    // 0xAARRGGBB of an entry: each component c becomes the low 8 bits of
    // the integer part of c * 255 + 0.5.
    static std::uint32_t pack(entry const& e);

    // Fills `table` (16,777,216 colours, caller's memory) with the packed
    // sample_at_grid256 of every colour, or with a copy of the complete
    // table. Runs in bands of red on the band loop; the result does not
    // depend on the worker count.
    void expand_into(std::uint32_t* table) const;

    // .vglut, the own JSON format. The writer replaces the file atomically:
    // false when it cannot be written (logged, and the system's reason in
    // `reason`), the old file then intact.
    bool save_as_vglut(QString const& path, QString const& name, QString const& program_name,
                       QString const& author_name, QString* reason = nullptr) const;
    void load_vglut(QString const& path);
    // The reader on bytes in memory (the file form reads them, then this).
    void load_vglut_bytes(QByteArray const& bytes);

    // .cube text with 17 or 32 points per axis; other sizes throw
    // std::logic_error before the file is touched. Written atomically;
    // false when the file cannot be written.
    bool save_as_cube(QString const& path, unsigned size, std::string const& program,
                      QString const& author) const;
    // An ICC input profile whose A2B0 table is this LUT (Little CMS). The
    // last three arguments are not used. False, with a warning, when the
    // profile cannot be made or written, and for the complete table (an ICC
    // colour table has at most 255 points per axis).
    bool save_as_icc(QString const& path, std::string const& program, QString const& author,
                     std::string copyright) const;

private:
    struct aligned_free {
        void operator()(std::uint32_t* p) const;
    };
    using block_ptr = std::unique_ptr<std::uint32_t, aligned_free>;
    static block_ptr allocate_block();

    unsigned edge = 17;
    std::vector<entry> values;
    block_ptr block;
    std::string name;
};

// The tolerant number reader of the LUT text formats: '.' and ',' both
// serve as decimal point, a repeated one marks thousands groups (1.000.000),
// the other one is a thousands mark (1.234,5); '-' anywhere negates; 'e'
// gives an exponent, clamped to +-400 (1e999 is inf); other characters are
// ignored. A token without digits gives `fallback`.
double parse_lut_number(std::string_view token, double fallback);

// .cube (Adobe/Resolve 3D cube text) and .3dl (Autodesk/Lustre mesh text).
// `name` names the source in warnings.
void load_cube_lut(lut_rgba_variable& lut, QString const& path);
void load_3dl_lut(lut_rgba_variable& lut, QString const& path);
void load_cube_lut_bytes(lut_rgba_variable& lut, QByteArray const& bytes, QString const& name);
void load_3dl_lut_bytes(lut_rgba_variable& lut, QByteArray const& bytes, QString const& name);

namespace detail {
// The bytes of a regular file, for the readers; `opened` is false (and the
// result empty) when the path names no regular file or it cannot be opened.
QByteArray read_lut_file(QString const& path, bool& opened);
}  // namespace detail

}  // namespace vg

using vg::load_3dl_lut;
using vg::load_cube_lut;
using vg::parse_lut_number;
