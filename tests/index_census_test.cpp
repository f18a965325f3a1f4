// The census of an index table (the distinct ids in order of first
// appearance, each with its count of entries and sum of chunk lengths) and
// what each entry's info gives, against what the index's bytes hold: for ids
// that alternate, that cycle past the few the decode looks at first, that are
// more than its memo has slots (so that ids give up their slots and take them
// again), ids of the bytes 0 and 1, and indexes of several read blocks.
#include <cstring>
#include <string>
#include <vector>

#include "CheckHelpers.h"
#include "checks/ContainerWalks.h"
#include "checks/EntryTables.h"
#include "engine/ChunkReaders.h"

using namespace checks;

namespace {

using Id = std::string;  // four bytes

uint32_t lengthOf(size_t i) { return static_cast<uint32_t>(i * 2654435761u); }

// A title RIFF of an empty 'movi' list and an index of the given ids, entry
// i of chunk length lengthOf(i); the last `cut` bytes of the file left out.
fx::ByteVec titleOfIds(const std::vector<Id>& ids, uint32_t cut = 0) {
    fx::Bytes entries;
    for (size_t i = 0; i < ids.size(); ++i) {
        entries.append(fx::ByteVec(ids[i].begin(), ids[i].end()));
        entries.le32(0x10).le32(4).le32(lengthOf(i));
    }
    fx::ByteVec list = entries.vec();
    fx::Bytes body;
    body.text("AVI ").text("LIST").le32(4).text("movi");
    body.text("idx1").le32(static_cast<uint32_t>(list.size())).append(list);
    fx::ByteVec inner = body.vec();
    fx::Bytes file;
    file.text("RIFF").le32(static_cast<uint32_t>(inner.size())).append(inner);
    fx::ByteVec bytes = file.vec();
    bytes.resize(bytes.size() - cut);
    return bytes;
}

// The table of the file's index must hold what the ids give.
void expectCensusOf(const std::vector<Id>& ids, uint32_t cut, const std::string& what) {
    SCOPED_TRACE(what);
    Parsed parsed(writeScratch(titleOfIds(ids, cut)));
    ZKVObject* index = nodesOf(parsed.root(), ZKV_IDX1).at(0);
    const IndexEntryTable* table = sharedIndexEntries(index);
    ASSERT_NE(table, nullptr);
    // The entries the file holds a byte of; the last of them cut short
    // unless the cut is of whole entries.
    const size_t present = ids.size() - cut / 16, whole = cut % 16 ? present - 1 : present;
    ASSERT_EQ(table->entries.size(), present);
    // What the bytes give: the distinct ids in order, their counts and sums.
    std::vector<Id> distinct;
    std::vector<uint64_t> counts, sums;
    std::vector<size_t> codeOf(ids.size());
    for (size_t i = 0; i < whole; ++i) {
        size_t k = 0;
        while (k < distinct.size() && distinct[k] != ids[i]) ++k;
        if (k == distinct.size()) {
            distinct.push_back(ids[i]);
            counts.push_back(0);
            sums.push_back(0);
        }
        ++counts[k];
        sums[k] += lengthOf(i);
        codeOf[i] = k;
    }
    const bool census = whole == present && distinct.size() <= IndexCensus::MAX_CODES;
    ASSERT_EQ(table->hasCensus, census);
    if (census) {
        ASSERT_EQ(table->census.codes.size(), distinct.size());
        for (size_t k = 0; k < distinct.size(); ++k) {
            EXPECT_EQ(std::memcmp(table->census.codes[k].id, distinct[k].data(), 4), 0) << k;
            EXPECT_EQ(table->census.codes[k].entries, counts[k]) << k;
            EXPECT_EQ(table->census.codes[k].lengths, sums[k]) << k;
        }
        EXPECT_EQ(std::memcmp(table->census.last, ids[present - 1].data(), 4), 0);
    }
    for (size_t i = 0; i < table->entries.size(); ++i) {
        const IndexEntryInfo& info = table->info[i];
        const bool complete = i < whole;
        // An entry that the cut leaves without its id has the id 0.
        const bool hasId = complete || 16 - cut % 16 >= 4;
        const char none[4] = {0, 0, 0, 0};
        const char* id = hasId ? ids[i].data() : none;
        ASSERT_EQ(info.track, trackOfChunkId(id)) << i;
        const uint8_t low = (complete ? IndexEntryInfo::COMPLETE : 0) | (hasId ? IndexEntryInfo::HAS_ID : 0) |
                            (isStreamChunkId(id) ? IndexEntryInfo::STREAM_ID : 0);
        ASSERT_EQ(info.flags & 7u, low) << i;
        if (census) {
            ASSERT_EQ(info.code(), codeOf[i]) << i;
        }
        if (complete) {
            ASSERT_EQ(table->entries[i].dwChunkLength, lengthOf(i)) << i;
        }
    }
}

// n ids, entry i being pattern[i % pattern.size()].
std::vector<Id> repeat(const std::vector<Id>& pattern, size_t n) {
    std::vector<Id> ids;
    for (size_t i = 0; i < n; ++i) ids.push_back(pattern[i % pattern.size()]);
    return ids;
}

// k distinct stream ids: "00dc", "01dc", ... "00wb", ...
std::vector<Id> distinctIds(size_t k) {
    std::vector<Id> ids;
    for (size_t i = 0; i < k; ++i)
        ids.push_back(std::string{char('0' + i / 2 % 10), char('0' + i / 20), i % 2 ? 'w' : 'd', i % 2 ? 'b' : 'c'});
    return ids;
}

}  // namespace

TEST(IndexCensus, CountsWhatTheIndexHolds) {
    // More entries than one read block (16384) holds.
    const size_t many = 40000;
    expectCensusOf(repeat({"00dc", "01wb", "01wb", "00dc", "01wb"}, many), 0, "two ids alternating");
    expectCensusOf(repeat({"00dc", "01wb", "02sb"}, many), 0, "three ids in turn");
    expectCensusOf(repeat({"00dc", "01wb", "00dc", "02wb", "00dc", "01wb", "03sb"}, many), 0, "four ids, one often");
    expectCensusOf({"00dc"}, 0, "one entry");
    expectCensusOf({"00dc", "01wb"}, 0, "two entries");
    // Ids of the bytes 0 and 1 among others, and first.
    const Id zero("\0\0\0\0", 4), one("\1\0\0\0", 4);
    expectCensusOf(repeat({zero, "00dc", one, "01wb", one, zero}, many), 0, "ids 0 and 1");
    expectCensusOf(repeat({one, zero}, 100), 0, "ids 1 and 0 alone");
    expectCensusOf(repeat({zero}, 100), 0, "id 0 alone");
    // More distinct ids than the memo has slots, coming back in an order
    // that is not their first: some give up their slot and take it again.
    std::vector<Id> ids32 = distinctIds(32), mixed;
    for (size_t i = 0; i < many; ++i) mixed.push_back(ids32[(i * 7 + i / 64) % 32]);
    expectCensusOf(mixed, 0, "32 ids mixed");
    expectCensusOf(repeat(distinctIds(17), many), 0, "17 ids in turn");
    // One id more than a census holds: no census, the infos as they are.
    expectCensusOf(repeat(distinctIds(33), 1000), 0, "33 ids");
    // The file cut inside its last entry: after its length field, before
    // it, inside its id.
    for (uint32_t cut : {2u, 4u, 6u, 13u, 16u, 18u})
        expectCensusOf(repeat({"00dc", "01wb", "01wb"}, 100), cut, "cut by " + std::to_string(cut));
}
