#include "files/decoding_ahead.h"

#include <vg/image/image_freeimage.h>

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

namespace image_file_loading {

namespace {

// The shot as its load decodes it; empty when it cannot be decoded now.
// Nothing may leave the thread: a failure leaves the shot to its load,
// which says what went wrong.
photo_image decode_shot(shot_to_decode const& shot, bool correct_orientation) noexcept
{
    try {
        std::optional<vg::image_freeimage::grey_stays_grey> grey;
        if (shot.mask)
            grey.emplace();
        return load_image_with_file_kind(shot.path, false, false, correct_orientation);
    } catch (...) {
        return photo_image();
    }
}

// The batches that exist, for the loads to take from.
std::vector<decoding_ahead*>& batches()
{
    static std::vector<decoding_ahead*> all;
    return all;
}

}  // namespace

decode_rule decode_rule::of(bool mask, bool correct_orientation)
{
    decode_rule rule;
    rule.mask = mask;
    rule.correct_orientation = correct_orientation;
    rule.non_d50_profile_fallback = vg::image_freeimage::non_d50_profile_fallback;
    rule.ignore_non_d50_profile = vg::image_freeimage::ignore_non_d50_profile;
    return rule;
}

decode_rule decode_rule::of_load(bool correct_orientation)
{
    return of(vg::image_freeimage::grey_stays_grey::active(), correct_orientation);
}

bool decode_rule::operator==(decode_rule const& other) const
{
    return mask == other.mask && correct_orientation == other.correct_orientation &&
           non_d50_profile_fallback == other.non_d50_profile_fallback &&
           ignore_non_d50_profile == other.ignore_non_d50_profile;
}

decoding_ahead::decoding_ahead()
{
    batches().push_back(this);
}

decoding_ahead::~decoding_ahead()
{
    drop();
    auto& all = batches();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

bool decoding_ahead::take(QString const& path, bool correct_orientation, photo_image& into, file_state* read_as)
{
    decode_rule const wanted = decode_rule::of_load(correct_orientation);
    for (decoding_ahead* batch : batches())
        for (auto it = batch->jobs.begin(); it != batch->jobs.end(); ++it) {
            job& j = **it;
            // The same file decoded for the other kind of shot, or under the
            // rule of before, is not this load's picture.
            if (j.shot.path != path || j.rule != wanted)
                continue;
            if (j.thread.joinable())
                j.thread.join();
            bool const taken = j.picture && j.before.holds_for(path);
            if (taken) {
                into = std::move(j.picture);
                if (read_as != nullptr)
                    *read_as = j.before;
            }
            batch->jobs.erase(it);
            return taken;
        }
    return false;
}

void decoding_ahead::start(std::vector<shot_to_decode> const& shots, bool correct_orientation)
{
    drop();
    for (shot_to_decode const& shot : shots) {
        auto made = std::make_unique<job>();
        made->shot = shot;
        made->rule = decode_rule::of(shot.mask, correct_orientation);
        job* const j = made.get();
        jobs.push_back(std::move(made));
        if (shot.path.isEmpty() || !QFileInfo(shot.path).isFile())
            continue;
        // The file as it was before its bytes were read: a picture of a file
        // that changes meanwhile is not taken.
        j->before = file_state::of(shot.path);
        try {
            j->thread = std::thread([j, correct_orientation] { j->picture = decode_shot(j->shot, correct_orientation); });
        } catch (std::system_error const&) {
        } catch (std::bad_alloc const&) {
        }
    }
}

std::vector<decoding_ahead::decoded> decoding_ahead::finish()
{
    std::vector<decoded> pictures;
    for (auto& j : jobs) {
        if (j->thread.joinable())
            j->thread.join();
        bool const unchanged = j->before.holds_for(j->shot.path);
        pictures.push_back({unchanged ? std::move(j->picture) : photo_image(), j->before});
    }
    jobs.clear();
    return pictures;
}

std::optional<file_state> decoding_ahead::state_of(QString const& path)
{
    for (decoding_ahead* batch : batches())
        for (auto const& j : batch->jobs)
            if (j->shot.path == path && j->before.size >= 0)
                return j->before;
    return std::nullopt;
}

void decoding_ahead::drop()
{
    for (auto& j : jobs)
        if (j->thread.joinable())
            j->thread.join();
    jobs.clear();
}

bool decoding_ahead::holds(QString const& path) const
{
    for (auto const& j : jobs)
        if (j->shot.path == path)
            return true;
    return false;
}

}  // namespace image_file_loading
