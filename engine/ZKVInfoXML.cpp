/*
 * Turns the check records and the file-information tree into two XML reports, built as libxml2
 * documents and returned as strings. Both follow one path: newReport makes the document and its
 * root, elements and attributes are added below, and finishReport prints the root and frees the
 * document. A document from newReport must therefore end in finishReport. Text passes through
 * xmlText before it becomes an attribute, since libxml2 expects UTF-8 and the bytes of a file need
 * not be. A report that cannot be started or printed comes back as an empty string.
 */
#include "zkvcheck/ZKVInfoXML.h"

#include <libxml/tree.h>

#include <cmath>
#include <cstdint>

#include "engine/TextHelpers.h"
#include "engine/ZKVFileInfo.h"

// Goes to libxml2 as the XML version of the document. It does not show in the reports, which hold
// the root element without a declaration.
const char* const ZKVInfoXML::VERSION = "1.0";
const char* const ZKVInfoXML::ZKVFILE = "ZKVFile";
const char* const ZKVInfoXML::TITLE = "Title";
const char* const ZKVInfoXML::VIDEO = "VideoTrack";
const char* const ZKVInfoXML::AUDIO = "AudioTrack";
const char* const ZKVInfoXML::SUBTITLE = "SubtitleTrack";
const char* const ZKVInfoXML::TRACK_ID = "trackID";

// The report carries the text, not the constant's name, and the two can differ: MAXVBVBUFFERSIZE
// is written as maxBufferSize. Changing a text changes the report's format for whoever reads it.
const char* const ZKVInfoXML::WIDTH = "width";
const char* const ZKVInfoXML::HEIGHT = "height";
const char* const ZKVInfoXML::FPS = "fps";
const char* const ZKVInfoXML::FOURCC = "fourcc";
const char* const ZKVInfoXML::DURATION = "duration";
const char* const ZKVInfoXML::PAR = "par";
const char* const ZKVInfoXML::PROFILE = "profile";
const char* const ZKVInfoXML::INTERLACED = "interlaced";
const char* const ZKVInfoXML::GMC = "gmc";
const char* const ZKVInfoXML::FOURMV = "fourmv";
const char* const ZKVInfoXML::QPEL = "qpel";
const char* const ZKVInfoXML::FRAME_RATE = "frameRate";
const char* const ZKVInfoXML::VBV_BITRATE = "VBVBitrate";
const char* const ZKVInfoXML::MAXVBVBUFFERSIZE = "maxBufferSize";
const char* const ZKVInfoXML::MAX_BSPERS = "maxBSPerSec";
const char* const ZKVInfoXML::CONSECUTIVE_BS = "consecutiveBS";
const char* const ZKVInfoXML::VIDEO_BYTES = "videoBytes";
const char* const ZKVInfoXML::VBOP = "vbop";
const char* const ZKVInfoXML::OBMC = "obmc";
const char* const ZKVInfoXML::DPART = "dpart";
const char* const ZKVInfoXML::RVLC = "rvlc";
const char* const ZKVInfoXML::BITRATE1S = "bitrate1s";
const char* const ZKVInfoXML::BITRATE2S = "bitrate2s";
const char* const ZKVInfoXML::BITRATE3S = "bitrate3s";
const char* const ZKVInfoXML::BITRATE60S = "bitrate60s";

const char* const ZKVInfoXML::FORMAT = "format";
const char* const ZKVInfoXML::FREQUENCY = "frequency";
const char* const ZKVInfoXML::BITRATE = "bitrate";
const char* const ZKVInfoXML::PREBUFFER = "prebuffer";
const char* const ZKVInfoXML::AUDIO_LEADING = "audioLeading";
const char* const ZKVInfoXML::CBR = "cbr";

const char* const ZKVInfoXML::ZKV_CHECK = "ZKVCheck";
const char* const ZKVInfoXML::ZKV_ERROR = "Error";
const char* const ZKVInfoXML::ZKV_WARNING = "Warning";
const char* const ZKVInfoXML::ZKV_INFORMATION = "Information";
const char* const ZKVInfoXML::ZKV_TEST = "test";
const char* const ZKVInfoXML::ERROR_CODE = "errorCode";
const char* const ZKVInfoXML::ERROR_MSG = "errorMessage";

