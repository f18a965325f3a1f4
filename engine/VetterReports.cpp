// The report getters and the queries on the opened file.
#include <cstring>
#include <new>
#include <vector>

#include "engine/ChunkReaders.h"
#include "engine/VetterImpl.h"
#include "zkvcheck/Vetter.h"
#include "zkvcheck/ZKVInfoXML.h"

namespace {

// Copies text with its NUL when it fits, i.e. when its length is below size.
bool copyReport(const std::string& text, char* buffer, unsigned size) {
    if (!buffer || text.size() >= size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

// ---- VetterImpl ----

std::string VetterImpl::checkReport(bool withMessages) const {
    if (!tester_) return std::string();
    return ZKVInfoXML::CreateZKVCheckXML(vetterState().results.GetErrors(), withMessages);
}

std::string VetterImpl::infoReport() const {
    if (!file_) return std::string();
    return ZKVInfoXML::CreateZKVInfoXML(info_);
}

std::string VetterImpl::combinedReport(bool withMessages) const {
    return "<UploadData>" + checkReport(withMessages) + infoReport() + "</UploadData>";
}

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

bool VetterImpl::FileHasMultipleTitles() {
    if (!file_) return false;
    std::vector<ZKVObject*> riffs;
    file_->findAll(ZKV_TITLE_RIFF, riffs);
    file_->findAll(ZKV_MENU_RIFF, riffs);
    return riffs.size() > 1;
}

// ---- Vetter ----

// A report that cannot be built for want of memory is not copied.
template <class Build>
bool copyBuilt(Build build, char* buffer, unsigned size) {
    try {
        return copyReport(build(), buffer, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool Vetter::GetCheckXML(char* buffer, unsigned size, bool withMessages) {
    return copyBuilt([&] { return impl_->combinedReport(withMessages); }, buffer, size);
}

bool Vetter::GetCheckErrorsAsXML(char* buffer, unsigned size, bool withMessages) {
    return copyBuilt([&] { return impl_->checkReport(withMessages); }, buffer, size);
}

bool Vetter::GetZKVInfoAsXML(char* buffer, unsigned size) {
    return copyBuilt([&] { return impl_->infoReport(); }, buffer, size);
}

Vetter::VetterError Vetter::GetVideoResolution(int& width, int& height) {
    return impl_->GetVideoResolution(width, height);
}

bool Vetter::GetConversionStats(char* fourcc, int& width, int& height) {
    return impl_->GetConversionStats(fourcc, width, height);
}

bool Vetter::FileHasMultipleTitles() { return impl_->FileHasMultipleTitles(); }
