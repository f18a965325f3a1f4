// The rules of the menu node types: manager, language menus, media, menus,
// action sequences, tracks, buttons, actions, titles, chapters, translations
// and the metadata container. Each rule runs all of its checks, logs one line
// per failed check, then validates the node's children.
#include <climits>

#include "engine/Format.h"
#include "engine/TextHelpers.h"
#include "menu/MenuChunkUtility.h"
#include "menu/MenuNode.h"
#include "menu/MenuValidator.h"

namespace {

// Checks the menu nodes one by one, with state passing between rules through two members.
// checkTitle fills titleTrackContext for checkChapter and checkMediaTrack, which run below it;
// checkLanguageMenus and checkZyphMediaMenu set targetRequired, which then stays set until the
// next root validation. Number limits rest on countChildren, which counts direct children by type
// name and passes over null ones. Action containers are examined from the nodes that refer to
// them: findSequence collects what is wrong and checkActionSequence logs it with the referrer's
// tag. Checks are written left of "&& result", so an earlier failure does not keep a later check
// from running.
int32_t countChildren(const MenuNode* node, const wchar_t* typeName) {
    int32_t n = 0;
    const int32_t count = node->getChildCount();
    for (int32_t i = 0; i < count; ++i) {
        const MenuNode* child = node->getChild(static_cast<uint32_t>(i));
        if (child && child->getTypeName() == typeName) ++n;
    }
    return n;
}

// The type names are std::wstring, so comparing one with these pointers compares the text, not the
// address.
const wchar_t* const AudioSelect = L"AudioSelectAction";
const wchar_t* const SubtitleSelect = L"SubtitleSelectAction";
const wchar_t* const MenuTransition = L"MenuTransitionAction";
const wchar_t* const ButtonTransition = L"ButtonTransitionAction";
const wchar_t* const Play = L"PlayAction";
const wchar_t* const PlayFromOffset = L"PlayFromCurrentOffsetAction";

// An enter action may hold select actions alone; a transition or play in its container becomes an
// INVALID_CHILD finding.
const std::vector<std::wstring>& enterActionKinds() {
    static const std::vector<std::wstring> kinds{AudioSelect, SubtitleSelect};
    return kinds;
}

const std::vector<std::wstring>& allActionKinds() {
    static const std::vector<std::wstring> kinds{AudioSelect, SubtitleSelect, MenuTransition,
                                                 ButtonTransition, Play, PlayFromOffset};
    return kinds;
}

// The findings of an action container, each completed by the owner's tag.
enum SequenceKind { PRECEDED, MORE_THAN_ONE, BUTTON_BEFORE_MENU, INVALID_CHILD, TWO_PLAYS };

// The select actions share their fields but not a base class.
bool selectTitleId(const MenuNode* node, int32_t& titleId) {
    // titleId is written only on success. A node of neither class returns false, and
    // checkSelectAction then reports it as unrecognized.
    if (const auto* audio = menuNodeAs<AudioSelectAction>(node)) {
        titleId = audio->getTitleId();
        return true;
    }
    if (const auto* subtitle = menuNodeAs<SubtitleSelectAction>(node)) {
        titleId = subtitle->getTitleId();
        return true;
    }
    return false;
}

// A Chapter's reference, or a Title's when the Title stands as its own chapter.
bool translationLookupOf(const MenuNode* node, int32_t& lookupId) {
    if (const auto* chapter = menuNodeAs<Chapter>(node)) {
        lookupId = chapter->getTranslationLookupId();
        return true;
    }
    if (const auto* title = menuNodeAs<Title>(node)) {
        lookupId = title->getTranslationLookupId();
        return true;
    }
    return false;
}

}  // namespace

// ---- shared pieces ----------------------------------------------------------

bool MenuValidator::fail(const std::wstring& message) {
    addError(message);
    return false;
}

bool MenuValidator::checkTextLength(const std::wstring& text, size_t length, const wchar_t* what, const MenuNode* node) {
    if (text.size() == length) return true;
    return fail(std::wstring(L"Invalid ") + what + L" on " + tag(node) + L" (string size wrong) ");
}

