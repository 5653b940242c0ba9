// The pairing of shots by their names and times, over arbitrary names (the
// bytes a card or a tethering program hands out) and times: never a pair
// outside the lists, never a shot in two pairs, never a photo paired with
// itself in one folder, whatever the pairs told before.
#include "files/pairing_rule.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

std::vector<pairing_rule::shot> shots_of(FuzzedDataProvider& data, std::size_t count)
{
    std::vector<pairing_rule::shot> shots;
    std::int64_t at = data.ConsumeIntegral<std::int64_t>() / 4;
    for (std::size_t k = 0; k < count && data.remaining_bytes() > 0; ++k) {
        pairing_rule::shot s;
        s.name = QFile::decodeName(QByteArray::fromStdString(data.ConsumeRandomLengthString(24)));
        // Mostly rising at a studio's pace, sometimes anything at all.
        if (data.ConsumeBool())
            at += data.ConsumeIntegralInRange<std::int64_t>(-2'000'000'000, 60'000'000'000);
        else
            at = data.ConsumeIntegral<std::int64_t>() / 4;
        if (data.ConsumeIntegralInRange<int>(0, 7) != 0)
            s.time_ns = at;
        shots.push_back(s);
    }
    return shots;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    bool const one_folder = data.ConsumeBool();
    pairing_rule::options options;
    options.arrivals = data.ConsumeBool();
    options.named_alike = data.ConsumeBool();
    std::vector<pairing_rule::shot> const photos = shots_of(data, data.ConsumeIntegralInRange<std::size_t>(0, 40));
    std::vector<pairing_rule::shot> const masks =
        one_folder ? std::vector<pairing_rule::shot>{} : shots_of(data, data.ConsumeIntegralInRange<std::size_t>(0, 40));
    // Pairs told before, as the caller keeps them: each shot in one at most.
    std::vector<pairing_rule::pair> told;
    std::set<std::size_t> told_photos, told_masks;
    std::size_t const told_count = data.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t k = 0; k < told_count && !photos.empty(); ++k) {
        pairing_rule::pair p;
        p.photo = data.ConsumeIntegralInRange<std::size_t>(0, photos.size() - 1);
        if (one_folder) {
            p.mask = data.ConsumeIntegralInRange<std::size_t>(0, photos.size() - 1);
            if (p.mask == p.photo || told_photos.count(p.photo) || told_photos.count(p.mask))
                continue;
            told_photos.insert(p.photo);
            told_photos.insert(p.mask);
        } else {
            if (masks.empty())
                break;
            p.mask = data.ConsumeIntegralInRange<std::size_t>(0, masks.size() - 1);
            if (told_photos.count(p.photo) || told_masks.count(p.mask))
                continue;
            told_photos.insert(p.photo);
            told_masks.insert(p.mask);
        }
        told.push_back(p);
    }

    pairing_rule::reading const reading = one_folder ? pairing_rule::pair_one_folder(photos, told, options)
                                                     : pairing_rule::pair_two_folders(photos, masks, told, options);
    std::set<std::size_t> used_photos, used_masks;
    for (pairing_rule::pair const& p : reading.pairs) {
        if (p.photo >= photos.size() || (one_folder ? p.mask >= photos.size() : p.mask >= masks.size()))
            std::abort();
        if (one_folder) {
            if (p.photo == p.mask || !used_photos.insert(p.photo).second || !used_photos.insert(p.mask).second)
                std::abort();
        } else if (!used_photos.insert(p.photo).second || !used_masks.insert(p.mask).second) {
            std::abort();
        }
    }
    return 0;
}
