#include "files/image_buffer.h"

#include <algorithm>
#include <utility>

namespace {

bool buffer_off(MainWindow const& window, QString const& path)
{
    return path.isEmpty() || window.image_buffer_limit <= 0;
}

std::vector<MainWindow::buffered_image>::iterator entry_of(MainWindow& window, QString const& path, int kind)
{
    return std::find_if(window.image_buffer.begin(), window.image_buffer.end(),
                        [&](MainWindow::buffered_image const& e) { return e.kind == kind && e.path == path; });
}

// How a load of the kind decodes a file now. Brush layers are read as
// they are stored: they have no rule.
image_file_loading::decode_rule rule_now(MainWindow const& window, int kind)
{
    if (kind != buffered_photo && kind != buffered_mask)
        return {};
    return image_file_loading::decode_rule::of(kind == buffered_mask, window.corrects_orientation());
}

// Where the window keeps the rule its picture of the kind was decoded
// under; null for brush layers.
image_file_loading::decode_rule* rule_held(MainWindow& window, int kind)
{
    if (kind == buffered_photo)
        return &window.photo_decoded_under;
    if (kind == buffered_mask)
        return &window.mask_decoded_under;
    return nullptr;
}

// The entry a find answers from: the first of path and kind, when its file
// is still the one the picture was read from and it was decoded as a load
// decodes it now.
MainWindow::buffered_image const* current_entry(MainWindow& window, QString const& path, int kind)
{
    if (buffer_off(window, path))
        return nullptr;
    auto const found = entry_of(window, path, kind);
    // A file that is gone, or another one in its place, is read again; so
    // is one decoded under the orientation or profile rule of before.
    if (found == window.image_buffer.end() || found->rule != rule_now(window, kind) || !found->time.holds_for(path))
        return nullptr;
    return &*found;
}

// An entry for the file at path, of the kind, as the picture was read from
// it and decoded (the window's picture of the kind: see
// image_buffer_find); the caller gives it its pixels.
MainWindow::buffered_image entry_for(MainWindow& window, QString const& path,
                                     image_file_loading::file_state const& file, int kind)
{
    MainWindow::buffered_image entry;
    entry.path = path;
    entry.time = file;
    entry.kind = kind;
    if (image_file_loading::decode_rule const* held = rule_held(window, kind))
        entry.rule = *held;
    return entry;
}

void add_entry(MainWindow& window, MainWindow::buffered_image entry, std::int64_t incoming)
{
    image_buffer_forget(window, entry.path, entry.kind);
    image_buffer_make_room(window.image_buffer, window.image_buffer_limit, incoming, vg::system_memory());
    window.image_buffer.push_back(std::move(entry));
}

}  // namespace

std::int64_t image_buffer_entry_size(MainWindow::buffered_image const& entry)
{
    return static_cast<std::int64_t>(entry.image.width()) * entry.image.height() * entry.image.bytes_per_pixel();
}

void image_buffer_make_room(std::vector<MainWindow::buffered_image>& entries, std::int64_t limit,
                            std::int64_t incoming, vg::system_memory const& memory)
{
    std::int64_t held = 0;
    for (MainWindow::buffered_image const& e : entries)
        held += image_buffer_entry_size(e);
    bool const memory_short = memory.available_memory < memory.physical_memory / 20;
    std::size_t drop = 0;
    while (drop < entries.size() && (held > limit - incoming || memory_short))
        held -= image_buffer_entry_size(entries[drop++]);
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(drop));
}

void image_buffer_forget(MainWindow& window, QString const& path, int kind)
{
    auto const found = entry_of(window, path, kind);
    if (found != window.image_buffer.end())
        window.image_buffer.erase(found);
}

void image_buffer_add(MainWindow& window, vg::image_unified<vg::image_freeimage> const& image, QString const& path,
                      image_file_loading::file_state const& file, int kind)
{
    if (buffer_off(window, path))
        return;
    MainWindow::buffered_image entry = entry_for(window, path, file, kind);
    entry.image = image;
    std::int64_t const incoming = image_buffer_entry_size(entry);
    add_entry(window, std::move(entry), incoming);
}

bool image_buffer_take(MainWindow& window, vg::image_unified<vg::image_freeimage>& image, QString const& path,
                       image_file_loading::file_state const& file, int kind)
{
    if (buffer_off(window, path))
        return false;
    MainWindow::buffered_image entry = entry_for(window, path, file, kind);
    entry.image = std::move(image);
    std::int64_t const incoming = image_buffer_entry_size(entry);
    add_entry(window, std::move(entry), incoming);
    return true;
}

bool image_buffer_copy_back(MainWindow& window, vg::image_unified<vg::image_freeimage>& image, QString const& path,
                            int kind)
{
    auto const found = entry_of(window, path, kind);
    if (found == window.image_buffer.end() || !found->image)
        return false;
    image = found->image;
    if (image_file_loading::decode_rule* held = rule_held(window, kind))
        *held = found->rule;
    return true;
}

void image_buffer_add_brush_layer(MainWindow& window, vg::image_unified_w8 const& brush_layer, QString const& path,
                                  image_file_loading::file_state const& file, int kind)
{
    if (buffer_off(window, path))
        return;
    MainWindow::buffered_image entry = entry_for(window, path, file, kind);
    entry.brush_layer = brush_layer;
    add_entry(window, std::move(entry), static_cast<std::int64_t>(brush_layer.width()) * brush_layer.height());
}

vg::image_unified<vg::image_freeimage> image_buffer_find(MainWindow& window, QString const& path,
                                                         image_file_loading::file_state& file, int kind)
{
    // The load that asks takes this picture or decodes the file under the
    // rule of now: the window's picture of the kind is then of that rule.
    if (image_file_loading::decode_rule* held = rule_held(window, kind))
        *held = rule_now(window, kind);
    MainWindow::buffered_image const* const entry = current_entry(window, path, kind);
    if (entry == nullptr || !entry->image)
        return {};
    file = entry->time;
    return entry->image;
}

vg::image_unified_w8 image_buffer_find_brush_layer(MainWindow& window, QString const& path,
                                                   image_file_loading::file_state& file, int kind)
{
    MainWindow::buffered_image const* const entry = current_entry(window, path, kind);
    if (entry == nullptr || entry->brush_layer.width() < 1 || entry->brush_layer.height() < 1)
        return {};
    file = entry->time;
    return entry->brush_layer;
}