bool MenuValidator::checkPresent(bool present, const wchar_t* prefix, const MenuNode* node) {
    // fail runs, and the tag is built, only when the value is absent.
    return present || fail(prefix + tag(node));
}

void MenuValidator::countErrors(size_t count) {
    unlogged_ += count;
    // errorCount stops at INT32_MAX instead of overflowing: with 3 left and a count of 10 it rises
    // by 3. unlogged_ is 64 bits wide and takes the full 10.
    const size_t room = static_cast<size_t>(INT32_MAX - errorCount);
    errorCount += static_cast<int32_t>(count < room ? count : room);
}

bool MenuValidator::checkLanguageCode(const std::wstring& code, const MenuNode* node) {
    // Only the first two characters count, compared with an ASCII case fold.
    auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    // A code shorter than two characters skips the table and fails.
    if (code.size() >= 2) {
        const wchar_t first = fold(code[0]), second = fold(code[1]);
        // Only the node's code is folded, so the codes in the table have to be lower case to
        // match.
        for (const MenuLanguageCode& pair : MenuLanguageCodeTable)
            if (pair.code[0] == first && pair.code[1] == second) return true;
    }
    return fail(L"Unknown language code: " + code + L" in node " + tag(node));
}

// ---- manager, language menus, media, menus ------------------------------

bool MenuValidator::checkZyphMediaManager(const MenuNode* node) {
    const auto* manager = menuNodeAs<ZyphMediaManager>(node);
    if (!manager) return unrecognized(node);
    // When the manager is the root, targetRequired has just been cleared by validateNode, so a
    // start menu id of -1 passes. Any other id must belong to a ZyphMediaMenu.
    bool result = checkTargetOfType(node, manager->getStartMenuId(), L"ZyphMediaMenu", targetRequired);
    // The version is compared as text: a supported version of N matches "N.0" and no other
    // spelling.
    if (manager->getVersion() != zkv::formatW(L"%d.0", MENU_SUPPORTED_VERSION))
        result = fail(L"Invalid version on " + tag(node));
    result = checkLanguageCode(manager->getDefaultLanguage(), node) && result;
    int32_t n = countChildren(node, L"LanguageMenus");
    // The limit equals MENU_LANGUAGE_CODE_COUNT but is written out here, so a change to one does
    // not reach the other. 136 passes and 137 fails.
    if (n > 136)
        result = fail(L"There are too many LanguageMenus: " + intToWString(n) + L" in node: " + tag(node));
    n = countChildren(node, L"Media");
    // Exactly one is required, so both 0 and 2 are errors.
    if (n != 1) result = fail(L"Wrong number of Media objects : " + intToWString(n) + L" in node: " + tag(node));
    n = countChildren(node, L"TranslationTable");
    if (n != 1)
        result = fail(L"Wrong number of TranslationTable objects : " + intToWString(n) + L" in node: " + tag(node));
    // The children come last, which puts the manager's own lines ahead of those of its subtree.
    return validateChildren(node) && result;
}

bool MenuValidator::checkLanguageMenus(const MenuNode* node) {
    const auto* menus = menuNodeAs<LanguageMenus>(node);
    if (!menus) return unrecognized(node);
    // Stays set after this rule returns, for whatever is validated later in the same walk.
    targetRequired = true;
    // The list grows between the checks and is never cleared, so the later
    // messages name ZyphMediaMenu more than once.
    std::vector<std::wstring> allowed{L"ZyphMediaMenu", L"LanguageMenus"};
    bool result = checkTarget(node, menus->getMenuId(), allowed, true);
    result = checkLanguageCode(menus->getLanguageCode(), node) && result;
    allowed.push_back(L"ZyphMediaMenu");
    // The menu id is tested a second time with a longer list, so a wrong id gives two lines. The
    // second one reads "ZyphMediaMenu or LanguageMenus or ZyphMediaMenu".
    result = checkTarget(node, menus->getMenuId(), allowed, targetRequired) && result;
    allowed.push_back(L"ZyphMediaMenu");
    // By now the list holds four names, three of them ZyphMediaMenu; the accepted types are still
    // just two.
    result = checkTarget(node, menus->getMenuReference(), allowed, targetRequired) && result;
    return validateChildren(node) && result;
}

