#pragma once
// The 24 MP subjects of the whole-program benchmarks (bench_peer_pipeline,
// bench_screen_waits): for subject k a photo (the fixture's picture with its
// subject moved sideways) and a back-lit mask shot (a bright background and
// the dark silhouette of the photo's subject, with a soft edge of a few
// pixels), written once into a folder and kept.
//
// Two kinds:
// - studio: the photo with the fixture's light noise at JPEG quality 95
//   (about 2 MB), the mask shot as 8-bit grey JPEG at quality 95;
// - camera: what a camera writes: the studio photo with Gaussian sensor
//   noise of sigma 3 per channel on top, at quality 92 (4:2:0, about
//   3.9 MB), the mask shot as a 3-channel JPEG at quality 95 (R = G = B,
//   the studio mask's values; about 5.4 MB).

#include "photo_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace bench_shots {

enum class shot_kind { studio, camera };

struct shot_pair {
    QString photo;
    QString mask;
};

// Sideways shift of subject k's photo content, in pixels: five positions
// 150 pixels apart, so neighbouring subjects differ where their edges lie.
inline int subject_shift(int k)
{
    return (k % 5 - 2) * 150;
}

inline void write_photo(QString const& path, int k, shot_kind kind)
{
    int const width = bench_fixture::photo_width;
    int const height = bench_fixture::photo_height;
    FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
    std::uint32_t noise = 1u + static_cast<std::uint32_t>(k) * 7919u;
    std::mt19937 engine(1234u + static_cast<unsigned>(k));
    std::normal_distribution<float> sensor(0.0f, 3.0f);
    int const shift = subject_shift(k);
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            int const from = std::clamp(x + shift, 0, width - 1);
            for (int c = 0; c < 3; ++c) {
                unsigned char const studio = bench_fixture::channel(from, y, c, noise);
                if (kind == shot_kind::studio) {
                    row[3 * x + 2 - c] = studio;
                } else {
                    double const v = std::lround(studio + sensor(engine));
                    row[3 * x + 2 - c] = static_cast<BYTE>(std::clamp(v, 0.0, 255.0));
                }
            }
        }
    }
    FreeImage_Save(FIF_JPEG, dib, path.toUtf8().constData(), kind == shot_kind::camera ? 92 : 95);
    FreeImage_Unload(dib);
}

inline void write_mask(QString const& path, int k, shot_kind kind)
{
    int const width = bench_fixture::photo_width;
    int const height = bench_fixture::photo_height;
    bool const colour = kind == shot_kind::camera;
    FIBITMAP* dib = FreeImage_Allocate(width, height, colour ? 24 : 8);
    if (!colour) {
        RGBQUAD* palette = FreeImage_GetPalette(dib);
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
    }
    std::uint32_t noise = 7u + static_cast<std::uint32_t>(k) * 104729u;
    double const cx = width / 2.0 - subject_shift(k);
    double const cy = height * 0.47;
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            double const dx = (x - cx) / 1500.0;
            double const dy = (y - cy) / 1700.0;
            // Signed distance in pixels to an ellipse with a wavy outline.
            double const r = std::sqrt(dx * dx + dy * dy);
            double const wave = 1.0 + 0.06 * std::sin(std::atan2(dy, dx) * 7.0 + k);
            double const d = (r - wave) * 1600.0;
            double const inside = std::clamp(0.5 - d / 6.0, 0.0, 1.0);
            double const v = 238.0 * (1.0 - inside) + 28.0 * inside + static_cast<double>(noise >> 29) - 3.5;
            BYTE const grey = static_cast<BYTE>(std::clamp(v, 0.0, 255.0));
            if (colour)
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey;
            else
                row[x] = grey;
        }
    }
    FreeImage_Save(FIF_JPEG, dib, path.toUtf8().constData(), 95);
    FreeImage_Unload(dib);
}

// FOLDER/photos/pNN.jpg and FOLDER/masks/mNN.jpg for `count` subjects,
// written where missing (through a ".part" name, so that a run stopped
// half-way leaves no cut file) on one thread per subject.
inline std::vector<shot_pair> make_shot_pairs(QString const& folder, int count, shot_kind kind)
{
    QDir().mkpath(folder + "/photos");
    QDir().mkpath(folder + "/masks");
    std::vector<shot_pair> pairs;
    for (int k = 0; k < count; ++k)
        pairs.push_back({QString("%1/photos/p%2.jpg").arg(folder).arg(k, 2, 10, QChar('0')),
                         QString("%1/masks/m%2.jpg").arg(folder).arg(k, 2, 10, QChar('0'))});
    std::vector<std::thread> writers;
    for (int k = 0; k < count; ++k) {
        writers.emplace_back([&pairs, k, kind] {
            if (!QFileInfo::exists(pairs[k].photo))
                write_photo(pairs[k].photo + ".part", k, kind), QFile::rename(pairs[k].photo + ".part", pairs[k].photo);
            if (!QFileInfo::exists(pairs[k].mask))
                write_mask(pairs[k].mask + ".part", k, kind), QFile::rename(pairs[k].mask + ".part", pairs[k].mask);
        });
    }
    for (auto& w : writers)
        w.join();
    return pairs;
}

// The folder a benchmark keeps its shots in: HALVERN_PEER_SHOTS, else one
// in the temporary folder named for the kind and the count.
inline QString shots_folder_for(int count, shot_kind kind)
{
    QString folder = qEnvironmentVariable("HALVERN_PEER_SHOTS");
    if (folder.isEmpty())
        folder = QDir::temp().filePath(
            QString(kind == shot_kind::camera ? "halvern_peer_camera_%1" : "halvern_peer_pipeline_%1").arg(count));
    return folder;
}

// HALVERN_PEER_CAMERA=1 picks the camera-like shots.
// How many subjects a run takes: HALVERN_PEER_SUBJECTS (2 or more), else 8.
inline int subject_count()
{
    bool ok = false;
    int const n = qEnvironmentVariableIntValue("HALVERN_PEER_SUBJECTS", &ok);
    return ok && n >= 2 ? n : 8;
}

inline shot_kind kind_from_environment()
{
    return qEnvironmentVariableIntValue("HALVERN_PEER_CAMERA") == 1 ? shot_kind::camera : shot_kind::studio;
}

}  // namespace bench_shots
