// Checks a menu tree (one MENU chunk's nodes) against the rules a valid menu
// obeys. Every violation becomes one line of the log ("\n\r" after each) and
// raises the error count; the walk never stops early and never throws.
//
// First a structure walk registers every objectId and checks each child's
// type against the schema of allowed children; then the node's type name
// selects its rule, and the rules go down the tree through validateChildren.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class MenuNode;

// What the Title rule knows, for the Chapter and MediaTrack rules below it.
class TitleTrackContext {
public:
    TitleTrackContext() = default;
    TitleTrackContext(const TitleTrackContext&) = default;
    TitleTrackContext(TitleTrackContext&&) = default;
    TitleTrackContext& operator=(const TitleTrackContext&) = default;
    TitleTrackContext& operator=(TitleTrackContext&&) = default;
    virtual ~TitleTrackContext() = default;

    std::wstring audioTrackId;     // of the Title being validated
    std::wstring subtitleTrackId;  // of the Title being validated
    bool inTitle = false;          // the Title rule is running
    bool videoTrackFound = false;  // a video MediaTrack was seen in the current chapter
    std::map<std::wstring, std::wstring> trackIds;  // track id -> type, current chapter
};

// One pair of the validator's language code table.
struct MenuLanguageCode {
    const wchar_t* code;
    const wchar_t* name;
};
const int MENU_LANGUAGE_CODE_COUNT = 136;
extern const MenuLanguageCode MenuLanguageCodeTable[MENU_LANGUAGE_CODE_COUNT];

// Rule nesting deeper than this is not followed: the node gets one line and
// fails. Trees from the chunk reader are at most 64 levels deep and never
// reach it; it keeps the stack bounded for trees built in code.
const int MENU_MAX_VALIDATION_DEPTH = 256;

class MenuValidator {
public:
    // Bytes the validator keeps per node of the tree it validates (its
    // objectId table and a mark), for those who budget a tree's memory.
    static const uint64_t BYTES_PER_NODE = 16 + 1;

    MenuValidator();
    virtual ~MenuValidator();
    MenuValidator(const MenuValidator&) = delete;
    MenuValidator& operator=(const MenuValidator&) = delete;

    // The rule of MediaSource nodes.
    virtual bool checkMediaSource(const MenuNode* node) = 0;

    // Validates node and, through the rules, its subtree. The root of a tree
    // is passed with isRoot true, which starts a new log.
    bool validateNode(const MenuNode* node, bool isRoot);
    // validateNode for every child in order, each once; true when all passed.
    bool validateChildren(const MenuNode* node);

    // Logs one line when it fits within maxLogLength; counts it in any case.
    void addError(const std::wstring& message);
    std::wstring getMessage() const { return messageLog; }
    int32_t getErrorCount() const { return errorCount; }
    uint32_t getMaxLogLength() const { return maxLogLength; }
    // Errors of the current root validation that the log had no room for.
    uint64_t getUnloggedCount() const { return unlogged_; }
    void setMaxLogLength(uint32_t length) { maxLogLength = length; }

    // Whether targetId, held by node as a reference, names a node of one of
    // the allowed types; -1 is accepted unless targetRequired.
    bool checkTarget(const MenuNode* node, int32_t targetId, const std::vector<std::wstring>& allowedTypes,
                     bool targetRequired);
    bool checkTargetOfType(const MenuNode* node, int32_t targetId, const std::wstring& type, bool targetRequired);

    // The structure walk: registers the objectIds and checks every child's type.
    void checkStructure(const MenuNode* node);
    // Parent type -> allowed child types; filled on first use.
    const std::map<std::wstring, std::map<std::wstring, bool>>& buildSchema();

    // The type name registered for id (of the first node that carried it),
    // empty when no node of the tree carries it.
    std::wstring typeOf(int32_t id) const;
    // The node registered for id (the last that carried it), or null.
    const MenuNode* nodeWithId(int32_t id) const;
    // The action container a reference names: none when it is -1 or unknown.
    const MenuNode* actionContainer(int32_t id) const;
    const TitleTrackContext& getTitleTrackContext() const { return *titleTrackContext; }

    // ---- rules of the node types ----
    bool checkZyphMediaManager(const MenuNode* node);
    bool checkLanguageMenus(const MenuNode* node);
    bool checkMedia(const MenuNode* node);
    bool checkZyphMediaMenu(const MenuNode* node);
    bool checkLanguageCode(const std::wstring& code, const MenuNode* node);
    bool checkActionSequence(const std::wstring& containerName, const MenuNode* owner, const MenuNode* container,
                             std::vector<std::wstring> kinds);