bool MenuValidator::checkMedia(const MenuNode* node) {
    bool result = true;
    int32_t n = countChildren(node, L"MenuTracks");
    // No MenuTracks at all is accepted. This rule reads no fields of the node, so it needs no cast
    // to a node class.
    if (n > 1) result = fail(L"More than one MenuTracks objects : " + intToWString(n) + L" in node: " + tag(node));
    n = countChildren(node, L"Title");
    // Direct children only: a Title inside another Title does not count towards the 100.
    if (n > 100)
        result = fail(L"More than:" + intToWString(100) + L" Titles: " + intToWString(n) + L" in node: " + tag(node));
    return validateChildren(node) && result;
}

bool MenuValidator::checkZyphMediaMenu(const MenuNode* node) {
    const auto* menu = menuNodeAs<ZyphMediaMenu>(node);
    if (!menu) return unrecognized(node);
    targetRequired = true;
    bool result = checkTargetOfType(node, menu->getFirstMediaTrackId(), L"MediaTrack", true);
    // Unlike the first track, the second may be left at -1.
    result = checkTargetOfType(node, menu->getSecondMediaTrackId(), L"MediaTrack", false) && result;
    // The button id is looked at only when the menu has buttons; without them its value is
    // ignored.
    if (countChildren(node, L"ButtonMenu") > 0)
        result = checkTargetOfType(node, menu->getButtonMenuId(), L"ButtonMenu", true) && result;
    // The enter action is optional: with -1 this passes, actionContainer gives null, and the
    // sequence check passes as well.
    result = checkTargetOfType(node, menu->getEnterActionId(), L"Action", false) && result;
    result = checkActionSequence(L"EnterAction", node, actionContainer(menu->getEnterActionId()), enterActionKinds()) &&
             result;
    // The exit reference is required, so even -1 names the Action that
    // carries it when the check accepts it; that container's sequence is
    // then checked like any other.
    const int32_t exitId = menu->getExitActionId();
    const bool exitNamed = checkTargetOfType(node, exitId, L"Action", true);
    result = exitNamed && result;
    // If the exit id is -1 and no node carries -1, exitNamed is false and the container is null,
    // so the target error is the only line logged.
    const MenuNode* exitContainer = exitNamed ? nodeWithId(exitId) : actionContainer(exitId);
    result = checkActionSequence(L"ExitAction", node, exitContainer, allActionKinds()) && result;
    static const wchar_t* const menuTypes[] = {L"chapter", L"title", L"audio", L"subtitle", L"force", L"other"};
    const std::wstring menuType = menu->getMenuType();
    bool known = false;
    // The comparison is exact, case included, so "Title" is not accepted for "title".
    for (const wchar_t* type : menuTypes) known = known || menuType == type;
    if (!known) result = fail(L"Invalid menuType: " + menuType + L" on " + tag(node));
    const int32_t buttons = countChildren(node, L"ButtonMenu");
    if (buttons > 100)
        result = fail(L"There are too many buttons: " + intToWString(buttons) + L" in node: " + tag(node));
    return validateChildren(node) && result;
}

// ---- action sequences -----------------------------------------------------

