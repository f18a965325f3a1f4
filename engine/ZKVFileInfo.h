// The file-information tree built beside the chunk tree after a parse: per
// title and per track the few facts the information report and the queries
// of the checking interface hand to the host. Each node points back to the
// chunk it describes, and that chunk links to the node (ZKVObject::setInfoNode).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/FourCC.h"
#include "zkvcheck/Profile.h"

class ZKVObject;

enum ZKVInfoKind {
    ZKV_INFO_FILE = 0,
    ZKV_INFO_MENU_RIFF = 1,
    ZKV_INFO_MENU_VERSION = 2,
    ZKV_INFO_RIFF = 3,  // base of the two AVI kinds, never built itself
    ZKV_INFO_TITLE = 4,
    ZKV_INFO_MRIF = 5,
    ZKV_INFO_VIDEO = 6,
    ZKV_INFO_SUBTITLE = 7,
    ZKV_INFO_AUDIO = 8,
    ZKV_INFO_METADATA = 9
};

class ZKVInfoNode {
public:
    // Hangs the new node below the information node of the nearest described
    // ancestor of source (when there is one), which then owns it.
    ZKVInfoNode(ZKVObject* source, ZKVInfoKind kind);
    // Destroys the children. The tree is never deeper than the chunk tree it
    // mirrors, which the parser bounds.
    virtual ~ZKVInfoNode();
    ZKVInfoNode(const ZKVInfoNode&) = delete;
    ZKVInfoNode& operator=(const ZKVInfoNode&) = delete;

    // The information node of chunk or of its nearest ancestor that has one.
    static ZKVInfoNode* findParentInfo(ZKVObject* chunk);

    void addChild(ZKVInfoNode* child);

    ZKVObject* getSource() const { return source_; }
    const std::vector<ZKVInfoNode*>& getChildren() const { return children_; }
    ZKVInfoNode* getParent() const { return parent_; }
    ZKVInfoKind getKind() const { return kind_; }

    // Children looked at by the kind queries since the process started: a
    // walk over the i-th children of a kind looks at each child once.
    static uint64_t kindLookupSteps() { return lookupSteps_; }

protected:
    int countChildren(ZKVInfoKind kind) const;
    // The i-th direct child of that kind, or null.
    ZKVInfoNode* childOfKind(ZKVInfoKind kind, int i) const;

private:
    // The children of the kind asked last, listed once until children change.
    const std::vector<ZKVInfoNode*>& childrenOfKind(ZKVInfoKind kind) const;

    static uint64_t lookupSteps_;
    ZKVObject* source_;
    std::vector<ZKVInfoNode*> children_;
    mutable std::vector<ZKVInfoNode*> ofKind_;
    mutable int listedKind_ = -1;
    mutable size_t listedFrom_ = 0;  // children_.size() when listed
    ZKVInfoNode* parent_ = nullptr;
    ZKVInfoKind kind_;
};

class ZKVRiffInfo;
class ZKVTitleInfo;

class ZKVFileInfo : public ZKVInfoNode {
public:
    explicit ZKVFileInfo(ZKVObject* source) : ZKVInfoNode(source, ZKV_INFO_FILE) {}
    void setFileName(const std::wstring& name) { fileName_ = name; }
    const std::wstring& getFileName() const { return fileName_; }
    int getTitleCount() const;
    ZKVTitleInfo* getTitle(int i) const;

private:
    std::wstring fileName_;
};

class ZKVMenuRiffInfo : public ZKVInfoNode {
public:
    explicit ZKVMenuRiffInfo(ZKVObject* source) : ZKVInfoNode(source, ZKV_INFO_MENU_RIFF) {}
};

class ZKVMenuVersionInfo : public ZKVInfoNode {
public:
    explicit ZKVMenuVersionInfo(ZKVObject* source) : ZKVInfoNode(source, ZKV_INFO_MENU_VERSION) {}
    void setVersion(int version) { version_ = version; }
    int getVersion() const { return version_; }

private:
    int version_ = 0;
};

