// The validator's walk: root reset, structure check and schema, dispatch by
// type name, the log, and the reference checks every rule uses.
#include "menu/MenuValidator.h"

#include <climits>
#include <unordered_map>
#include <utility>

#include "engine/TextHelpers.h"
#include "menu/MenuNode.h"

namespace {

struct DispatchRow {
    const wchar_t* typeName;
    MenuValidator::Rule rule;
};

// Type name -> rule. The names are distinct, so the first equal row is the
// only one.
const DispatchRow DispatchTable[] = {
    {L"ZyphMediaManager", &MenuValidator::checkZyphMediaManager},
    {L"LanguageMenus", &MenuValidator::checkLanguageMenus},
    {L"Media", &MenuValidator::checkMedia},
    {L"ZyphMediaMenu", &MenuValidator::checkZyphMediaMenu},
    {L"MediaTrack", &MenuValidator::checkMediaTrack},
    {L"ButtonMenu", &MenuValidator::checkButtonMenu},
    {L"PlayAction", &MenuValidator::checkPlayAction},
    {L"PlayFromCurrentOffsetAction", &MenuValidator::checkPlayAction},
    {L"MenuTransitionAction", &MenuValidator::checkMenuTransitionAction},
    {L"ButtonTransitionAction", &MenuValidator::checkButtonTransitionAction},
    {L"MediaSource", &MenuValidator::checkMediaSource},
    {L"MenuRectangle", &MenuValidator::checkChildrenOnly},
    {L"Action", &MenuValidator::checkChildrenOnly},
    {L"SubtitleSelectAction", &MenuValidator::checkSelectAction},
    {L"AudioSelectAction", &MenuValidator::checkSelectAction},
    {L"Title", &MenuValidator::checkTitle},
    {L"Chapter", &MenuValidator::checkChapter},
    {L"TranslationTable", &MenuValidator::checkChildrenOnly},
    {L"TranslationLookup", &MenuValidator::checkChildrenOnly},
    {L"Translation", &MenuValidator::checkTranslation},
    {L"MenuTracks", &MenuValidator::checkChildrenOnly},
    {L"MetaData", &MenuValidator::checkMetaData},
    {L"CreatorMetaData", &MenuValidator::checkCreatorMetaData},
    {L"CertLevelMetaData", &MenuValidator::checkChildrenOnly},
    {L"CodecInfoMetaData", &MenuValidator::checkCodecInfoMetaData},
    {L"CodecSettingsMetaData", &MenuValidator::checkCodecSettingsMetaData},
    {L"CreatorToolMetaData", &MenuValidator::checkChildrenOnly},
    {L"EncoderNameMetaData", &MenuValidator::checkChildrenOnly},
    {L"EncoderURIMetaData", &MenuValidator::checkChildrenOnly},
    {L"FileIDMetaData", &MenuValidator::checkChildrenOnly},
    {L"FrameRateMetaData", &MenuValidator::checkFrameRateMetaData},
    {L"FrameTypeMetaData", &MenuValidator::checkFrameTypeMetaData},
    {L"GenreMetaData", &MenuValidator::checkChildrenOnly},
    {L"InputSourceMetaData", &MenuValidator::checkInputSourceMetaData},
    {L"PixelAspectRatioMetaData", &MenuValidator::checkPixelAspectRatioMetaData},
    {L"PublisherMetaData", &MenuValidator::checkChildrenOnly},
    {L"QuantizerMetaData", &MenuValidator::checkQuantizerMetaData},
    {L"RightsMetaData", &MenuValidator::checkRightsMetaData},
    {L"RuntimeMetaData", &MenuValidator::checkRuntimeMetaData},
    {L"TitleMetaData", &MenuValidator::checkTitleMetaData},
    {L"TypeMetaData", &MenuValidator::checkChildrenOnly},
    {L"VideoResolutionMetaData", &MenuValidator::checkVideoResolutionMetaData},
};

MenuValidator::Rule ruleFor(const std::wstring& typeName) {
    static const std::unordered_map<std::wstring, MenuValidator::Rule> rules = [] {
        std::unordered_map<std::wstring, MenuValidator::Rule> m;
        for (const DispatchRow& row : DispatchTable) m.emplace(row.typeName, row.rule);
        return m;
    }();
    auto it = rules.find(typeName);
    return it == rules.end() ? nullptr : it->second;
}

struct SchemaRow {
    const wchar_t* parent;
    std::vector<const wchar_t*> children;
};

const wchar_t* const MetaDataTypes[] = {
    L"CertLevelMetaData",   L"CodecInfoMetaData",      L"CodecSettingsMetaData", L"CreatorMetaData",
    L"CreatorToolMetaData", L"EncoderNameMetaData",    L"EncoderURIMetaData",    L"FileIDMetaData",
    L"FrameRateMetaData",   L"FrameTypeMetaData",      L"GenreMetaData",         L"InputSourceMetaData",
    L"PixelAspectRatioMetaData", L"PublisherMetaData", L"QuantizerMetaData",     L"RightsMetaData",
    L"RuntimeMetaData",     L"TitleMetaData",          L"TypeMetaData",          L"VideoResolutionMetaData",
};

}  // namespace