namespace {

// Changes the pointer type only and converts nothing, so the bytes must already be UTF-8.
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Length of the valid UTF-8 sequence at p (n bytes left) and its character,
// 0 when the bytes there do not form one: no overlong forms, no surrogates,
// nothing above U+10FFFF.
size_t utf8Sequence(const unsigned char* p, size_t n, uint32_t& c) {
    // Needs n of at least 1. Lead bytes C0 and C1 could only begin overlong forms, and F5 and
    // above would pass U+10FFFF, so they fall through to 0. So does plain ASCII, which the caller
    // handles first.
    const unsigned char b = p[0];
    size_t length;
    uint32_t least;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, c = b & 0x1Fu, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, c = b & 0x0Fu, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, c = b & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    // Tested before the loop reads p[1], so a sequence cut short by the end of the text is refused
    // without reading past it.
    if (n < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC starts at 2, becomes 0x82 and ends as
        // 0x20AC.
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 9F BF decodes to 0x7FF, below the 0x800 that
    // needs three bytes, and F4 90 80 80 decodes to 0x110000.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

// Wide text as an attribute value. Each character is cut to its low byte (a
// text read from the file reaches a message one byte per character). Bytes
// that form valid UTF-8 are kept as they are; every other byte is taken as the
// character of that value (Latin-1) and written as UTF-8. Characters that XML
// cannot hold (controls below 0x20 but tab, line feed and carriage return;
// U+FFFE and U+FFFF) become '?', so the report is well-formed whatever the
// file holds.
std::string xmlText(const std::wstring& text) {
    const std::string bytes = narrow(text);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        uint32_t decoded = 0;
        if (c < 0x80) {
            // A NUL becomes '?' as well; left in place, it would end the value early, because
            // setAttribute passes a C string.
            out.push_back(c < 0x20 && c != '\t' && c != '\n' && c != '\r' ? '?' : static_cast<char>(c));
            ++i;
        } else if (size_t length = utf8Sequence(p + i, n - i, decoded)) {
            // One '?' stands for the whole sequence: U+FFFE takes the three bytes EF BF BE, and
            // all three are skipped.
            if (decoded == 0xFFFE || decoded == 0xFFFF)
                out.push_back('?');
            else
                out.append(bytes, i, length);
            i += length;
        } else {
            // A lone E9 is written as C3 A9. Only one byte is consumed, so the next one is tested
            // afresh as the start of a sequence.
            appendUtf8(out, c);
            ++i;
        }
    }
    return out;
}

// "%f" text, with one spelling for the values it prints differently from
// one C library to the next: "inf", "-inf" and "nan" (never "-nan").
std::string numberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return doubleToString(value);
}
std::string floatText(float value) {
    // An fps worked out from a zero scale is infinite and comes out as "inf".
    if (!std::isfinite(value)) return numberText(value);
    return floatToString(value);
}

const char* flagText(int flag) { return flag != 0 ? "true" : "false"; }

void setAttribute(xmlNodePtr node, const char* name, const std::string& value) {
    // The value goes in unescaped, because libxml2 escapes characters such as & and < when it
    // prints; escaping beforehand would do it twice. Attributes appear in the order they are
    // added.
    xmlNewProp(node, X(name), X(value.c_str()));
}

// A document with a root element of that name, or null (nothing left over).
xmlDocPtr newReport(const char* rootName, xmlNodePtr& root) {
    root = nullptr;
    xmlDocPtr doc = xmlNewDoc(X(ZKVInfoXML::VERSION));
    if (!doc) return nullptr;
    root = xmlNewDocNode(doc, nullptr, X(rootName), nullptr);
    if (!root) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    // From here the document owns root, so xmlFreeDoc releases the whole tree and root must not be
    // freed separately.
    xmlDocSetRootElement(doc, root);
    return doc;
}

// The root element alone, on one line, without a declaration; frees the document.
std::string finishReport(xmlDocPtr doc, xmlNodePtr root) {
    std::string text;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (buffer) {
        // The two zeros are the indent level and the format switch, which keep libxml2 from adding
        // line breaks. A negative result means the dump failed, and text then stays empty.
        if (xmlNodeDump(buffer, doc, root, 0, 0) >= 0) {
            const xmlChar* content = xmlBufferContent(buffer);
            // The content belongs to the buffer, so it is copied out before xmlBufferFree.
            if (content) text.assign(reinterpret_cast<const char*>(content), xmlBufferLength(buffer));
        }
        xmlBufferFree(buffer);
    }
    xmlFreeDoc(doc);
    return text;
}

void writeVideoTrack(xmlNodePtr video, const ZKVVideoTrackInfo* v, int totalFrames) {
    double duration = v->getDuration();
    // A stored duration wins; otherwise it is worked out, so 3000 frames at 25 fps give 120
    // seconds. A zero, negative or NaN fps fails the comparison and leaves 0, and an infinite fps
    // divides to 0.
    if (duration == 0.0 && v->getFps() > 0) duration = static_cast<double>(totalFrames) / v->getFps();
    setAttribute(video, ZKVInfoXML::WIDTH, intToString(v->getWidth()));
    setAttribute(video, ZKVInfoXML::HEIGHT, intToString(v->getHeight()));
    setAttribute(video, ZKVInfoXML::FPS, floatText(v->getFps()));
    setAttribute(video, ZKVInfoXML::FOURCC, xmlText(widen(v->getFourCC())));
    setAttribute(video, ZKVInfoXML::DURATION, numberText(duration));
    setAttribute(video, ZKVInfoXML::PAR, intToString(v->getPar()));
    setAttribute(video, ZKVInfoXML::PROFILE, intToString(v->getProfile()));
    setAttribute(video, ZKVInfoXML::INTERLACED, flagText(v->getInterlaced()));
    setAttribute(video, ZKVInfoXML::GMC, flagText(v->getGmc()));
    setAttribute(video, ZKVInfoXML::FOURMV, flagText(v->getFourMV()));
    setAttribute(video, ZKVInfoXML::QPEL, flagText(v->getQpel()));
    setAttribute(video, ZKVInfoXML::FRAME_RATE, floatText(v->getFrameRate()));
    setAttribute(video, ZKVInfoXML::VBV_BITRATE, intToString(v->getVBVBitrate()));
    setAttribute(video, ZKVInfoXML::MAXVBVBUFFERSIZE, intToString(v->getMaxBufferSize()));
    setAttribute(video, ZKVInfoXML::MAX_BSPERS, intToString(v->getMaxBSPerSec()));
    setAttribute(video, ZKVInfoXML::CONSECUTIVE_BS, intToString(v->getConsecutiveBS()));
    setAttribute(video, ZKVInfoXML::VIDEO_BYTES, intToString(v->getVideoBytes()));
}

void writeAudioTrack(xmlNodePtr audio, const ZKVAudioTrackInfo* a) {
    setAttribute(audio, ZKVInfoXML::FORMAT, xmlText(a->getFormat()));
    setAttribute(audio, ZKVInfoXML::FREQUENCY, intToString(a->getFrequency()));
    // Written in bytes per second with no conversion: a 128 kbit/s stream that stores 16000 shows
    // as 16000.
    setAttribute(audio, ZKVInfoXML::BITRATE, intToString(a->getBitrate()));
    setAttribute(audio, ZKVInfoXML::PREBUFFER, floatText(a->getPrebuffer()));
    setAttribute(audio, ZKVInfoXML::AUDIO_LEADING, floatText(a->getAudioLeading()));
    // The flag is 0 for a constant bit rate.
    setAttribute(audio, ZKVInfoXML::CBR, a->getCbr() == 0 ? "true" : "false");
}

}  // namespace

