// Each report is built once for the results and the file it shows; asking
// again, with buffers of any size, copies the built text.
#include <gtest/gtest.h>

#include <vector>

#include "engine/TextHelpers.h"
#include "engine/VetterImpl.h"
#include "fixture/Fixture.h"
#include "zkvcheck/Vetter.h"

namespace {

// A title whose audio stream has no name: the check reports a warning.
std::wstring warningFile() {
    fx::TitleSpec spec;
    spec.audio = {fx::mp3Audio()};
    spec.audio[0].name.reset();
    return widen(fx::writeFile(fx::build(fx::title(spec).riff()), "cache.avi"));
}

TEST(ReportCache, AskingAgainCopiesWhatWasBuilt) {
    VetterImpl impl;
    ASSERT_EQ(impl.Initialize(warningFile().c_str()), Vetter::VETTER_OK);
    ASSERT_EQ(impl.PerformCheck(), Vetter::VETTER_OK);
    const std::string first = impl.checkReport(true);
    const std::string info = impl.infoReport();
    EXPECT_EQ(impl.getReportBuilds(), 2);
    // A host doubling its buffer from 64 KiB to 256 MiB asks 13 times.
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(impl.checkReport(true), first);
        EXPECT_EQ(impl.infoReport(), info);
    }
    EXPECT_EQ(impl.getReportBuilds(), 2);
    // The report without messages is another text, built once too.
    for (int i = 0; i < 3; ++i) impl.checkReport(false);
    EXPECT_EQ(impl.getReportBuilds(), 3);
}

TEST(ReportCache, ANewCheckOrEmptiedResultsBuildAgain) {
    VetterImpl impl;
    ASSERT_EQ(impl.Initialize(warningFile().c_str()), Vetter::VETTER_OK);
    ASSERT_EQ(impl.PerformCheck(), Vetter::VETTER_OK);
    const std::string once = impl.checkReport(true);
    EXPECT_NE(once, "<ZKVCHECK/>");
    // A second check adds its records to the process-wide list.
    ASSERT_EQ(impl.PerformCheck(), Vetter::VETTER_OK);
    const std::string twice = impl.checkReport(true);
    EXPECT_GT(twice.size(), once.size());
    EXPECT_EQ(impl.getReportBuilds(), 2);
    // Destroying any Vetter empties the list that the report shows.
    { Vetter other; }
    EXPECT_EQ(impl.checkReport(true), "<ZKVCHECK/>");
}

TEST(ReportCache, TheHostsDoublingGetsTheWholeReportThroughTheInterface) {
    Vetter v;
    ASSERT_EQ(v.Initialize(warningFile().c_str()), Vetter::VETTER_OK);
    ASSERT_EQ(v.PerformCheck(), Vetter::VETTER_OK);
    std::string got;
    for (unsigned size = 16; size <= (1u << 20) && got.empty(); size *= 2) {
        std::vector<char> buffer(size, 'x');
        if (v.GetCheckXML(buffer.data(), size, true)) got = buffer.data();
    }
    EXPECT_EQ(got.rfind("<UploadData><ZKVCHECK><Warning ", 0), 0u) << got;
    EXPECT_NE(got.find("</ZKVCHECK><ZKVFile><Title>"), std::string::npos) << got;
    EXPECT_EQ(got.substr(got.size() - 13), "</UploadData>");
}

}  // namespace