MenuValidator::SequenceFindings MenuValidator::findSequence(const std::wstring& containerName,
                                                            const MenuNode* container,
                                                            const std::vector<std::wstring>& kinds) {
    // Walks the container's children once, keeping running counts, so each child is judged against
    // those before it. It logs nothing and leaves out the owner, which is what allows one result
    // to serve several owners.
    SequenceFindings out;
    int menuTransitions = 0, buttonTransitions = 0, plays = 0, offsetPlays = 0;
    const int32_t count = container->getChildCount();
    for (int32_t i = 0; i < count; ++i) {
        const MenuNode* child = container->getChild(static_cast<uint32_t>(i));
        if (!child) continue;
        const std::wstring& type = child->getTypeName();
        bool allowed = false;
        // Worked out apart from the order checks below, so one child can be both out of order and
        // of a kind not allowed here.
        for (const std::wstring& kind : kinds) allowed = allowed || kind == type;
        auto add = [&](SequenceKind kind) { out.findings.push_back({kind, child}); };
        if (type == AudioSelect || type == SubtitleSelect) {
            // Select actions have to come before the transitions and plays; PlayAction followed by
            // AudioSelectAction gives one PRECEDED.
            if (menuTransitions > 0 || buttonTransitions > 0 || plays > 0 || offsetPlays > 0) add(PRECEDED);
        } else if (type == MenuTransition) {
            // The child is counted before the test, so the second one is the first to be reported.
            if (++menuTransitions > 1) add(MORE_THAN_ONE);
            // A menu transition followed by a button transition is accepted, the reverse order is
            // not.
            if (buttonTransitions > 0) add(BUTTON_BEFORE_MENU);
        } else if (type == ButtonTransition) {
            if (++buttonTransitions > 1) add(MORE_THAN_ONE);
            // A button transition after either kind of play is out of order.
            if (plays > 0 || offsetPlays > 0) add(PRECEDED);
        } else if (type == Play) {
            if (++plays > 1) add(MORE_THAN_ONE);
            // A play after a transition or after the other kind of play is out of order. The
            // play's own kind is left out here because the line above already reports it.
            if (menuTransitions > 0 || buttonTransitions > 0 || offsetPlays > 0) add(PRECEDED);
        } else if (type == PlayFromOffset) {
            if (++offsetPlays > 1) add(MORE_THAN_ONE);
            if (menuTransitions > 0 || buttonTransitions > 0 || plays > 0) add(PRECEDED);
        }
        // A type that none of the branches knows gets just this finding and leaves the counters
        // alone.
        if (!allowed) add(INVALID_CHILD);
        // The counters never pass the number of children, an int32.
    }
    // Concerns the container as a whole, so no child is stored. Two PlayAction children therefore
    // give two findings: MORE_THAN_ONE for the second and TWO_PLAYS at the end.
    if (plays + offsetPlays > 1) out.findings.push_back({TWO_PLAYS, nullptr});
    // The shortest beginning lets checkActionSequence find out with one comparison whether any
    // line could still be logged. Without findings it stays 0 and is not read.
    for (size_t i = 0; i < out.findings.size(); ++i) {
        const size_t length = sequenceHead(out.findings[i], containerName).size();
        if (i == 0 || length < out.shortestHead) out.shortestHead = length;
    }
    return out;
}

// Builds the part of a line that does not depend on the owner; the caller appends the owner's tag
// after " in ".
std::wstring MenuValidator::sequenceHead(const SequenceFinding& finding, const std::wstring& containerName) {
    // Reads the finding's child, so it may be used only for kinds that store one. TWO_PLAYS has a
    // null child and therefore goes to the default branch.
    auto about = [&](const wchar_t* opening) {
        return opening + tag(finding.child) + L" for " + containerName + L" in ";
    };
    switch (finding.kind) {
    case PRECEDED: return about(L"There are illegal actions preceding ");
    case MORE_THAN_ONE: return about(L"There are more than one ");
    case BUTTON_BEFORE_MENU: return L"There is an illegal ButtonTransition preceeding a MenuTransition in ";
    case INVALID_CHILD: return about(L"Invalid action child: ");
    default:
        return std::wstring(L"There is more than one  ") + Play + L" or " + PlayFromOffset + L" for " +
               containerName + L" in ";
    }
}

bool MenuValidator::checkActionSequence(const std::wstring& containerName, const MenuNode* owner, const MenuNode* container,
                                        std::vector<std::wstring> kinds) {
    // No container means nothing to examine. An unknown or missing reference is reported by the
    // caller's target check, not here.
    if (!container) return true;
    // During a walk the findings of a container are kept for the tree: one
    // container referenced by many buttons is examined once.
    SequenceFindings local;
    const SequenceFindings* found = &local;
    // Inside a walk the kept findings are sound because validateNode empties the map when a new
    // walk begins. The key holds a node's address, so findings from a call outside a walk are not
    // kept: by the next call that node could have changed or gone.
    if (depth_ > 0) {
        // The name and the kinds belong to the key, so a container used both as ExitAction and as
        // SelectAction gets two entries. kinds is moved from here and must be read through the key
        // afterwards.
        auto key = std::make_tuple(static_cast<const MenuNode*>(container), containerName, std::move(kinds));
        auto it = sequences_.find(key);
        if (it == sequences_.end())
            it = sequences_.emplace(key, findSequence(containerName, container, std::get<2>(key))).first;
        // Pointing into the map is fine: std::map does not move its elements on insertion.
        found = &it->second;
    } else {
        local = findSequence(containerName, container, kinds);
    }
    if (found->findings.empty()) return true;
    const std::wstring ownerTag = tag(owner);
    // If even the shortest line would not fit, none would, so the findings are counted in one step
    // without building text. When it does fit, addError still decides line by line.
    if (!logHasRoomFor(found->shortestHead + ownerTag.size())) {
        countErrors(found->findings.size());  // none of the lines would fit
        return false;
    }
    for (const SequenceFinding& finding : found->findings) addError(sequenceHead(finding, containerName) + ownerTag);
    return false;
}