class ZKVVideoTrackInfo;
class ZKVAudioTrackInfo;
class ZKVSubtitleTrackInfo;

class ZKVRiffInfo : public ZKVInfoNode {
public:
    void setTotalFrames(int frames) { totalFrames_ = frames; }
    int getTotalFrames() const { return totalFrames_; }
    // The first video track, or null.
    ZKVVideoTrackInfo* getVideoTrack() const;
    int getAudioTrackCount() const;
    ZKVAudioTrackInfo* getAudioTrack(int i) const;
    int getSubtitleTrackCount() const;
    ZKVSubtitleTrackInfo* getSubtitleTrack(int i) const;

protected:
    ZKVRiffInfo(ZKVObject* source, ZKVInfoKind kind) : ZKVInfoNode(source, kind) {}

private:
    int totalFrames_ = 0;
};

class ZKVTitleInfo : public ZKVRiffInfo {
public:
    explicit ZKVTitleInfo(ZKVObject* source) : ZKVRiffInfo(source, ZKV_INFO_TITLE) {}
};

class ZKVMrifInfo : public ZKVRiffInfo {
public:
    explicit ZKVMrifInfo(ZKVObject* source) : ZKVRiffInfo(source, ZKV_INFO_MRIF) {}
};

class ZKVTrackInfo : public ZKVInfoNode {
protected:
    ZKVTrackInfo(ZKVObject* source, ZKVInfoKind kind) : ZKVInfoNode(source, kind) {}
};

class ZKVVideoTrackInfo : public ZKVTrackInfo {
public:
    explicit ZKVVideoTrackInfo(ZKVObject* source) : ZKVTrackInfo(source, ZKV_INFO_VIDEO) {}

    // Up to four characters; the stored text is cut at its first NUL.
    void setFourCC(const char* code);
    const char* getFourCC() const { return fourcc_.text(); }
    void setFrameDuration(float seconds) { frameDuration_ = seconds; }
    float getFrameDuration() const { return frameDuration_; }
    void setFps(float fps) { fps_ = fps; }
    float getFps() const { return fps_; }
    void setWidth(int width) { width_ = width; }
    int getWidth() const { return width_; }
    void setHeight(int height) { height_ = height; }
    int getHeight() const { return height_; }
    void setDuration(double seconds) { duration_ = seconds; }
    double getDuration() const { return duration_; }
    void setPar(int par) { par_ = par; }
    int getPar() const { return par_; }
    void setProfile(profile_type_t profile) { profile_ = profile; }
    profile_type_t getProfile() const { return profile_; }
    void setInterlaced(int flag) { interlaced_ = flag; }
    int getInterlaced() const { return interlaced_; }
    void setGmc(int flag) { gmc_ = flag; }
    int getGmc() const { return gmc_; }
    void setFourMV(int flag) { fourmv_ = flag; }
    int getFourMV() const { return fourmv_; }
    void setQpel(int flag) { qpel_ = flag; }
    int getQpel() const { return qpel_; }
    void setFrameRate(float rate) { frameRate_ = rate; }
    float getFrameRate() const { return frameRate_; }
    void setVBVBitrate(int value) { vbvBitrate_ = value; }
    int getVBVBitrate() const { return vbvBitrate_; }
    void setMaxBufferSize(int value) { maxBufferSize_ = value; }
    int getMaxBufferSize() const { return maxBufferSize_; }
    void setMaxBSPerSec(int value) { maxBSPerSec_ = value; }
    int getMaxBSPerSec() const { return maxBSPerSec_; }
    void setConsecutiveBS(int value) { consecutiveBS_ = value; }
    int getConsecutiveBS() const { return consecutiveBS_; }
    void setVideoBytes(int value) { videoBytes_ = value; }
    int getVideoBytes() const { return videoBytes_; }

private:
    FourCC fourcc_;
    float frameDuration_ = 0.0f;
    float fps_ = 0.0f;
    int width_ = 0;
    int height_ = 0;
    double duration_ = 0.0;
    int par_ = 0;
    profile_type_t profile_ = PROFILE_UNSPECIFIED;
    int interlaced_ = 0;
    int gmc_ = 0;
    int fourmv_ = 0;
    int qpel_ = 0;
    float frameRate_ = 0.0f;
    int vbvBitrate_ = 0;
    int maxBufferSize_ = 0;
    int maxBSPerSec_ = 0;
    int consecutiveBS_ = 0;
    int videoBytes_ = 0;
};

