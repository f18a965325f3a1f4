// The validator's walk: root reset, structure check and schema, dispatch by
// type name, the log, and the reference checks every rule uses.
#include "menu/MenuValidator.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "engine/TextHelpers.h"
#include "menu/MenuNode.h"

namespace {

// Validates a menu tree in two passes that share one table of objectIds. Calling validateNode with
// isRoot true clears the log and runs checkStructure, which fills ids_ before the first rule runs,
// so a rule can resolve a reference to a node further on in the tree. The rule chosen by type name
// then checks its node and goes down through validateChildren, which comes back to validateNode
// for the children. ids_ holds plain pointers into the tree, so the tree must stay alive and
// unchanged while lookups are made. Both passes report through addError, or through countErrors
// for lines that would not fit.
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

// The map is built on the first call and reused afterwards. A type name without a row gives a null
// rule, which validateNode turns into an error, so a new node type needs a row in DispatchTable as
// well as its place in the schema.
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

// buildSchema uses this list twice: as the children that MetaData may have, and as parents that
// allow no children themselves. A type added here also needs its row in DispatchTable.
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

// The false return lets a rule end with this call. Such a rule stops before validateChildren, so
// the nodes below get no rule of their own.
bool MenuValidator::unrecognized(const MenuNode* node) {
    addError(L"Unrecognized node name in validation:" + node->getTypeName());
    return false;
}

// A null node fails without a log line. The rule's verdict is combined with the parent and
// structure checks, so a node can fail although its own rule passed.
bool MenuValidator::validateNode(const MenuNode* node, bool isRoot) {
    if (!node) return false;
    // The action containers' findings are kept for one walk only.
    if (depth_ == 0) sequences_.clear();
    bool result = true;
    // The log and the counters are cleared before checkStructure because it already writes to
    // them. targetRequired must be cleared here too: the rules of LanguageMenus and ZyphMediaMenu
    // set it and leave it set, so a second validation would otherwise start with the first one's
    // value.
    if (isRoot) {
        messageLog.clear();
        errorCount = 0;
        unlogged_ = 0;
        targetRequired = false;
        checkStructure(node);
        // errorCount was zeroed just above, so a positive count can come only from the structure
        // walk.
        if (errorCount > 0) result = false;
        if (node->getParent()) {
            addError(L"Root node has a parent:" + tag(node));
            result = false;
        }
    } else if (!node->getParent()) {
        addError(L"Non-root node does not have parent:" + tag(node));
        result = false;
    }
    // The root sees depth_ 0 and its child 1, so a node 256 levels below the root is the first to
    // be refused. Its line is logged, but neither its rule nor its subtree is run.
    if (depth_ >= MENU_MAX_VALIDATION_DEPTH) {
        addError(L"Menu node nested too deeply to validate:" + tag(node));
        return false;
    }
    Rule rule = ruleFor(node->getTypeName());
    if (!rule) {
        unrecognized(node);
        return false;
    }
    // Raised around the rule call, so that checkActionSequence can tell from depth_ > 0 that a
    // walk is running and may keep its findings.
    ++depth_;
    // The rule stands left of && so that it runs even when result is already false. A call through
    // the member pointer is still virtual, which is how the MediaSource row reaches the derived
    // class's checkMediaSource.
    result = (this->*rule)(node) && result;
    --depth_;
    return result;
}

bool MenuValidator::validateChildren(const MenuNode* node) {
    bool result = true;
    const int32_t count = node->getChildCount();
    for (int32_t i = 0; i < count; ++i) {
        const MenuNode* child = node->getChild(static_cast<uint32_t>(i));
        // A null child is skipped and is no failure. The loop goes on after a failed child, so the
        // log covers the later siblings as well.
        if (child && !validateNode(child, false)) result = false;
    }
    return result;
}

// The strict comparison leaves room for the two separator characters that addError appends. With
// maxLogLength 10 and an empty log, 8 characters pass (8 + 0 + 1 < 10) and fill the log exactly,
// while 9 are refused.
bool MenuValidator::logHasRoomFor(size_t length) const {
    return static_cast<uint64_t>(length) + messageLog.size() + 1 < maxLogLength;
}

// A message that does not fit is dropped whole, never cut, and a shorter one may still be logged
// after it.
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
    // An id that no node carries gives an empty type, which ends in the error below with nothing
    // after "actual target type: ". A required -1 is looked up like any other id.
    const std::wstring actual = typeOf(targetId);
    for (const std::wstring& type : allowedTypes)
        if (type == actual) return true;
    std::wstring expected;
    // The allowed names are joined for the message: Title and Chapter give "Title or Chapter".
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
    // The schema does not depend on the tree, so it is built once per validator and kept between
    // validations.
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
        // Indexing creates the parent's row even when its child list is empty. checkStructure
        // treats an empty row and an absent one alike: neither allows a child.
        std::map<std::wstring, bool>& allowed = schema[row.parent];
        for (const wchar_t* child : row.children) allowed[child] = true;
    }
    for (const wchar_t* type : MetaDataTypes) schema[type];
    return schema;
}