std::string ZKVInfoXML::CreateZKVCheckXML(const std::vector<ZKVError>& records, bool withMessages) {
    xmlNodePtr root;
    xmlDocPtr doc = newReport("ZKVCHECK", root);
    if (!doc) return std::string();
    for (const ZKVError& record : records) {
        const char* element = nullptr;
        if (record.getLevel() == ERROR_LEVEL_ERROR) element = ZKV_ERROR;
        else if (record.getLevel() == ERROR_LEVEL_WARNING) element = ZKV_WARNING;
        // Information records, and those of any other level, are left out; the rest keep the order
        // of the list.
        if (!element) continue;
        xmlNodePtr node = xmlNewChild(root, nullptr, X(element), nullptr);
        if (!node) continue;
        setAttribute(node, ZKV_TEST, xmlText(record.getTestName()));
        setAttribute(node, ERROR_CODE, intToString(record.getCode()));
        if (withMessages) setAttribute(node, ERROR_MSG, xmlText(record.getMessage()));
    }
    // With no errors or warnings the result is the bare root element, so an empty string means
    // that the report could not be made.
    return finishReport(doc, root);
}

std::string ZKVInfoXML::CreateZKVInfoXML(ZKVFileInfo* info) {
    if (!info) return std::string();
    xmlNodePtr root;
    xmlDocPtr doc = newReport(ZKVFILE, root);
    if (!doc) return std::string();
    // Only title nodes directly below the file node are counted, so menu and MRIF nodes do not
    // appear.
    for (int i = 0; i < info->getTitleCount(); ++i) {
        ZKVTitleInfo* title = info->getTitle(i);
        if (!title) continue;
        xmlNodePtr titleNode = xmlNewChild(root, nullptr, X(TITLE), nullptr);
        ZKVVideoTrackInfo* video = title->getVideoTrack();
        // The Title element already exists at this point, so a title without a video track shows
        // as an empty element and its audio tracks are not listed.
        if (!titleNode || !video) continue;
        if (xmlNodePtr videoNode = xmlNewChild(titleNode, nullptr, X(VIDEO), nullptr))
            writeVideoTrack(videoNode, video, title->getTotalFrames());
        // The video track was fetched before this loop, so the count and the index lookups all ask
        // for audio and share one listing of the title's children.
        for (int j = 0; j < title->getAudioTrackCount(); ++j) {
            ZKVAudioTrackInfo* audio = title->getAudioTrack(j);
            if (!audio) continue;
            if (xmlNodePtr audioNode = xmlNewChild(titleNode, nullptr, X(AUDIO), nullptr)) writeAudioTrack(audioNode, audio);
        }
    }
    return finishReport(doc, root);
}
