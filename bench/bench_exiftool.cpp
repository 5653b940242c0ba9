// One metadata read and one write round trip through the bridge, beside the
// same commands sent straight to a bare exiftool process.
#include <vg/metadata/exiftool_tags.h>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// A small PNG in a temporary folder. The folder is removed with the fixture, so path is good only
// while the fixture lives.
struct fixture {
    QTemporaryDir dir;
    QString path;
    fixture()
    {
        path = dir.filePath("bench.png");
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(path, "PNG");
    }
};

// One file serves all four benchmarks, so the reads may see a Description left by an earlier
// write.
fixture& files()
{
    static fixture f;
    return f;
}

void BM_bridge_read(benchmark::State& state)
{
    QString const path = files().path;
    vg::exiftool::read_tags(path);  // starts the worker
    for (auto _ : state)
        benchmark::DoNotOptimize(vg::exiftool::read_tags(path));
}
BENCHMARK(BM_bridge_read)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_bridge_write(benchmark::State& state)
{
    QString const path = files().path;
    // An untimed call first, to keep the worker's start out of the write times.
    vg::exiftool::read_tags(path);
    // Counts up so that each write carries a new value.
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(vg::exiftool::write_tags(path, {{"Description", QString::number(++n)}}));
}
BENCHMARK(BM_bridge_write)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same process and arguments, driven with blocking reads.
class bare_exiftool {
public:
    // With -stay_open and -@ -, exiftool stays up and takes its arguments from standard input, one
    // per line. Those after -common_args apply to every command.
    bare_exiftool()
    {
        process.setProgram("perl");
        process.setArguments({vg::exiftool_worker::script_path(), "-stay_open", "1", "-@", "-", "-common_args",
                              "-charset", "filename=utf8", "-args", "-sort", "-fast", "-userParam",
                              "processOwner=bench"});
        process.start();
        process.waitForStarted();
    }
    // Asks exiftool to leave its loop and gives it up to 5 seconds to exit.
    ~bare_exiftool()
    {
        process.write("-stay_open\n0\n");
        process.waitForFinished(5000);
    }
    // Sends one command and blocks until its answer is complete. exiftool ends the output of
    // -execute1 with {ready1}, so the number ties the marker to this command. If nothing arrives
    // for 60 seconds, the partial answer is returned.
    QByteArray run(QByteArray const& args)
    {
        QByteArray const marker = "{ready" + QByteArray::number(++id) + "}\n";
        process.write(args + "\n-execute" + QByteArray::number(id) + "\n");
        QByteArray answer;
        while (!answer.endsWith(marker) && process.waitForReadyRead(60000))
            answer += process.readAllStandardOutput();
        return answer;
    }

private:
    QProcess process;
    int id = 0;
};

void BM_bare_read(benchmark::State& state)
{
    bare_exiftool tool;
    QByteArray const args = files().path.toUtf8() + "\n";
    // Absorbs the script's start-up before timing.
    tool.run(args);
    for (auto _ : state)
        benchmark::DoNotOptimize(tool.run(args));
}
BENCHMARK(BM_bare_read)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_bare_write(benchmark::State& state)
{
    bare_exiftool tool;
    // Ends in an open "-Description=", which each iteration completes with its number and a
    // newline.
    QByteArray const head = "\n" + files().path.toUtf8() + "\n-overwrite_original_in_place\n-m\n-Description=";
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(tool.run(head + QByteArray::number(++n) + "\n"));
}
BENCHMARK(BM_bare_write)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
