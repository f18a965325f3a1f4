// The frame of the sweep tests: each sample file with its items, and a check
// that reports what a run over mutated bytes finds wrong, the first five times
// per sample.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/SampleFiles.h"

// For each sample: visit(sample, spans, check), where check(bytes, what) adds
// a failure named by what when problemOf(bytes) is not empty.
template <class ProblemOf, class Visit>
void sweepSamples(const std::vector<zkvharness::Sample>& files, ProblemOf problemOf, Visit visit) {
    for (const zkvharness::Sample& s : files) {
        SCOPED_TRACE(s.name);
        const std::vector<zkvharness::Span> spans = zkvharness::chunkSpans(s.bytes);
        ASSERT_FALSE(spans.empty());
        int failures = 0;
        auto check = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
            const std::string problem = problemOf(bytes);
            if (!problem.empty() && ++failures <= 5) ADD_FAILURE() << what << ": " << problem;
        };
        visit(s, spans, check);
    }
}
