// The real program under an address-space limit of 4 GB (prlimit), with a
// 20000 x 20000 PNG of zeros (400 megapixels in 400 kB) that the machine's
// physical memory would hold but the process cannot. A remote "LoadFiles"
// of it is answered, no box is shown, the log has the loaders' words, and
// the program stays up and answers further calls. Named on the command
// line, the same file gets the loaders' box, and the program stays up once
// it is closed.
//
// Skipped under the address sanitizer: its shadow memory alone takes more
// address space than any such limit allows.

#include "support/app_driver.h"
#include "support/child_process.h"
#include "support/waiting.h"

#include <vg/ipc/ipc_v2.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

constexpr char const* address_space_limit = "--as=4000000000";

void put_be32(QByteArray& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(v >> shift));
}

void put_chunk(QByteArray& out, char const* type, QByteArray const& data)
{
    put_be32(out, std::uint32_t(data.size()));
    QByteArray const typed = QByteArray(type, 4) + data;
    out += typed;
    put_be32(out, std::uint32_t(crc32(0, reinterpret_cast<Bytef const*>(typed.constData()), uInt(typed.size()))));
}

// An 8-bit grey PNG of zeros, every row there.
bool write_zero_png(QString const& path, std::uint32_t width, std::uint32_t height)
{
    QByteArray header;
    put_be32(header, width);
    put_be32(header, height);
    header += QByteArray("\x08\x00\x00\x00\x00", 5);
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK)
        return false;
    std::vector<unsigned char> row(width + 1, 0);
    QByteArray compressed;
    std::vector<unsigned char> out(1 << 16);
    for (std::uint32_t y = 0; y <= height; ++y) {
        bool const last = y == height;
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<char const*>(out.data()), int(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", compressed);
    put_chunk(png, "IEND", QByteArray());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
}

QString missing_tools()
{
    if (!test_support::address_space_limits_apply())
        return "the address sanitizer reserves terabytes of address space";
    if (QStandardPaths::findExecutable("prlimit").isEmpty())
        return "prlimit (util-linux) is not installed";
    return test_support::virtual_display::missing_tools();
}

class MemoryLimitRun : public testing::Test {
protected:
    void SetUp() override
    {
        if (QString const missing = missing_tools(); !missing.isEmpty())
            GTEST_SKIP() << qPrintable(missing);
        ASSERT_TRUE(fixtures.isValid());
        ASSERT_TRUE(write_zero_png(big_photo, 20000, 20000));
        ASSERT_TRUE(QFile::copy(big_photo, big_mask));
        QImage small(64, 48, QImage::Format_RGB32);
        small.fill(qRgb(90, 120, 150));
        ASSERT_TRUE(small.save(small_photo));
        QImage mask(64, 48, QImage::Format_RGB32);
        mask.fill(qRgb(255, 255, 255));
        for (int y = 10; y < 40; ++y)
            for (int x = 20; x < 44; ++x)
                mask.setPixel(x, y, qRgb(0, 0, 0));
        ASSERT_TRUE(mask.save(small_mask));
        ASSERT_TRUE(display.running()) << qPrintable(display.error());
    }

    std::unique_ptr<test_support::app_run> start(QStringList const& arguments)
    {
        auto run = std::make_unique<test_support::app_run>(
            display, QStandardPaths::findExecutable("prlimit"),
            QStringList{address_space_limit, test_support::built_program("app/halvern")} + arguments);
        EXPECT_TRUE(run->start()) << qPrintable(run->error());
        return run;
    }

    // A box the loaders or the image model would show over the program.
    bool box_shown(QString const& display_name, QString const& file_base_name) const
    {
        QString const dash = QString::fromUtf8(" \u2014 ");
        return !display.windows_titled("Error: Couldn't open " + file_base_name + dash + display_name).isEmpty() ||
               !display.windows_titled("Out Of Memory while creating an image." + dash + display_name).isEmpty();
    }

    QTemporaryDir fixtures;
    QString const big_photo = fixtures.filePath("huge.png");
    QString const big_mask = fixtures.filePath("huge_mask.png");
    QString const small_photo = fixtures.filePath("small.png");
    QString const small_mask = fixtures.filePath("small_mask.png");
    test_support::virtual_display display;
};

}  // namespace