class ZKVSubtitleTrackInfo : public ZKVTrackInfo {
public:
    explicit ZKVSubtitleTrackInfo(ZKVObject* source) : ZKVTrackInfo(source, ZKV_INFO_SUBTITLE) {}
};

class ZKVAudioTrackInfo : public ZKVTrackInfo {
public:
    explicit ZKVAudioTrackInfo(ZKVObject* source) : ZKVTrackInfo(source, ZKV_INFO_AUDIO) {}

    void setFormat(const std::wstring& format) { format_ = format; }
    std::wstring getFormat() const { return format_; }
    void setFrequency(int hz) { frequency_ = hz; }
    int getFrequency() const { return frequency_; }
    // Bytes per second, as the stream format stores it.
    void setBitrate(int bytesPerSecond) { bitrate_ = bytesPerSecond; }
    int getBitrate() const { return bitrate_; }
    void setPrebuffer(float value) { prebuffer_ = value; }
    float getPrebuffer() const { return prebuffer_; }
    void setAudioLeading(float value) { audioLeading_ = value; }
    float getAudioLeading() const { return audioLeading_; }
    void setCbr(unsigned char flag) { cbr_ = flag; }
    unsigned char getCbr() const { return cbr_; }

private:
    std::wstring format_;
    int frequency_ = 0;
    int bitrate_ = 0;
    float prebuffer_ = 0.0f;
    float audioLeading_ = 0.0f;
    unsigned char cbr_ = 0;
};

// Filled by the metadata test: the printed graph and the packet counts.
class ZKVMetaDataInfo : public ZKVInfoNode {
public:
    explicit ZKVMetaDataInfo(ZKVObject* source) : ZKVInfoNode(source, ZKV_INFO_METADATA) {}

    void addGraphLine(const std::string& line) { graphLines_.push_back(line); }
    // Appends the lines, moving their text rather than copying it.
    void takeGraphLines(std::vector<std::string>& lines) {
        if (graphLines_.empty()) {
            graphLines_.swap(lines);
            return;
        }
        graphLines_.reserve(graphLines_.size() + lines.size());
        for (std::string& line : lines) graphLines_.push_back(std::move(line));
    }
    const std::vector<std::string>& getGraphLines() const { return graphLines_; }
    void setGraphPacketCount(int count) { graphPackets_ = count; }
    int getGraphPacketCount() const { return graphPackets_; }
    void setTripleCount(int count) { triples_ = count; }
    int getTripleCount() const { return triples_; }
    void setUriRefPacketCount(int count) { uriRefPackets_ = count; }
    int getUriRefPacketCount() const { return uriRefPackets_; }
    void setValuePacketCount(int count) { valuePackets_ = count; }
    int getValuePacketCount() const { return valuePackets_; }

private:
    std::vector<std::string> graphLines_;
    int graphPackets_ = 0;
    int triples_ = 0;
    int uriRefPackets_ = 0;
    int valuePackets_ = 0;
};

// Builds the information subtree of a chunk and everything below it; the node
// made for that chunk, or null. Called once on the file node after a parse;
// the caller owns the result, which owns the nodes below it.
ZKVInfoNode* buildFileInfo(ZKVObject* chunk);

// Adds the track nodes of a title RIFF or MRIF chunk below the chunk's own
// (just made) information node: the streams of the first header list before
// the 'movi' list.
void buildTrackInfo(ZKVObject* riffChunk);

// Text of an audio format tag: "MP3", "AC3" or the tag in hexadecimal.
std::wstring audioFormatName(uint16_t tag);
