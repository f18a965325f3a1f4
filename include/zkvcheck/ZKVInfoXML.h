#pragma once

#include <string>
#include <vector>

#include "zkvcheck/Export.h"
#include "zkvcheck/ZKVError.h"

class ZKVFileInfo;

// The two XML reports, each one line of narrow (UTF-8) text: the check report
// (an "Error" or "Warning" element per record) and the file-information
// report (titles with their video and audio tracks). Also the element and
// attribute names the reports use.
class ZKV_API ZKVInfoXML {
public:
    ZKVInfoXML() = delete;

    // Root "ZKVCHECK"; errorMessage attributes only when withMessages is set.
    static std::string CreateZKVCheckXML(const std::vector<ZKVError>& records, bool withMessages);
    // Root "ZKVFile"; empty text for a null tree.
    static std::string CreateZKVInfoXML(ZKVFileInfo* info);

    static const char* const VERSION;
    static const char* const ZKVFILE;
    static const char* const TITLE;
    static const char* const VIDEO;
    static const char* const AUDIO;
    static const char* const SUBTITLE;
    static const char* const TRACK_ID;

    static const char* const WIDTH;
    static const char* const HEIGHT;
    static const char* const FPS;
    static const char* const FOURCC;
    static const char* const DURATION;
    static const char* const PAR;
    static const char* const PROFILE;
    static const char* const INTERLACED;
    static const char* const GMC;
    static const char* const FOURMV;
    static const char* const QPEL;
    static const char* const FRAME_RATE;
    static const char* const VBV_BITRATE;
    static const char* const MAXVBVBUFFERSIZE;
    static const char* const MAX_BSPERS;
    static const char* const CONSECUTIVE_BS;
    static const char* const VIDEO_BYTES;
    static const char* const VBOP;
    static const char* const OBMC;
    static const char* const DPART;
    static const char* const RVLC;
    static const char* const BITRATE1S;
    static const char* const BITRATE2S;
    static const char* const BITRATE3S;
    static const char* const BITRATE60S;

    static const char* const FORMAT;
    static const char* const FREQUENCY;
    static const char* const BITRATE;
    static const char* const PREBUFFER;
    static const char* const AUDIO_LEADING;
    static const char* const CBR;

    static const char* const ZKV_CHECK;
    static const char* const ZKV_ERROR;
    static const char* const ZKV_WARNING;
    static const char* const ZKV_INFORMATION;
    static const char* const ZKV_TEST;
    static const char* const ERROR_CODE;
    static const char* const ERROR_MSG;
};