TEST_F(MemoryLimitRun, RemoteLoadIsAnsweredAndLoggedWithoutABox)
{
    QString const title = "Velgrain - Halvern [Remote Mode]";
    auto run = start({"--enable-remote"});
    ASSERT_FALSE(run->wait_for_window(title, 60000).isEmpty()) << run->output().constData();

    vg::ipc_v2_client controller;
    ASSERT_TRUE(test_support::wait_until(
        [&] { return controller.is_connected() || controller.start("vg.halvern.ipc"); }, 30000));
    auto call = [&](QString const& command, QVariantMap const& args) {
        QPointer<vg::ipc_v2_response> response = controller.call_async(command, args);
        EXPECT_TRUE(response);
        bool const answered = response && response->await(60000);
        QVariant const value = answered ? response->get_data() : QVariant();
        if (response)
            response->deleteLater();
        return std::make_pair(answered, value);
    };

    // A subject composed as usual (its workers started), then one whose
    // photo is fine and whose mask shot is too large, then both too large.
    EXPECT_TRUE(call("LoadFiles", {{"Photo", small_photo}, {"Mask", small_mask}}).first);
    EXPECT_TRUE(call("LoadFiles", {{"Photo", small_photo}, {"Mask", big_mask}}).first) << run->output().constData();
    EXPECT_FALSE(box_shown(title, "huge_mask"));
    EXPECT_TRUE(call("LoadFiles", {{"Photo", big_photo}, {"Mask", big_mask}}).first) << run->output().constData();
    EXPECT_FALSE(box_shown(title, "huge"));

    auto const version = call("Query", {{"Value", "Version"}});
    EXPECT_TRUE(version.first);
    EXPECT_EQ(version.second.toString(), "2.6.7");
    EXPECT_TRUE(run->running());

    QByteArray const log = run->output();
    for (QString const& file : {big_photo, big_mask}) {
        QByteArray const why = ("Couldn't open: " + file +
                                "\nIt is 20000 x 20000 pixels (400 megapixels), more than this computer can work on")
                                   .toUtf8();
        EXPECT_TRUE(log.contains(why)) << log.constData();
    }
    EXPECT_TRUE(log.contains("Not shown, nobody is there to answer: \"Error: Couldn't open huge\""));
    // Once the workers of a load have run, the limit still leaves room for
    // 40 MP: their heaps do not take the address space the pictures need.
    QRegularExpressionMatch const limit =
        QRegularExpression("Couldn't open: " + QRegularExpression::escape(big_photo) +
                           "\nIt is .* \\(at most (\\d+) megapixels\\)")
            .match(QString::fromUtf8(log));
    ASSERT_TRUE(limit.hasMatch()) << log.constData();
    EXPECT_GE(limit.captured(1).toInt(), 40);
    EXPECT_FALSE(log.contains("Out Of Memory while creating an image."));
    EXPECT_FALSE(log.contains("terminate called"));

    call("DoAction", {{"Name", "Quit"}});
    ASSERT_TRUE(run->wait_for_exit(60000)) << run->output().constData();
    EXPECT_TRUE(run->exited()) << "signal " << run->exit_signal();
    EXPECT_EQ(run->exit_code(), 0);
}

TEST_F(MemoryLimitRun, CommandLineKeepsItsBoxAndTheProgramStaysUp)
{
    QString const title = "Velgrain - Halvern";
    auto run = start({big_photo});
    QString const box =
        run->wait_for_window("Error: Couldn't open huge" + QString::fromUtf8(" \u2014 ") + title, 60000);
    ASSERT_FALSE(box.isEmpty()) << run->output().constData();
    EXPECT_TRUE(run->output().contains("It is 20000 x 20000 pixels (400 megapixels)")) << run->output().constData();
    ASSERT_TRUE(run->send_keys(box, {"Return"}));

    QString const window = run->wait_for_window(title, 60000);
    ASSERT_FALSE(window.isEmpty()) << run->output().constData();
    EXPECT_TRUE(run->running());
    EXPECT_FALSE(box_shown(title, "huge"));
    ASSERT_TRUE(run->send_keys(window, {"ctrl+q"}));
    ASSERT_TRUE(run->wait_for_exit(60000)) << run->output().constData();
    EXPECT_TRUE(run->exited()) << "signal " << run->exit_signal();
    EXPECT_EQ(run->exit_code(), 0) << run->output().constData();
    EXPECT_FALSE(run->output().contains("terminate called"));
}
