// The metadata node of the information tree takes the printed graph's lines
// from the metadata test: into an empty node by exchanging the lists, into
// one that holds lines already by appending them. Either way it holds what
// adding them one by one gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ZKVFileInfo.h"

namespace {

using Lines = std::vector<std::string>;

TEST(MetaDataInfoLines, TakenLinesAreTheLinesAddedOneByOne) {
    const Lines printed = {"<rdf:Description>", std::string(300, 'x'), "", "</rdf:Description>"};
    const Lines none, one = {"kept"};
    for (const Lines* held : {&none, &one}) {
        SCOPED_TRACE(held->size());
        ZKVMetaDataInfo added(nullptr), taken(nullptr);
        for (const std::string& line : *held) {
            added.addGraphLine(line);
            taken.addGraphLine(line);
        }
        // Twice: the second time the node holds lines whatever it held before.
        for (int round = 0; round < 2; ++round) {
            for (const std::string& line : printed) added.addGraphLine(line);
            Lines moved = printed;
            taken.takeGraphLines(moved);
        }
        Lines expected = *held;
        for (int round = 0; round < 2; ++round) expected.insert(expected.end(), printed.begin(), printed.end());
        EXPECT_EQ(added.getGraphLines(), expected);
        EXPECT_EQ(taken.getGraphLines(), expected);
    }
}

}  // namespace
