// The OpenCV peer of bench_peer_pipeline: the job of peer_pipeline_vips
// done the way an OpenCV user batches a folder: a few worker threads in one
// process, each taking the next pair from the list and doing the whole shot
// alone. OpenCV's own threads are off (cv::setNumThreads(1)): the shots in
// flight, not the operations, share the cores.
//
//   peer_pipeline_opencv OUT_DIR COMPRESSION SHOTS_AT_ONCE PHOTO MASK [PHOTO MASK ...]
//
// For each pair: the photo is read in colour, the mask shot as grey (the
// decoder's luma; the back-lit shot is neutral), inverted (the back-lit
// background is white), blurred with a Gaussian of sigma 1.5 and joined to
// the photo as its alpha; the result is written as OUT_DIR/<photo name>.png.
// COMPRESSION -1 leaves cv::imwrite at its defaults (zlib level 1, the
// run-length strategy, the Sub filter); 0 to 9 is the zlib level, with
// zlib's default strategy. Exit status 1 when any shot failed.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

bool one_shot(std::string const& photo_path, std::string const& mask_path, std::string const& out_path,
              std::vector<int> const& params)
{
    cv::Mat const photo = cv::imread(photo_path, cv::IMREAD_COLOR);
    cv::Mat const mask = cv::imread(mask_path, cv::IMREAD_GRAYSCALE);
    if (photo.empty() || mask.empty() || photo.size() != mask.size())
        return false;
    cv::Mat alpha;
    cv::bitwise_not(mask, alpha);
    cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), 1.5);
    cv::Mat out(photo.size(), CV_8UC4);
    cv::Mat const in[] = {photo, alpha};
    int const from_to[] = {0, 0, 1, 1, 2, 2, 3, 3};
    cv::mixChannels(in, 2, &out, 1, from_to, 4);
    return cv::imwrite(out_path, out, params);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6 || (argc - 4) % 2 != 0) {
        std::fprintf(stderr, "usage: %s OUT_DIR COMPRESSION SHOTS_AT_ONCE PHOTO MASK [PHOTO MASK ...]\n", argv[0]);
        return 2;
    }
    std::string const out_dir = argv[1];
    int const compression = std::atoi(argv[2]);
    int const at_once = std::max(1, std::atoi(argv[3]));
    std::vector<int> params;
    if (compression >= 0)
        params = {cv::IMWRITE_PNG_COMPRESSION, compression};
    cv::setNumThreads(1);

    int const pairs = (argc - 4) / 2;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex say;
    auto worker = [&] {
        for (int i = next++; i < pairs; i = next++) {
            std::string const photo = argv[4 + 2 * i];
            std::string const mask = argv[5 + 2 * i];
            std::string const name = photo.substr(photo.find_last_of('/') + 1);
            if (!one_shot(photo, mask, out_dir + "/" + name + ".png", params)) {
                std::lock_guard<std::mutex> lock(say);
                std::fprintf(stderr, "%s: failed\n", photo.c_str());
                failed = true;
            }
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < std::min(at_once, pairs); ++t)
        workers.emplace_back(worker);
    for (auto& w : workers)
        w.join();
    return failed ? 1 : 0;
}