MenuValidator::MenuValidator() : titleTrackContext(std::make_unique<TitleTrackContext>()) {}

MenuValidator::~MenuValidator() = default;

std::wstring MenuValidator::tag(const MenuNode* node) {
    return node->getTypeName() + L" objectId: " + intToWString(node->getObjectId());
}

bool MenuValidator::unrecognized(const MenuNode* node) {
    addError(L"Unrecognized node name in validation:" + node->getTypeName());
    return false;
}

bool MenuValidator::validateNode(const MenuNode* node, bool isRoot) {
    if (!node) return false;
    // The action containers' findings are kept for one walk only.
    if (depth_ == 0) sequences_.clear();
    bool result = true;
    if (isRoot) {
        messageLog.clear();
        errorCount = 0;
        unlogged_ = 0;
        targetRequired = false;
        typeById.clear();
        nodeById.clear();
        checkStructure(node);
        if (errorCount > 0) result = false;
        if (node->getParent()) {
            addError(L"Root node has a parent:" + tag(node));
            result = false;
        }
    } else if (!node->getParent()) {
        addError(L"Non-root node does not have parent:" + tag(node));
        result = false;
    }
    if (depth_ >= MENU_MAX_VALIDATION_DEPTH) {
        addError(L"Menu node nested too deeply to validate:" + tag(node));
        return false;
    }
    Rule rule = ruleFor(node->getTypeName());
    if (!rule) {
        unrecognized(node);
        return false;
    }
    ++depth_;
    result = (this->*rule)(node) && result;
    --depth_;
    return result;
}

bool MenuValidator::validateChildren(const MenuNode* node) {
    bool result = true;
    const int32_t count = node->getChildCount();
    for (int32_t i = 0; i < count; ++i) {
        const MenuNode* child = node->getChild(static_cast<uint32_t>(i));
        if (child && !validateNode(child, false)) result = false;
    }
    return result;
}

bool MenuValidator::logHasRoomFor(size_t length) const {
    return static_cast<uint64_t>(length) + messageLog.size() + 1 < maxLogLength;
}

void MenuValidator::addError(const std::wstring& message) {
    if (logHasRoomFor(message.size())) {
        messageLog += message;
        messageLog += L"\n\r";
    } else {
        ++unlogged_;
    }
    // The count only tells whether anything failed; it stops short of overflowing.
    if (errorCount < INT32_MAX) ++errorCount;
}

bool MenuValidator::checkTarget(const MenuNode* node, int32_t targetId, const std::vector<std::wstring>& allowedTypes,
                                bool required) {
    if (!required && targetId == -1) return true;
    const std::wstring actual = typeOf(targetId);
    for (const std::wstring& type : allowedTypes)
        if (type == actual) return true;
    std::wstring expected;
    for (size_t i = 0; i < allowedTypes.size(); ++i) {
        if (i) expected += L" or ";
        expected += allowedTypes[i];
    }
    addError(L"Wrong target type on element " + tag(node) + L" expected target type: <" + expected +
             L"> actual target type: " + actual);
    return false;
}

bool MenuValidator::checkTargetOfType(const MenuNode* node, int32_t targetId, const std::wstring& type, bool required) {
    return checkTarget(node, targetId, std::vector<std::wstring>{type}, required);
}