std::pair<std::vector<MenuValidator::IdEntry>::const_iterator, std::vector<MenuValidator::IdEntry>::const_iterator>
MenuValidator::entriesWithId(int32_t id) const {
    // equal_range compares both ways round, entry with id and id with entry, hence the two
    // overloads. They look at the id alone, which works because ids_ is sorted by id first.
    struct ById {
        bool operator()(const IdEntry& e, int32_t v) const { return e.id < v; }
        bool operator()(int32_t v, const IdEntry& e) const { return v < e.id; }
    };
    return std::equal_range(ids_.begin(), ids_.end(), id, ById{});
}

std::wstring MenuValidator::typeOf(int32_t id) const {
    const auto range = entriesWithId(id);
    return range.first == range.second ? std::wstring() : range.first->node->getTypeName();
}

// Differs from typeOf when an id is repeated: if a Title and a later Action both carry 5,
// typeOf(5) gives "Title" while this returns the Action node. std::prev is valid because the range
// is known not to be empty there.
const MenuNode* MenuValidator::nodeWithId(int32_t id) const {
    const auto range = entriesWithId(id);
    return range.first == range.second ? nullptr : std::prev(range.second)->node;
}

const MenuNode* MenuValidator::actionContainer(int32_t id) const {
    // -1 is an unset reference, whatever node happens to carry that objectId.
    return id == -1 ? nullptr : nodeWithId(id);
}

namespace {

// Characters of a number in signed decimal.
size_t decimalLength(int32_t value) {
    // Widened to 64 bits because the smallest int32 has no positive counterpart in 32 bits.
    int64_t v = value;
    // Starts with one digit, plus the sign if negative; the loop adds one per further digit. For
    // -120 it starts at 2, then 120 and 12 each add one, giving 4.
    size_t n = v < 0 ? 2 : 1;
    for (v = v < 0 ? -v : v; v >= 10; v /= 10) ++n;
    return n;
}

}  // namespace

void MenuValidator::checkStructure(const MenuNode* root) {
    const auto& allowedBelow = buildSchema();
    static const std::map<std::wstring, bool> noChildren;
    // Swapping with an empty vector releases the previous tree's memory, which clear() would keep.
    // The count below then lets the table be reserved once at its full size.
    std::vector<IdEntry>().swap(ids_);
    // The ids first: counted, tabled in the walk's order and sorted, so that
    // a repeated id is known before the walk that writes the lines.
    uint64_t count = 0;
    menuPreOrder(root, [&](const MenuNode*, const MenuNode*) { ++count; });
    ids_.reserve(static_cast<size_t>(count));
    uint32_t order = 0;
    menuPreOrder(root, [&](const MenuNode* node, const MenuNode*) { ids_.push_back({node->getObjectId(), order++, node}); });
    // std::sort does not keep equal elements in place, so the walk order decides between equal
    // ids. typeOf and nodeWithId depend on it to find the first and the last carrier.
    std::sort(ids_.begin(), ids_.end(),
              [](const IdEntry& a, const IdEntry& b) { return a.id != b.id ? a.id < b.id : a.order < b.order; });
    // Indexed by walk order, not by position in the sorted table. Ids 4, 7, 4 sort to orders 0, 2,
    // 1, and only repeated[2] is set: the first carrier of an id is not reported.
    std::vector<bool> repeated(ids_.size());
    for (size_t i = 1; i < ids_.size(); ++i)
        if (ids_[i].id == ids_[i - 1].id) repeated[ids_[i].order] = true;
    // A child's "Unexpected child" line comes before everything found in its
    // subtree; a repeated id's line after the node's own.
    const MenuNode* lastParent = nullptr;
    const std::map<std::wstring, bool>* allowed = &noChildren;
    // A line that the log has no room for is counted without being made: a
    // tree of millions of misplaced nodes costs no text per node.
    auto addStructureLine = [this](size_t length, auto make) {
        // The length passed in must equal that of the text make() builds, since the decision to
        // build it rests on that number alone.
        if (logHasRoomFor(length))
            addError(make());
        else
            countErrors(1);
    };
    // This walk must visit the nodes in the same order as the one that filled ids_, or the marks
    // would land on other nodes.
    order = 0;
    menuPreOrder(root, [&](const MenuNode* node, const MenuNode* parent) {
        if (parent) {
            // The schema row is kept while the parent stays the same, so a run of siblings costs
            // one lookup.
            if (parent != lastParent) {
                auto row = allowedBelow.find(parent->getTypeName());
                allowed = row == allowedBelow.end() ? &noChildren : &row->second;
                lastParent = parent;
            }
            if (allowed->find(node->getTypeName()) == allowed->end()) {
                const std::wstring& below = parent->getTypeName();
                const std::wstring& type = node->getTypeName();
                // 25 is the length of "Unexpected child node of " and 2 that of ": ". Whoever
                // changes the text must change the numbers.
                addStructureLine(25 + below.size() + 2 + type.size(),
                                 [&] { return L"Unexpected child node of " + below + L": " + type; });
            }
        }
        // The counter advances for the root too, which is why this stands outside the parent test.
        if (repeated[order++]) {
            const std::wstring& type = node->getTypeName();
            const int32_t id = node->getObjectId();
            // 23 is the length of "Non-unique objectId on ".
            addStructureLine(23 + type.size() + 2 + decimalLength(id),
                             [&] { return L"Non-unique objectId on " + type + L": " + intToWString(id); });
        }
    });
}

// validateChildren is not called, so nodes below a MediaSource get no rule; the structure walk
// still reports them, as the schema allows a MediaSource no children.
bool UploadMenuValidator::checkMediaSource(const MenuNode*) { return true; }
