// The rules of the metadata node types: track ids of 4 characters, language
// codes of 2, required texts and numbers present. Every check of a rule runs,
// then the node's children are validated.
#include "menu/MenuNode.h"
#include "menu/MenuValidator.h"

// Generates one MenuValidator member function per metadata class, named by pasting the class name
// after "check", so the name must match both the node class and the method declared in the header.
// The checks argument is a run of the statement macros below, which rely on the names m, node and
// result inside the generated body. A node that is not of the class ends in unrecognized before a
// field is read.
#define ZKV_METADATA_RULE(cls, checks)                         \
    bool MenuValidator::check##cls(const MenuNode* node) {           \
        const auto* m = menuNodeAs<cls>(node);                 \
        if (!m) return unrecognized(node);                     \
        bool result = true;                                    \
        checks                                                 \
        return validateChildren(node) && result;               \
    }
// The check stands left of && so that it still runs and logs after an earlier failure.
#define TRACK_ID result = checkTextLength(m->getTrackId(), 4, L"track id", node) && result;
#define LANGUAGE result = checkTextLength(m->getLanguage(), 2, L"language code", node) && result;
#define TEXT(getter, prefix) result = checkPresent(!m->getter().empty(), prefix, node) && result;
// Zero counts as missing, so a stored 0 and an absent value give the same line.
#define NUMBER(getter, prefix) result = checkPresent(m->getter() > 0, prefix, node) && result;

// Becomes checkCodecInfoMetaData, which tests the track id and then the name; a node failing both
// logs two lines in that order.
ZKV_METADATA_RULE(CodecInfoMetaData, TRACK_ID TEXT(getName, L"Name missing on "))
ZKV_METADATA_RULE(CodecSettingsMetaData, TRACK_ID TEXT(getSettings, L"Settings missing on "))
ZKV_METADATA_RULE(CreatorMetaData, TEXT(getName, L"Name missing on ") TEXT(getRole, L"Role missing on "))
ZKV_METADATA_RULE(FrameRateMetaData,
                  TRACK_ID NUMBER(getRate, L"Rate missing on ") NUMBER(getScale, L"Scale missing on "))
ZKV_METADATA_RULE(FrameTypeMetaData, TRACK_ID)
ZKV_METADATA_RULE(InputSourceMetaData, TRACK_ID)
ZKV_METADATA_RULE(PixelAspectRatioMetaData,
                  TRACK_ID NUMBER(getHeight, L"Height missing on ") NUMBER(getWidth, L"Width missing on "))
ZKV_METADATA_RULE(QuantizerMetaData,
                  TRACK_ID NUMBER(getDistribution, L"Quantizer Distribution information missing on "))
ZKV_METADATA_RULE(RightsMetaData, LANGUAGE)
ZKV_METADATA_RULE(RuntimeMetaData, TRACK_ID NUMBER(getRuntimeLength, L"Runtime length information missing on "))
ZKV_METADATA_RULE(TitleMetaData, LANGUAGE)
ZKV_METADATA_RULE(VideoResolutionMetaData,
                  TRACK_ID NUMBER(getHeight, L"Height missing on ") NUMBER(getWidth, L"Width missing on "))