const std::map<std::wstring, std::map<std::wstring, bool>>& MenuValidator::buildSchema() {
    if (!schema.empty()) return schema;
    std::vector<const wchar_t*> metaData(std::begin(MetaDataTypes), std::end(MetaDataTypes));
    const SchemaRow rows[] = {
        {L"ZyphMediaManager", {L"ZyphMediaMenu", L"LanguageMenus", L"Media", L"TranslationTable", L"MetaData"}},
        {L"LanguageMenus", {L"ZyphMediaMenu"}},
        {L"Media", {L"MenuTracks", L"Title"}},
        {L"ZyphMediaMenu", {L"ButtonMenu", L"Action"}},
        {L"ButtonMenu", {L"MenuRectangle", L"Action"}},
        {L"Action",
         {L"AudioSelectAction", L"ButtonTransitionAction", L"MenuTransitionAction", L"MenuExternalTransitionAction",
          L"PlayAction", L"PlayFromCurrentOffsetAction", L"SubtitleSelectAction"}},
        {L"Title", {L"MediaSource", L"MediaSourceExternal", L"Chapter", L"Title", L"MediaTrack"}},
        {L"Chapter", {L"MediaTrack"}},
        {L"TranslationTable", {L"TranslationLookup"}},
        {L"TranslationLookup", {L"Translation"}},
        {L"MenuTracks", {L"MediaSource", L"MediaTrack"}},
        {L"MetaData", metaData},
        {L"MediaTrack", {}},
        {L"PlayAction", {}},
        {L"PlayFromCurrentOffsetAction", {}},
        {L"MenuTransitionAction", {}},
        {L"ButtonTransitionAction", {}},
        {L"MediaSource", {}},
        {L"MenuRectangle", {}},
        {L"SubtitleSelectAction", {}},
        {L"AudioSelectAction", {}},
        {L"Translation", {}},
    };
    for (const SchemaRow& row : rows) {
        std::map<std::wstring, bool>& allowed = schema[row.parent];
        for (const wchar_t* child : row.children) allowed[child] = true;
    }
    for (const wchar_t* type : MetaDataTypes) schema[type];
    return schema;
}

std::wstring MenuValidator::typeOf(int32_t id) const {
    auto it = typeById.find(id);
    return it == typeById.end() ? std::wstring() : it->second->getTypeName();
}

const MenuNode* MenuValidator::nodeWithId(int32_t id) const {
    auto it = nodeById.find(id);
    return it == nodeById.end() ? nullptr : it->second;
}

const MenuNode* MenuValidator::actionContainer(int32_t id) const {
    // -1 is an unset reference, whatever node happens to carry that objectId.
    return id == -1 ? nullptr : nodeWithId(id);
}

void MenuValidator::checkStructure(const MenuNode* root) {
    const auto& allowedBelow = buildSchema();
    static const std::map<std::wstring, bool> noChildren;
    // Pre-order with an explicit stack; a child's "Unexpected child" line
    // comes before everything found in its subtree. Each entry carries its
    // parent and the parent's allowed children, looked up once per parent.
    struct Pending {
        const MenuNode* node;
        const MenuNode* parent;
        const std::map<std::wstring, bool>* allowed;
    };
    std::vector<Pending> pending;
    if (root) pending.push_back({root, nullptr, nullptr});
    while (!pending.empty()) {
        const Pending entry = pending.back();
        pending.pop_back();
        const MenuNode* node = entry.node;
        if (entry.parent && entry.allowed->find(node->getTypeName()) == entry.allowed->end())
            addError(L"Unexpected child node of " + entry.parent->getTypeName() + L": " + node->getTypeName());
        const int32_t id = node->getObjectId();
        nodeById[id] = node;
        if (!typeById.emplace(id, node).second)
            addError(L"Non-unique objectId on " + node->getTypeName() + L": " + intToWString(id));
        const int32_t count = node->getChildCount();
        if (count == 0) continue;
        auto row = allowedBelow.find(node->getTypeName());
        const std::map<std::wstring, bool>* allowed = row == allowedBelow.end() ? &noChildren : &row->second;
        for (int32_t i = count; i > 0; --i) {
            const MenuNode* child = node->getChild(static_cast<uint32_t>(i - 1));
            if (child) pending.push_back({child, node, allowed});
        }
    }
}

bool UploadMenuValidator::checkMediaSource(const MenuNode*) { return true; }