// ---- tracks, buttons, actions ---------------------------------------------

bool MenuValidator::checkMediaTrack(const MenuNode* node) {
    const auto* track = menuNodeAs<MediaTrack>(node);
    if (!track) return unrecognized(node);
    bool result = true;
    const std::wstring type = track->getType();
    const bool video = type == L"video";
    // An invalid type is treated as not video in the checks that follow, so it also makes the
    // translation lookup required unless the track is in MenuTracks.
    if (!video && type != L"audio" && type != L"subtitle") result = fail(L"Invalid type on " + tag(node));
    result = checkTargetOfType(node, track->getMediaSourceId(), L"MediaSource", true) && result;
    const MenuNode* parent = node->getParent();
    const bool inMenuTracks = parent && parent->getTypeName() == L"MenuTracks";
    // The lookup may be -1 for a video track and for a track directly under MenuTracks. An audio
    // or subtitle track in a chapter has to name one, and an id that is given must be a
    // TranslationLookup in each of these cases.
    result = checkTargetOfType(node, track->getTranslationLookupId(), L"TranslationLookup", !video && !inMenuTracks) &&
             result;
    const std::wstring id = intToWString(node->getObjectId());
    if (video) {
        // Zero is a valid time; only negative values fail.
        if (track->getStartTime() < 0.0) result = fail(L"Video track has invalid start time on objectId: " + id);
        if (track->getEndTime() < 0.0) result = fail(L"Video track has invalid end time on objectId: " + id);
    }
    TitleTrackContext& context = *titleTrackContext;
    // The context describes a chapter of a Title, so tracks outside one, such as those of
    // MenuTracks, skip these checks.
    if (context.inTitle) {
        if (video) {
            // Tested before it is set, so the second video track of a chapter is the one reported.
            if (context.videoTrackFound) result = fail(L"Video track already exists, redefined on objectId: " + id);
            context.videoTrackFound = true;
        }
        result = checkTextLength(track->getTrackId(), 4, L"track id", node) && result;
        result = checkTextLength(track->getSourceTrackId(), 4, L"source track id", node) && result;
        // emplace keeps the first entry. If "A001" comes first as audio and again as subtitle, the
        // second is reported and the id still counts as audio when checkChapter looks for its
        // expected tracks.
        if (!context.trackIds.emplace(track->getTrackId(), type).second)
            result = fail(L"Non-unique trackId on " + tag(node));
    }
    return validateChildren(node) && result;
}

bool MenuValidator::checkButtonMenu(const MenuNode* node) {
    const auto* button = menuNodeAs<ButtonMenu>(node);
    if (!button) return unrecognized(node);
    bool result = checkTargetOfType(node, button->getMediaTrackId(), L"MediaTrack", true);
    result = checkTargetOfType(node, button->getSelectActionId(), L"Action", false) && result;
    result = checkActionSequence(L"SelectAction", node, actionContainer(button->getSelectActionId()), allActionKinds()) &&
             result;
    // Each link may be -1 for no neighbour. The four are checked separately, so two wrong links
    // give two lines.
    for (int32_t linked : {button->getLinkedButtonId1(), button->getLinkedButtonId2(), button->getLinkedButtonId3(),
                           button->getLinkedButtonId4()})
        result = checkTargetOfType(node, linked, L"ButtonMenu", false) && result;
    const int32_t rectangles = countChildren(node, L"MenuRectangle");
    // One rectangle per button: both none and two are errors.
    if (rectangles != 1)
        result = fail(L"Wrong number of MenuRectangles : " + intToWString(rectangles) + L" in node: " + tag(node));
    return validateChildren(node) && result;
}

