// The settings file's text, as start-up reads it (a file edited by hand or
// cut short may hold anything), and the text written back from what was
// read, read once more.

#include "frame/settings_file.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), static_cast<int>(size));
    QSettings::SettingsMap read;
    settings_file::parse(bytes, read);
    QSettings::SettingsMap again;
    settings_file::parse(settings_file::serialise(read), again);
    return 0;
}
