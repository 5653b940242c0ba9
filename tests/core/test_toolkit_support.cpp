/*
 * Tests small independent helpers: the assertion check, the exception type, the timer report, the
 * global key-value store and natural string order. Messages and reports are compared as whole
 * strings, so a change in spacing or line ends fails here. The store outlives a single test, so
 * the tests erase the keys they set.
 */
#include <vg/core/assert_check.h>
#include <vg/core/exception.h>
#include <vg/core/global_storage.h>
#include <vg/core/scoped_timer.h>
#include <vg/data/natural_compare.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

TEST(AssertCheck, PassingConditionDoesNothing)
{
    EXPECT_NO_THROW(vg::assert_check(true, "f", 1, "g", "x"));
}

TEST(AssertCheck, ThrowsTheLiteralText)
{
    try {
        vg::assert_check(false, "../vg_toolkit/vg/image_simple.h", 976,
                         "vg::image_access_argb32 vg::image_freeimage::to_image_access_argb32()",
                         "bytes_per_pixel()==4");
        FAIL() << "no throw";
    } catch (std::string const& text) {
        EXPECT_EQ(text,
                  "assert \"bytes_per_pixel()==4\" failed at ../vg_toolkit/vg/image_simple.h:976 in "
                  "vg::image_access_argb32 vg::image_freeimage::to_image_access_argb32()\n");
    }
}

TEST(Exception, KeepsAndPrintsItsMessage)
{
    testing::internal::CaptureStderr();
    // The constructor itself prints the message, so the capture has to start before it.
    vg::exception e("ERROR: unsupported image conversion.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: unsupported image conversion.\n");
    EXPECT_STREQ(e.what(), "ERROR: unsupported image conversion.");
}

TEST(ScopedTimer, ReportFormats)
{
    using clock = vg::scoped_timer::clock;
    {
        vg::scoped_timer t("", false);
        std::ostringstream out;
        // The end time is passed in, which makes the figures exact: 1500 microseconds give 0.0015.
        // An empty name prints as "timer time".
        t.write_report(out, t.start + std::chrono::microseconds(1500));
        EXPECT_EQ(out.str(), "timer time: 0.0015\n");
    }
    {
        vg::scoped_timer t("blur", false, 1073741824ull);
        t.lap("load", 0);
        t.lap("", 0);
        // Overwriting the lap times makes the report predictable. Laps at 1 s and 1.5 s print as 1
        // and 0.5, each measured from the one before, and 0.5 s remains to the end at 2 s. The
        // 2^30 bytes over 2 s give 0.5 GB/s, and the extra 999 ns must not show.
        t.laps[0].time = t.start + std::chrono::seconds(1);
        t.laps[1].time = t.start + std::chrono::milliseconds(1500);
        std::ostringstream out;
        t.write_report(out, t.start + std::chrono::seconds(2) + std::chrono::nanoseconds(999));
        EXPECT_EQ(out.str(),
                  "2 \t<- blur \t0.5 GB/s\n"
                  "  1 \t<- 0 load\n"
                  "  0.5 \t<- 1\n"
                  "  0.5 to end\n");
    }
    (void)clock::now();
}

TEST(GlobalStorage, GetSetInsertErase)
{
    using store = vg::global_storage<std::string, int>;
    store::erase("test_value");
    EXPECT_EQ(store::get("test_value", 7), 7);
    // Reading with a default must not store that default.
    EXPECT_EQ(store::data().count("test_value"), 0u);
    store::insert("test_value", 1);
    // insert leaves an existing value alone, so 1 stays; set replaces it.
    store::insert("test_value", 2);
    EXPECT_EQ(store::get("test_value", 7), 1);
    store::set("test_value", 3);
    EXPECT_EQ(store::get("test_value", 7), 3);
    store::erase("test_value");
    EXPECT_EQ(store::get("test_value", 7), 7);
}

TEST(GlobalStorage, InstantiationsAreIndependent)
{
    vg::global_storage<std::string, bool>::set("in_remote_mode", true);
    using ints = vg::global_storage<std::string, int>;
    using texts = vg::global_storage<std::string, std::string>;
    // Each pair of key and value types has its own store, so the bool under this key is invisible
    // to the int store.
    EXPECT_EQ(ints::get("in_remote_mode", 5), 5);
    vg::global_storage<std::string, bool>::erase("in_remote_mode");
    EXPECT_EQ(texts::get("image_logo", ":/images/logo.png"), ":/images/logo.png");
}

TEST(NaturalCompare, Table)
{
    struct row {
        char const* a;
        char const* b;
        bool less;
    };
    // Digit runs compare by value, so img2 precedes img10. Equal values put the shorter run first,
    // as 7 before 007, but only when nothing later differs: file007a precedes file7b because a
    // precedes b. Capitals sort before small letters, and digits before letters.
    row const rows[] = {
        {"img2", "img10", true},   {"img10", "img2", false}, {"a", "b", true},
        {"B", "a", true},          {"a", "B", false},        {"x1", "xa", true},
        {"xa", "x1", false},       {"7", "007", false},      {"007", "7", false},
        {"", "a", true},           {"a", "", false},         {"", "", false},
        {"file007a", "file7b", true}, {"file7b", "file007a", false}, {"abc", "abc", false},
        {"ab", "abc", true},
    };
    for (auto const& r : rows)
        EXPECT_EQ(vg::compare_qstring_naturally(QString::fromUtf8(r.a), QString::fromUtf8(r.b)), r.less)
            << r.a << " < " << r.b;
    // Arabic-Indic digits count as digits.
    EXPECT_TRUE(vg::compare_qstring_naturally(QString::fromUtf8("x\u0662"), QString("xa")));
}