bool MenuValidator::checkPlayAction(const MenuNode* node) {
    const auto* play = menuNodeAs<PlayAction>(node);  // also a PlayFromCurrentOffsetAction
    if (!play) return unrecognized(node);
    bool result = checkTargetOfType(node, play->getTitleId(), L"Title", true);
    // A Title is accepted because checkTitle lets a Title without Chapter children stand as its
    // own chapter.
    result = checkTarget(node, play->getChapterId(), {L"Title", L"Chapter"}, true) && result;
    return validateChildren(node) && result;
}

bool MenuValidator::checkMenuTransitionAction(const MenuNode* node) {
    const auto* transition = menuNodeAs<MenuTransitionAction>(node);
    if (!transition) return unrecognized(node);
    bool result = checkTargetOfType(node, transition->getMenuId(), L"ZyphMediaMenu", true);
    return validateChildren(node) && result;
}

bool MenuValidator::checkButtonTransitionAction(const MenuNode* node) {
    const auto* transition = menuNodeAs<ButtonTransitionAction>(node);
    if (!transition) return unrecognized(node);
    bool result = checkTargetOfType(node, transition->getButtonId(), L"ButtonMenu", true);
    return validateChildren(node) && result;
}

bool MenuValidator::checkSelectAction(const MenuNode* node) {
    // Serves both select action types. The starting value is not used: selectTitleId either
    // overwrites it or returns false.
    int32_t titleId = -1;
    if (!selectTitleId(node, titleId)) return unrecognized(node);
    bool result = checkTargetOfType(node, titleId, L"Title", true);
    return validateChildren(node) && result;
}

bool MenuValidator::checkTranslation(const MenuNode* node) {
    const auto* translation = menuNodeAs<Translation>(node);
    if (!translation) return unrecognized(node);
    bool result = checkLanguageCode(translation->getLanguageCode(), node);
    return validateChildren(node) && result;
}

bool MenuValidator::checkMetaData(const MenuNode* node) {
    const auto* metaData = menuNodeAs<MetaData>(node);
    if (!metaData) return unrecognized(node);
    // fail is reached only when the text differs from "1.0"; "1" would fail too.
    bool result = metaData->getVersion() == L"1.0" || fail(L"Invalid version on " + tag(node));
    return validateChildren(node) && result;
}

// The rule for types that have nothing of their own to check. It reads no fields, so it needs no
// cast.
bool MenuValidator::checkChildrenOnly(const MenuNode* node) { return validateChildren(node); }

// ---- titles and chapters ----------------------------------------------------

bool MenuValidator::checkTitle(const MenuNode* node) {
    const auto* title = menuNodeAs<Title>(node);
    // This return comes before the shared context is touched, so nothing has to be restored.
    if (!title) return unrecognized(node);
    bool result = checkTargetOfType(node, title->getTranslationLookupId(), L"TranslationLookup", true);
    // A Title inside another works on a context of its own; the outer Title's
    // context comes back afterwards, so its later chapters are still checked
    // against its own track ids. A Title that is not nested works on the
    // shared context, which keeps what its last chapter saw.
    TitleTrackContext& context = *titleTrackContext;
    const bool nested = context.inTitle;
    TitleTrackContext outer;
    // context refers to the validator's shared object. Its content is moved out and then replaced
    // by a fresh one, since a moved-from object must not be relied on to be empty.
    if (nested) {
        outer = std::move(context);
        context = TitleTrackContext();
    }
    // Has to be set before the children are visited, as checkChapter and checkMediaTrack look at
    // it.
    context.inTitle = true;
    context.audioTrackId = title->getAudioTrackId();
    // "none" also has 4 characters, so it passes here; checkChapter takes it to mean that no such
    // track is expected.
    result = checkTextLength(context.audioTrackId, 4, L"audio track id", node) && result;
    context.subtitleTrackId = title->getSubtitleTrackId();
    result = checkTextLength(context.subtitleTrackId, 4, L"subtitle track id", node) && result;
    const int32_t chapters = countChildren(node, L"Chapter");
    // The children are visited once either way, because checkChapter calls validateChildren
    // itself. In that case the lookup id is checked twice, here and there, so a wrong one gives
    // two lines.
    if (chapters > 0)
        result = validateChildren(node) && result;
    else
        result = checkChapter(node) && result;  // the Title is its own single chapter
    // Comes after the children, so this line follows those of the subtree.
    if (chapters > 100)
        result = fail(L"More than:" + intToWString(100) + L" Chapters: " + intToWString(chapters) + L" in node: " +
                      tag(node));
    // Moving the outer context back also restores its inTitle, which is true, so the outer Title's
    // remaining children are still checked as part of it.
    if (nested)
        context = std::move(outer);
    else
        context.inTitle = false;
    return result;
}

