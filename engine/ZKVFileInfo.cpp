/*
 * Builds the tree of file facts from the parsed chunk tree and answers the queries on it.
 * buildFileInfo goes from the top down and makes a chunk's node before it visits the children,
 * because a new node finds its parent by climbing to the nearest chunk already linked to one. For
 * title and MRIF chunks, buildTrackInfo then pairs stream headers with stream formats and links
 * the track nodes to the format chunks. Parents own their children, so deleting the top node frees
 * the whole tree, while the chunks are only pointed at.
 */
#include "engine/ZKVFileInfo.h"

#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"

// ---- ZKVInfoNode ----

ZKVInfoNode::ZKVInfoNode(ZKVObject* source, ZKVInfoKind kind) : source_(source), kind_(kind) {
    // The search starts at source itself, which makeNode links to this node only after
    // construction, so normally an ancestor is found. Were source already linked to a node, the
    // new one would become that node's child. With no parent found, the node belongs to whoever
    // made it.
    ZKVInfoNode* parent = findParentInfo(source);
    if (parent) parent->addChild(this);
}

ZKVInfoNode::~ZKVInfoNode() {
    for (ZKVInfoNode* child : children_) delete child;
}

ZKVInfoNode* ZKVInfoNode::findParentInfo(ZKVObject* chunk) {
    for (ZKVObject* c = chunk; c; c = c->getParent())
        if (c->getInfoNode()) return c->getInfoNode();
    return nullptr;
}

// The constructor has already done this for a node with a described ancestor. Adding such a node
// again, here or to another parent, would make two entries for it and delete it twice.
void ZKVInfoNode::addChild(ZKVInfoNode* child) {
    if (!child) return;
    child->parent_ = this;
    children_.push_back(child);
}

uint64_t ZKVInfoNode::lookupSteps_ = 0;

const std::vector<ZKVInfoNode*>& ZKVInfoNode::childrenOfKind(ZKVInfoKind kind) const {
    // The size alone shows whether the list is stale, which holds because children are only ever
    // appended; code that removed or replaced a child would have to reset listedKind_. Walking 100
    // titles by index scans the children once instead of 100 times, but switching between kinds on
    // one node scans again at each switch. Though const, this rewrites the list, so two threads
    // must not query the same node at once.
    if (listedKind_ != static_cast<int>(kind) || listedFrom_ != children_.size()) {
        ofKind_.clear();
        for (ZKVInfoNode* child : children_)
            if (child->kind_ == kind) ofKind_.push_back(child);
        lookupSteps_ += children_.size();
        listedKind_ = static_cast<int>(kind);
        listedFrom_ = children_.size();
    }
    return ofKind_;
}

int ZKVInfoNode::countChildren(ZKVInfoKind kind) const {
    return static_cast<int>(childrenOfKind(kind).size());
}

ZKVInfoNode* ZKVInfoNode::childOfKind(ZKVInfoKind kind, int i) const {
    const std::vector<ZKVInfoNode*>& list = childrenOfKind(kind);
    // An index outside the list gives null, which is also how getVideoTrack reports that there is
    // no video track.
    if (i < 0 || static_cast<size_t>(i) >= list.size()) return nullptr;
    return list[static_cast<size_t>(i)];
}

// ---- queries ----

int ZKVFileInfo::getTitleCount() const { return countChildren(ZKV_INFO_TITLE); }
ZKVTitleInfo* ZKVFileInfo::getTitle(int i) const {
    // The unchecked cast holds because ZKVTitleInfo alone passes this kind to its base
    // constructor; the track getters rely on the same match of kind and class.
    return static_cast<ZKVTitleInfo*>(childOfKind(ZKV_INFO_TITLE, i));
}

ZKVVideoTrackInfo* ZKVRiffInfo::getVideoTrack() const {
    return static_cast<ZKVVideoTrackInfo*>(childOfKind(ZKV_INFO_VIDEO, 0));
}
int ZKVRiffInfo::getAudioTrackCount() const { return countChildren(ZKV_INFO_AUDIO); }
ZKVAudioTrackInfo* ZKVRiffInfo::getAudioTrack(int i) const {
    return static_cast<ZKVAudioTrackInfo*>(childOfKind(ZKV_INFO_AUDIO, i));
}
int ZKVRiffInfo::getSubtitleTrackCount() const { return countChildren(ZKV_INFO_SUBTITLE); }
ZKVSubtitleTrackInfo* ZKVRiffInfo::getSubtitleTrack(int i) const {
    return static_cast<ZKVSubtitleTrackInfo*>(childOfKind(ZKV_INFO_SUBTITLE, i));
}

void ZKVVideoTrackInfo::setFourCC(const char* code) { fourcc_ = FourCC::ofText(code); }

// ---- building ----