    bool checkMediaTrack(const MenuNode* node);
    bool checkButtonMenu(const MenuNode* node);
    bool checkPlayAction(const MenuNode* node);
    bool checkMenuTransitionAction(const MenuNode* node);
    bool checkButtonTransitionAction(const MenuNode* node);
    bool checkSelectAction(const MenuNode* node);
    bool checkTranslation(const MenuNode* node);
    bool checkMetaData(const MenuNode* node);
    bool checkChildrenOnly(const MenuNode* node);
    bool checkTitle(const MenuNode* node);
    bool checkChapter(const MenuNode* node);
    bool checkTrackCounts(const MenuNode* node);

    bool checkCodecInfoMetaData(const MenuNode* node);
    bool checkCodecSettingsMetaData(const MenuNode* node);
    bool checkCreatorMetaData(const MenuNode* node);
    bool checkFrameRateMetaData(const MenuNode* node);
    bool checkFrameTypeMetaData(const MenuNode* node);
    bool checkInputSourceMetaData(const MenuNode* node);
    bool checkPixelAspectRatioMetaData(const MenuNode* node);
    bool checkQuantizerMetaData(const MenuNode* node);
    bool checkRightsMetaData(const MenuNode* node);
    bool checkRuntimeMetaData(const MenuNode* node);
    bool checkTitleMetaData(const MenuNode* node);
    bool checkVideoResolutionMetaData(const MenuNode* node);

    using Rule = bool (MenuValidator::*)(const MenuNode*);

    // The node's type name, " objectId: " and its objectId.
    static std::wstring tag(const MenuNode* node);

protected:
    // Logs message and returns false, for result := fail(...).
    bool fail(const std::wstring& message);
    // text must have exactly length characters, else "Invalid " + what +
    // " on " + the tag + " (string size wrong) ".
    bool checkTextLength(const std::wstring& text, size_t length, const wchar_t* what, const MenuNode* node);
    // Otherwise prefix + the tag.
    bool checkPresent(bool present, const wchar_t* prefix, const MenuNode* node);
    // The line for a node whose type name has no rule (or names a class the
    // node was not constructed as, so its fields cannot be read).
    bool unrecognized(const MenuNode* node);

    int32_t errorCount = 0;
    uint32_t maxLogLength = 0xFFFFFFFFu;
    std::wstring messageLog;
    // Every node of the tree under validation with its objectId, sorted by
    // id and then by the order of the structure walk: the first entry of an
    // id is the first node visited that carries it (its type name is the
    // registered type), the last entry the last one. A lookup costs log n
    // whatever ids the file chose; a node costs one entry.
    struct IdEntry {
        int32_t id;
        uint32_t order;
        const MenuNode* node;
    };
    std::vector<IdEntry> ids_;
    // The entries of ids_ that carry id, in walk order (an empty range when none).
    std::pair<std::vector<IdEntry>::const_iterator, std::vector<IdEntry>::const_iterator> entriesWithId(
        int32_t id) const;
    std::unique_ptr<TitleTrackContext> titleTrackContext;
    bool targetRequired = false;
    std::map<std::wstring, std::map<std::wstring, bool>> schema;

private:
    // What one action container gives for one list of kinds: the message
    // beginnings, each completed by the referencing node's tag. A container
    // referenced many times is examined once per tree.
    struct SequenceFinding {
        int kind;
        const MenuNode* child;  // null for the findings about the whole container
    };
    struct SequenceFindings {
        std::vector<SequenceFinding> findings;
        size_t shortestHead = 0;
    };
    static SequenceFindings findSequence(const std::wstring& containerName, const MenuNode* container,
                                         const std::vector<std::wstring>& kinds);
    static std::wstring sequenceHead(const SequenceFinding& finding, const std::wstring& containerName);
    // Whether a line of this many characters would still be logged.
    bool logHasRoomFor(size_t length) const;
    // Counts errors that are not logged.
    void countErrors(size_t count);

    std::map<std::tuple<const MenuNode*, std::wstring, std::vector<std::wstring>>, SequenceFindings> sequences_;
    int depth_ = 0;  // validateNode calls in progress
    uint64_t unlogged_ = 0;
};

// The validator of the menu model test: it accepts every MediaSource node
// without looking at it or its children.
class UploadMenuValidator : public MenuValidator {
public:
    bool checkMediaSource(const MenuNode* node) override;
};
