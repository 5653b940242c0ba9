#include "files/decode_ahead.h"

#include "files/image_file_loading.h"

#include <QFileInfo>

#include <utility>

struct decode_ahead::job {
    QString path;
    bool correct_orientation = true;
    qint64 size = 0;
    QDateTime time;
    // Written by the thread, read after it has been joined.
    std::optional<decoded> result;
    std::thread thread;

    ~job()
    {
        if (thread.joinable())
            thread.join();
    }
};

decode_ahead::decode_ahead() = default;

decode_ahead::~decode_ahead()
{
    clear();
}

void decode_ahead::start(QString const& path, kind k, bool correct_orientation)
{
    std::unique_ptr<job>& slot = jobs_[k];
    if (slot && slot->path == path && slot->correct_orientation == correct_orientation)
        return;
    slot.reset();
    QFileInfo const info(path);
    if (path.isEmpty() || !info.isFile())
        return;
    auto made = std::make_unique<job>();
    made->path = path;
    made->correct_orientation = correct_orientation;
    made->size = info.size();
    made->time = info.lastModified();
    job* const j = made.get();
    j->thread = std::thread([j, k] {
        // Whatever goes wrong here (no memory, a file the decoder refuses)
        // is left to the loader, which decodes the file again and reports
        // it; an exception leaving this thread would end the program.
        try {
            auto image =
                image_file_loading::load_image_with_file_kind(j->path, false, false, j->correct_orientation);
            if (!image)
                return;
            // A picture that does not take the working form is left to the
            // loader, which reports it.
            bool const formed = k == photo ? image_file_loading::to_photo_form(image)
                                           : image_file_loading::to_mask_form(image, j->path);
            if (formed)
                j->result = decoded{std::move(image), j->time};
        } catch (...) {
            j->result.reset();
        }
    });
    slot = std::move(made);
}

std::optional<decode_ahead::decoded> decode_ahead::take(QString const& path, kind k, bool correct_orientation)
{
    std::unique_ptr<job> j = std::move(jobs_[k]);
    if (!j || j->path != path || j->correct_orientation != correct_orientation)
        return std::nullopt;
    if (j->thread.joinable())
        j->thread.join();
    if (!j->result)
        return std::nullopt;
    // Written to since the decode began: decoded again by the loader.
    QFileInfo const now(path);
    if (!now.isFile() || now.size() != j->size || now.lastModified() != j->time)
        return std::nullopt;
    return std::move(j->result);
}

void decode_ahead::wait()
{
    for (std::unique_ptr<job>& j : jobs_)
        if (j && j->thread.joinable())
            j->thread.join();
}

void decode_ahead::clear()
{
    jobs_[photo].reset();
    jobs_[mask].reset();
}