namespace {

// The video codes that make a video track node.
bool isVideoTrackCode(const FourCC& code) { return code.isOneOf({"QZ50", "XVID", "xvid", "ZYP3", "ZYPH", "zyph"}); }

template <class Node>
Node* makeNode(ZKVObject* chunk) {
    // Room for the link first: a node, once made, hangs from its parent.
    chunk->reserveInfoNode();
    Node* node = new Node(chunk);
    chunk->setInfoNode(node);
    return node;
}

// One stream: the i-th stream header paired with the i-th stream format.
void buildStreamInfo(ZKVObject* strh, ZKVObject* strf) {
    // The stream type comes from the header, but the video code comes from the format. Other
    // stream types, and video codes not handled below, make no node, so a title can end up without
    // a video track.
    FourCC type = streamTypeOf(strh);
    if (type.is("vids")) {
        AviStreamHeader header;
        readStreamHeader(&header, strh);
        AviVideoFormat format;
        readVideoFormat(&format, strf);
        FourCC code(format.biCompression);
        if (isVideoTrackCode(code)) {
            ZKVVideoTrackInfo* video = makeNode<ZKVVideoTrackInfo>(strf);
            video->setFourCC(code.text());
            // Both words are signed here; a zero rate or scale gives an
            // infinite or NaN value, never a trap.
            double scale = static_cast<int32_t>(header.dwScale);
            double rate = static_cast<int32_t>(header.dwRate);
            // A scale of 1001 and a rate of 30000 give about 0.03337 seconds per frame and 29.97
            // fps. A scale of 0 with a rate of 25 gives a duration of 0 and an infinite fps.
            float frameDuration = static_cast<float>(scale / rate);
            video->setFrameDuration(frameDuration);
            video->setFps(static_cast<float>(1.0 / frameDuration));
            video->setWidth(format.biWidth);
            video->setHeight(format.biHeight);
        } else if (code.is("QZSB")) {
            makeNode<ZKVSubtitleTrackInfo>(strf);
        }
    } else if (type.is("auds")) {
        AviAudioFormat format;
        readAudioFormat(&format, strf);
        ZKVAudioTrackInfo* audio = makeNode<ZKVAudioTrackInfo>(strf);
        audio->setFrequency(static_cast<int>(format.nSamplesPerSec));
        audio->setBitrate(static_cast<int>(format.nAvgBytesPerSec));
        audio->setFormat(audioFormatName(format.wFormatTag));
    }
}

}  // namespace

std::wstring audioFormatName(uint16_t tag) {
    if (tag == 0x55 || tag == 0x50) return L"MP3";
    if (tag == 0x2000) return L"AC3";
    // Sign-extended to 32 bits: tags from 0x8000 print as ffffxxxx.
    uint32_t extended = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(tag)));
    // For example, tag 0x8001 becomes 0xffff8001.
    return zkv::formatW(L"0x%Ix", extended);
}

void buildTrackInfo(ZKVObject* riffChunk) {
    // The chunk's node must be linked before this call. A chunk with no node, or with one of
    // another kind, gives null here and gets no tracks.
    ZKVRiffInfo* riff = dynamic_cast<ZKVRiffInfo*>(riffChunk->getInfoNode());
    if (!riff) return;
    ZKVObject* hdrl = nullptr;
    for (ZKVObject* child : riffChunk->getChildren()) {
        if (child->getType() == ZKV_MOVI) break;
        if (child->getType() == ZKV_HDRL) {
            hdrl = child;  // a later header list is not read
            break;
        }
    }
    if (!hdrl) return;
    std::vector<ZKVObject*> avih;
    hdrl->findAll(ZKV_AVIH, avih);
    // Without a main header the frame count stays 0, and the streams are still read.
    if (!avih.empty()) {
        AviMainHeader main;
        readMainHeader(&main, avih.front());
        riff->setTotalFrames(static_cast<int>(main.dwTotalFrames));
    }
    std::vector<ZKVObject*> strh, strf;
    hdrl->findAll(ZKV_STRH, strh);
    hdrl->findAll(ZKV_STRF, strf);
    // Pairs are made by position in the two flat lists, so they line up only when each stream has
    // both chunks. With three headers and two formats, the third header is left out.
    for (size_t i = 0; i < strh.size() && i < strf.size(); ++i) buildStreamInfo(strh[i], strf[i]);
}

ZKVInfoNode* buildFileInfo(ZKVObject* chunk) {
    if (!chunk) return nullptr;
    ZKVInfoNode* made = nullptr;
    switch (chunk->getType()) {
    case ZKV_FILE:
        if (ZKVFileObject* file = dynamic_cast<ZKVFileObject*>(chunk)) {
            ZKVFileInfo* info = makeNode<ZKVFileInfo>(chunk);
            info->setFileName(file->getPath());
            made = info;
        }
        break;
    case ZKV_TITLE_RIFF:
        made = makeNode<ZKVTitleInfo>(chunk);
        buildTrackInfo(chunk);
        break;
    case ZKV_META_RIFF:
        made = makeNode<ZKVMetaDataInfo>(chunk);
        break;
    case ZKV_MENU_RIFF:
        made = makeNode<ZKVMenuRiffInfo>(chunk);
        break;
    case ZKV_MRIF:
        made = makeNode<ZKVMrifInfo>(chunk);
        buildTrackInfo(chunk);
        break;
    case ZKV_MENU_CHUNK:
        made = makeNode<ZKVMenuVersionInfo>(chunk);
        break;
    default:
        break;
    }
    // The parser bounds the tree's depth, so this recursion is shallow.
    for (ZKVObject* child : chunk->getChildren()) buildFileInfo(child);
    // The results of the recursive calls can be dropped because each node has already hung itself
    // below its parent. For a chunk that gets no node of its own this is null, even when nodes
    // were made further down.
    return made;
}