// Runs for a Chapter node, and from checkTitle for a Title without chapters. Inside a Title it
// clears the per-chapter part of the context, lets checkMediaTrack fill it through
// validateChildren, and then reads the result.
bool MenuValidator::checkChapter(const MenuNode* node) {
    int32_t lookupId = -1;
    if (!translationLookupOf(node, lookupId)) return unrecognized(node);
    bool result = checkTargetOfType(node, lookupId, L"TranslationLookup", true);
    TitleTrackContext& context = *titleTrackContext;
    // Outside a Title there are no expected track ids to compare with, so only the lookup and the
    // track counts are checked.
    if (context.inTitle) {
        // Without this reset the second chapter's video track would be reported as a redefinition
        // of the first one's, and its track ids as repeats.
        context.videoTrackFound = false;
        context.trackIds.clear();
        result = validateChildren(node) && result;
        // Has to wait for validateChildren, which sets the flag through checkMediaTrack.
        if (!context.videoTrackFound) result = fail(L"Video track non present in any child of " + tag(node));
        // The id must be present with the right type: an audio id that belongs to a subtitle track
        // does not count as found.
        auto holds = [&](const std::wstring& id, const wchar_t* type) {
            auto it = context.trackIds.find(id);
            return it != context.trackIds.end() && it->second == type;
        };
        if (context.audioTrackId != L"none" && !holds(context.audioTrackId, L"audio"))
            result = fail(L"Expected audio track <" + context.audioTrackId + L"> not found in any child of " +
                          tag(node));
        if (context.subtitleTrackId != L"none" && !holds(context.subtitleTrackId, L"subtitle"))
            result = fail(L"Expected subtitle track <" + context.subtitleTrackId + L"> not found in any child of " +
                          tag(node));
    }
    // The counts stand left of && and so run even for a chapter that has already failed.
    return checkTrackCounts(node) && result;
}

// Counts direct MediaTrack children without using the Title context, so it also works for a
// Chapter outside a Title. A track of unknown type is left out of the three counts;
// checkMediaTrack is the rule that reports it.
bool MenuValidator::checkTrackCounts(const MenuNode* node) {
    int32_t video = 0, audio = 0, subtitle = 0;
    const int32_t count = node->getChildCount();
    for (int32_t i = 0; i < count; ++i) {
        const MenuNode* child = node->getChild(static_cast<uint32_t>(i));
        if (!child || child->getTypeName() != L"MediaTrack") continue;
        const auto* track = menuNodeAs<MediaTrack>(child);
        if (!track) continue;  // its type text cannot be read: it counts nowhere
        const std::wstring type = track->getType();
        if (type == L"video") ++video;
        else if (type == L"audio") ++audio;
        else if (type == L"subtitle") ++subtitle;
    }
    bool result = true;
    // Exactly one is needed. Inside a Title, a chapter without a video track gets this line in
    // addition to the "non present" one from checkChapter.
    if (video != 1) result = fail(L"There != 1 video Track: " + intToWString(video) + L" in " + tag(node));
    // Eight pass, nine fail; having none is accepted here.
    if (audio > 8) result = fail(L"There are > 8 audio tracks: " + intToWString(audio) + L" in " + tag(node));
    if (subtitle > 8)
        result = fail(L"There are > 8 subtitle tracks: " + intToWString(subtitle) + L" in " + tag(node));
    return result;
}
