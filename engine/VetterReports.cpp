// The report getters and the queries on the opened file.
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/ChunkReaders.h"
#include "engine/VetterImpl.h"
#include "zkvcheck/Vetter.h"
#include "zkvcheck/ZKVInfoXML.h"

namespace {

// Copies the pieces and a NUL when their total length is below size.
bool copyReport(std::initializer_list<std::string_view> pieces, char* buffer, unsigned size) {
    // The whole length is summed before the first byte is written, so a refusal leaves buffer as
    // it was. The NUL needs a byte of its own: 25 characters are refused at size 25 and fit at
    // size 26.
    size_t length = 0;
    for (std::string_view p : pieces) length += p.size();
    if (!buffer || length >= size) return false;
    for (std::string_view p : pieces) {
        std::memcpy(buffer, p.data(), p.size());
        buffer += p.size();
    }
    *buffer = '\0';
    return true;
}

}  // namespace

// ---- VetterImpl ----

template <class Build>
const std::string& VetterImpl::cached(BuiltReport& report, Build build) const {
    // A report is rebuilt when the results have moved to another generation since it was made. The
    // valid flag drops before build() and returns only at the end, so a build that throws leaves
    // the slot invalid and the next call tries again. The returned reference is to the slot's own
    // text, which the next rebuild overwrites.
    unsigned long generation = vetterState().resultsGeneration;
    if (!report.valid || report.generation != generation) {
        report.valid = false;
        report.text = build();
        report.generation = generation;
        report.valid = true;
        ++reportBuilds_;
    }
    return report.text;
}

// The two forms have separate slots, so asking for them in turn does not force a rebuild each
// time.
const std::string& VetterImpl::checkReport(bool withMessages) const {
    static const std::string none;
    if (!tester_) return none;
    return cached(checkReports_[withMessages ? 1 : 0], [&] {
        return ZKVInfoXML::CreateZKVCheckXML(vetterState().results.errors_, withMessages);
    });
}

const std::string& VetterImpl::infoReport() const {
    static const std::string none;
    if (!file_) return none;
    return cached(infoReport_, [&] { return ZKVInfoXML::CreateZKVInfoXML(info_); });
}

// Without a main header the result is still VETTER_OK and width and height keep the caller's
// values, so set them before the call.
Vetter::VetterError VetterImpl::GetVideoResolution(int& width, int& height) {
    if (!file_) return Vetter::VETTER_NOT_INITIALIZED;
    std::vector<ZKVObject*> headers;
    file_->findAll(ZKV_AVIH, headers);
    if (!headers.empty()) {
        AviMainHeader main;
        readMainHeader(&main, headers.front());
        width = static_cast<int>(main.dwWidth);
        height = static_cast<int>(main.dwHeight);
    }
    return Vetter::VETTER_OK;
}

// The first title with a video track answers. The caller's fourcc must have room for five bytes,
// four characters and the NUL; on false no output is touched.
bool VetterImpl::GetConversionStats(char* fourcc, int& width, int& height) {
    if (!file_ || !fourcc || !info_) return false;
    for (int i = 0; i < info_->getTitleCount(); ++i) {
        ZKVTitleInfo* title = info_->getTitle(i);
        ZKVVideoTrackInfo* video = title ? title->getVideoTrack() : nullptr;
        if (!video) continue;
        std::memcpy(fourcc, video->getFourCC(), 4);
        fourcc[4] = 0;
        width = video->getWidth();
        height = video->getHeight();
        return true;
    }
    return false;
}

// Both searches collect into one vector, which relies on findAll adding to it: one title RIFF and
// one menu RIFF make 2, hence true.
bool VetterImpl::FileHasMultipleTitles() {
    if (!file_) return false;
    std::vector<ZKVObject*> riffs;
    file_->findAll(ZKV_TITLE_RIFF, riffs);
    file_->findAll(ZKV_MENU_RIFF, riffs);
    return riffs.size() > 1;
}

// ---- Vetter ----

// A report that cannot be built (for want of memory) is not copied.
template <class Copy>
bool copyBuilt(Copy copy) {
    // The building has to happen inside copy, since an exception thrown before this call would not
    // be caught here.
    try {
        return copy();
    } catch (const std::exception&) {
        return false;
    }
}

// With both reports empty the wrapper tags are still written, 25 characters in all.
bool Vetter::GetCheckXML(char* buffer, unsigned size, bool withMessages) {
    return copyBuilt([&] {
        const std::string& check = impl_->checkReport(withMessages);
        const std::string& info = impl_->infoReport();
        return copyReport({"<UploadData>", check, info, "</UploadData>"}, buffer, size);
    });
}

// An empty report also counts as copied: with size 1 or more the caller gets true and an empty
// string.
bool Vetter::GetCheckErrorsAsXML(char* buffer, unsigned size, bool withMessages) {
    return copyBuilt([&] { return copyReport({impl_->checkReport(withMessages)}, buffer, size); });
}

bool Vetter::GetZKVInfoAsXML(char* buffer, unsigned size) {
    return copyBuilt([&] { return copyReport({impl_->infoReport()}, buffer, size); });
}

Vetter::VetterError Vetter::GetVideoResolution(int& width, int& height) {
    return impl_->GetVideoResolution(width, height);
}

bool Vetter::GetConversionStats(char* fourcc, int& width, int& height) {
    return impl_->GetConversionStats(fourcc, width, height);
}

bool Vetter::FileHasMultipleTitles() { return impl_->FileHasMultipleTitles(); }
