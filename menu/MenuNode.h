// The in-memory menu model: a tree of typed nodes built from one MENU chunk
// (or, for metadata values, by the node factory). A node's class is known by
// its type name, the text of its entry in MenuClassNames, never by RTTI.
//
// The node classes and their fields are generated from the tables below:
// ZKV_MENU_NODE_CLASSES lists every class with its base, and
// ZKV_MENU_FIELDS_<class> lists that class's own fields in declared order as
//   FIELD(kind, member, Accessor, initial value)
// Every field gets getAccessor() and setAccessor(). Kinds: INT (int32_t;
// objectId references, -1 = unset), U64 (uint64_t), DBL (double), TEXT
// (std::wstring, one UTF-16 code unit per wchar_t; the getter returns a copy).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Every entry of MenuClassNames, in table order. MenuExternalTransitionAction
// and MediaSourceExternal name no node class; they are only allowed-child
// names of the validator's schema.
#define ZKV_MENU_CLASS_NAMES(N)                                               \
    N(ZyphMediaManager) N(LanguageMenus) N(Media) N(ZyphMediaMenu)            \
    N(MediaTrack) N(ButtonMenu) N(PlayAction) N(PlayFromCurrentOffsetAction)  \
    N(MenuTransitionAction) N(MenuExternalTransitionAction)                   \
    N(MediaSourceExternal) N(ButtonTransitionAction) N(MediaSource)           \
    N(MenuRectangle) N(Action) N(SubtitleSelectAction) N(AudioSelectAction)   \
    N(Title) N(Chapter) N(TranslationTable) N(TranslationLookup)              \
    N(Translation) N(MenuTracks) N(MetaData) N(CertLevelMetaData)             \
    N(CodecInfoMetaData) N(CodecSettingsMetaData) N(CreatorMetaData)          \
    N(CreatorToolMetaData) N(EncoderNameMetaData) N(EncoderURIMetaData)       \
    N(FileIDMetaData) N(FrameRateMetaData) N(FrameTypeMetaData)               \
    N(GenreMetaData) N(InputSourceMetaData) N(PixelAspectRatioMetaData)       \
    N(PublisherMetaData) N(QuantizerMetaData) N(RightsMetaData)               \
    N(RuntimeMetaData) N(TitleMetaData) N(TypeMetaData)                       \
    N(VideoResolutionMetaData)

// Index of each name in MenuClassNames.
enum class MenuClassId : int {
#define ZKV_MENU_CLASS_ID(name) name,
    ZKV_MENU_CLASS_NAMES(ZKV_MENU_CLASS_ID)
#undef ZKV_MENU_CLASS_ID
    // The class of a plain MenuNode, which is none of the named ones.
    NoClass = -1
};

const int MENU_CLASS_NAME_COUNT = 44;
extern const wchar_t* const MenuClassNames[MENU_CLASS_NAME_COUNT];

inline const wchar_t* menuClassName(MenuClassId id) { return MenuClassNames[static_cast<int>(id)]; }

// Media kinds a MediaSource may stand for, indexed 0 to 8.
const int MEDIA_TYPE_NAME_COUNT = 9;
extern const wchar_t* const MediaTypeNames[MEDIA_TYPE_NAME_COUNT];

// The objectId the next constructed node takes. Starts at 0, is never reset,
// and wraps from the largest int32 to the smallest.
extern int32_t nextObjectId;

class MenuNode {
public:
    MenuNode();
    // Destroys the subtree without recursion and without allocating.
    virtual ~MenuNode();

    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;

    void setTypeName(const std::wstring& name);
    // The type name of a class of the model, shared by every node of it.
    void setTypeName(MenuClassId id);
    const std::wstring& getTypeName() const;

    int32_t getObjectId() const { return objectId_; }
    void setObjectId(int32_t id) { objectId_ = id; }

    MenuNode* getParent() const { return parent_; }
    void setParent(MenuNode* node) { parent_ = node; }

    int32_t getChildCount() const { return children_ ? static_cast<int32_t>(children_->count) : 0; }
    // Null when index is not below the child count.
    MenuNode* getChild(uint32_t index) const {
        return children_ && index < children_->count ? children_->items()[index] : nullptr;
    }
    // Direct children whose type name equals name exactly, in child order.
    std::vector<MenuNode*> getChildrenByType(const std::wstring& name) const;
    // Appends every matching descendant (not this node), depth first, pre-order.
    void findDescendantsByType(const std::wstring& name, std::vector<MenuNode*>& out) const;
    // Drops every entry equal to child without destroying it or changing its parent.
    void removeChild(MenuNode* child);
    // Takes ownership of child and appends it; the caller sets the child's parent.
    // When the list cannot grow the child is destroyed and bad_alloc leaves.
    virtual void addChild(MenuNode* child);
    // Makes room for count children in all (a reader that knows how many
    // follow takes exactly the memory they need).
    void reserveChildren(uint32_t count);

    // The class the node was constructed as, whatever its type name says.
    virtual MenuClassId getClassId() const { return MenuClassId::NoClass; }
    // Heap bytes the node takes: its own block and its texts' storage (not
    // its children's list or the children).
    virtual uint64_t footprint() const;
    // Heap bytes of the list that holds count children (count slots and
    // the list's header).
    static uint64_t childListBytes(uint32_t count);
    // Heap bytes that one allocation of n bytes takes (the allocator's
    // header and rounding included).
    static uint64_t heapBlockBytes(uint64_t n);
    // Heap bytes that a text's own storage takes (none for short texts).
    static uint64_t textHeapBytes(const std::wstring& text);

protected:
    // Heap bytes of the texts of the node's own fields and its bases'.
    uint64_t ownTextBytes() const { return 0; }

private:
    // The children: a header and the slots behind it, in one block.
    struct ChildList {
        uint32_t count;
        uint32_t capacity;
        MenuNode** items() { return reinterpret_cast<MenuNode**>(this + 1); }
    };
    static ChildList* newChildList(uint32_t capacity);
    void growChildren(uint32_t capacity);

    int32_t objectId_;
    // Index of the type name among the shared class names; EMPTY_NAME for a
    // node not yet named, OWN_NAME for a name of its own (kept aside, since
    // only trees built in code have such names: menus of millions of nodes
    // keep no text per node).
    uint16_t nameIndex_;
    MenuNode* parent_ = nullptr;
    ChildList* children_ = nullptr;
};

// Calls visit(node, parent) for root and every node below it in pre-order (a
// null parent for root), without recursion and with one frame per level
// rather than one entry per child waiting.
template <class Visit>
void menuPreOrder(const MenuNode* root, Visit visit) {
    if (!root) return;
    visit(root, static_cast<const MenuNode*>(nullptr));
    std::vector<std::pair<const MenuNode*, uint32_t>> frames{{root, 0}};
    while (!frames.empty()) {
        auto& frame = frames.back();
        const MenuNode* node = frame.first;
        if (frame.second >= static_cast<uint32_t>(node->getChildCount())) {
            frames.pop_back();
            continue;
        }
        const MenuNode* child = node->getChild(frame.second++);
        if (!child) continue;
        visit(child, node);
        if (child->getChildCount() > 0) frames.emplace_back(child, 0);
    }
}

// ---- field tables -------------------------------------------------------

#define ZKV_MENU_FIELDS_ZyphMediaManager(FIELD)                  \
    FIELD(U64, leadingValue, LeadingValue, 0)                    \
    FIELD(INT, startMenuId, StartMenuId, -1)                     \
    FIELD(TEXT, defaultLanguage, DefaultLanguage, L"")           \
    FIELD(TEXT, version, Version, L"1.0")

#define ZKV_MENU_FIELDS_LanguageMenus(FIELD)                     \
    FIELD(TEXT, languageCode, LanguageCode, L"")                 \
    FIELD(INT, menuId, MenuId, -1)                               \
    FIELD(INT, overrideMenuId, OverrideMenuId, -1)

#define ZKV_MENU_FIELDS_ZyphMediaMenu(FIELD)                     \
    FIELD(INT, firstMediaTrackId, FirstMediaTrackId, -1)         \
    FIELD(INT, secondMediaTrackId, SecondMediaTrackId, -1)       \
    FIELD(INT, buttonMenuId, ButtonMenuId, -1)                   \
    FIELD(INT, exitActionId, ExitActionId, -1)                   \
    FIELD(INT, enterActionId, EnterActionId, -1)                 \
    FIELD(TEXT, label, Label, L"")                               \
    FIELD(TEXT, menuType, MenuType, L"")

#define ZKV_MENU_FIELDS_MediaTrack(FIELD)                        \
    FIELD(INT, mediaSourceId, MediaSourceId, -1)                 \
    FIELD(TEXT, trackId, TrackId, L"")                           \
    FIELD(TEXT, sourceTrackId, SourceTrackId, L"none")           \
    FIELD(INT, startFrame, StartFrame, 0)                        \
    FIELD(INT, endFrame, EndFrame, -1)                           \
    FIELD(DBL, startTime, StartTime, 0.0)                        \
    FIELD(DBL, endTime, EndTime, 0.0)                            \
    FIELD(TEXT, label, Label, L"")                               \
    FIELD(INT, translationLookupId, TranslationLookupId, -1)     \
    FIELD(TEXT, type, Type, L"")

#define ZKV_MENU_FIELDS_ButtonMenu(FIELD)                        \
    FIELD(INT, mediaTrackId, MediaTrackId, -1)                   \
    FIELD(INT, selectActionId, SelectActionId, -1)               \
    FIELD(TEXT, label, Label, L"")                               \
    FIELD(INT, linkedButtonId1, LinkedButtonId1, -1)             \
    FIELD(INT, linkedButtonId2, LinkedButtonId2, -1)             \
    FIELD(INT, linkedButtonId3, LinkedButtonId3, -1)             \
    FIELD(INT, linkedButtonId4, LinkedButtonId4, -1)

// The reader always fills both references; unset until then.
#define ZKV_MENU_FIELDS_PlayAction(FIELD)                        \
    FIELD(INT, chapterId, ChapterId, -1)                         \
    FIELD(INT, titleId, TitleId, -1)

#define ZKV_MENU_FIELDS_MenuTransitionAction(FIELD) FIELD(INT, menuId, MenuId, -1)
#define ZKV_MENU_FIELDS_ButtonTransitionAction(FIELD) FIELD(INT, buttonId, ButtonId, -1)

// No chunk field fills mediaType: it is kept out of the node.
#define ZKV_MENU_FIELDS_MediaSource(FIELD)                       \
    FIELD(RARE_TEXT, mediaType, MediaType, L"")                  \
    FIELD(U64, riffOffset, RiffOffset, 0)                        \
    FIELD(U64, sourceValue, SourceValue, 0)

#define ZKV_MENU_FIELDS_MenuRectangle(FIELD)                     \
    FIELD(INT, rectValue1, RectValue1, -1)                       \
    FIELD(INT, rectValue2, RectValue2, -1)                       \
    FIELD(INT, rectValue3, RectValue3, -1)                       \
    FIELD(INT, rectValue4, RectValue4, -1)

#define ZKV_MENU_FIELDS_SelectAction(FIELD)                      \
    FIELD(INT, titleId, TitleId, -1)                             \
    FIELD(TEXT, trackId, TrackId, L"")
#define ZKV_MENU_FIELDS_SubtitleSelectAction ZKV_MENU_FIELDS_SelectAction
#define ZKV_MENU_FIELDS_AudioSelectAction ZKV_MENU_FIELDS_SelectAction

#define ZKV_MENU_FIELDS_Title(FIELD)                             \
    FIELD(INT, translationLookupId, TranslationLookupId, -1)     \
    FIELD(TEXT, audioTrackId, AudioTrackId, L"")                 \
    FIELD(TEXT, subtitleTrackId, SubtitleTrackId, L"")

#define ZKV_MENU_FIELDS_Chapter(FIELD) FIELD(INT, translationLookupId, TranslationLookupId, -1)

#define ZKV_MENU_FIELDS_Translation(FIELD)                       \
    FIELD(TEXT, languageCode, LanguageCode, L"")                 \
    FIELD(TEXT, value, Value, L"")

#define ZKV_MENU_FIELDS_NONE(FIELD)
#define ZKV_MENU_FIELDS_Media ZKV_MENU_FIELDS_NONE
#define ZKV_MENU_FIELDS_PlayFromCurrentOffsetAction ZKV_MENU_FIELDS_NONE
#define ZKV_MENU_FIELDS_Action ZKV_MENU_FIELDS_NONE
#define ZKV_MENU_FIELDS_TranslationTable ZKV_MENU_FIELDS_NONE
#define ZKV_MENU_FIELDS_TranslationLookup ZKV_MENU_FIELDS_NONE
#define ZKV_MENU_FIELDS_MenuTracks ZKV_MENU_FIELDS_NONE

#define ZKV_MENU_FIELDS_MetaData(FIELD) FIELD(TEXT, version, Version, L"1.0")

#define ZKV_MENU_FIELDS_VALUE(FIELD) FIELD(TEXT, value, Value, L"")
#define ZKV_MENU_FIELDS_CertLevelMetaData ZKV_MENU_FIELDS_VALUE
#define ZKV_MENU_FIELDS_CreatorToolMetaData ZKV_MENU_FIELDS_VALUE
#define ZKV_MENU_FIELDS_EncoderNameMetaData ZKV_MENU_FIELDS_VALUE
#define ZKV_MENU_FIELDS_EncoderURIMetaData ZKV_MENU_FIELDS_VALUE
#define ZKV_MENU_FIELDS_FileIDMetaData ZKV_MENU_FIELDS_VALUE
#define ZKV_MENU_FIELDS_GenreMetaData ZKV_MENU_FIELDS_VALUE
#define ZKV_MENU_FIELDS_PublisherMetaData ZKV_MENU_FIELDS_VALUE
#define ZKV_MENU_FIELDS_TypeMetaData ZKV_MENU_FIELDS_VALUE

#define ZKV_MENU_FIELDS_LANGUAGE_VALUE(FIELD)                    \
    FIELD(TEXT, value, Value, L"")                               \
    FIELD(TEXT, language, Language, L"")
#define ZKV_MENU_FIELDS_TitleMetaData ZKV_MENU_FIELDS_LANGUAGE_VALUE
#define ZKV_MENU_FIELDS_RightsMetaData ZKV_MENU_FIELDS_LANGUAGE_VALUE

#define ZKV_MENU_FIELDS_CodecInfoMetaData(FIELD)                 \
    FIELD(TEXT, trackId, TrackId, L"")                           \
    FIELD(TEXT, name, Name, L"")                                 \
    FIELD(TEXT, detail, Detail, L"")

#define ZKV_MENU_FIELDS_CodecSettingsMetaData(FIELD)             \
    FIELD(TEXT, trackId, TrackId, L"")                           \
    FIELD(TEXT, settings, Settings, L"")                         \
    FIELD(INT, settingsValue, SettingsValue, 0)

#define ZKV_MENU_FIELDS_CreatorMetaData(FIELD)                   \
    FIELD(TEXT, name, Name, L"")                                 \
    FIELD(TEXT, role, Role, L"")                                 \
    FIELD(TEXT, detail, Detail, L"")

#define ZKV_MENU_FIELDS_FrameRateMetaData(FIELD)                 \
    FIELD(TEXT, trackId, TrackId, L"")                           \
    FIELD(INT, rate, Rate, 0)                                    \
    FIELD(INT, scale, Scale, 0)

#define ZKV_MENU_FIELDS_FrameTypeMetaData(FIELD)                 \
    FIELD(INT, frameTypeValue, FrameTypeValue, 0)                \
    FIELD(TEXT, trackId, TrackId, L"")                           \
    FIELD(INT, frameCount1, FrameCount1, 0)                      \
    FIELD(INT, frameCount2, FrameCount2, 0)                      \
    FIELD(INT, frameCount3, FrameCount3, 0)                      \
    FIELD(INT, frameCount4, FrameCount4, 0)

#define ZKV_MENU_FIELDS_InputSourceMetaData(FIELD)               \
    FIELD(TEXT, trackId, TrackId, L"")                           \
    FIELD(TEXT, detail, Detail, L"")

#define ZKV_MENU_FIELDS_DIMENSIONS(FIELD)                        \
    FIELD(TEXT, trackId, TrackId, L"")                           \
    FIELD(INT, width, Width, 0)                                  \
    FIELD(INT, height, Height, 0)
#define ZKV_MENU_FIELDS_PixelAspectRatioMetaData ZKV_MENU_FIELDS_DIMENSIONS
#define ZKV_MENU_FIELDS_VideoResolutionMetaData ZKV_MENU_FIELDS_DIMENSIONS

#define ZKV_MENU_FIELDS_QuantizerMetaData(FIELD)                 \
    FIELD(TEXT, trackId, TrackId, L"")                           \
    FIELD(INT, quantizerValue1, QuantizerValue1, 0)              \
    FIELD(INT, quantizerValue2, QuantizerValue2, 0)              \
    FIELD(INT, distribution, Distribution, 0)

#define ZKV_MENU_FIELDS_RuntimeMetaData(FIELD)                   \
    FIELD(TEXT, trackId, TrackId, L"")                           \
    FIELD(INT, runtimeLength, RuntimeLength, 0)

// ---- class table: CLASS(class, base, extra member declarations) ---------

#define ZKV_MENU_NODE_CLASSES(CLASS)                                                      \
    CLASS(ZyphMediaManager, MenuNode,                                                     \
          /* Takes the chunk's menu version; the version text stays as it is. */         \
          void setVersion(int32_t menuVersion);)                                          \
    CLASS(LanguageMenus, MenuNode,                                                        \
          /* overrideMenuId when set, else menuId. */                                     \
          int32_t getMenuReference() const;)                                              \
    CLASS(Media, MenuNode, )                                                              \
    CLASS(ZyphMediaMenu, MenuNode, )                                                      \
    CLASS(MediaTrack, MenuNode, )                                                         \
    CLASS(ButtonMenu, MenuNode, )                                                         \
    CLASS(PlayAction, MenuNode, )                                                         \
    CLASS(PlayFromCurrentOffsetAction, PlayAction, )                                      \
    CLASS(MenuTransitionAction, MenuNode, )                                               \
    CLASS(ButtonTransitionAction, MenuNode, )                                             \
    CLASS(MediaSource, MenuNode, )                                                        \
    CLASS(MenuRectangle, MenuNode, )                                                      \
    CLASS(Action, MenuNode, )                                                             \
    CLASS(SubtitleSelectAction, MenuNode, )                                               \
    CLASS(AudioSelectAction, MenuNode, )                                                  \
    CLASS(Title, MenuNode, )                                                              \
    CLASS(Chapter, MenuNode, )                                                            \
    CLASS(TranslationTable, MenuNode, )                                                   \
    CLASS(TranslationLookup, MenuNode, )                                                  \
    CLASS(Translation, MenuNode, )                                                        \
    CLASS(MenuTracks, MenuNode, )                                                         \
    CLASS(MetaData, MenuNode, )                                                           \
    CLASS(CertLevelMetaData, MenuNode, )                                                  \
    CLASS(CodecInfoMetaData, MenuNode, )                                                  \
    CLASS(CodecSettingsMetaData, MenuNode, )                                              \
    CLASS(CreatorMetaData, MenuNode, )                                                    \
    CLASS(CreatorToolMetaData, MenuNode, )                                                \
    CLASS(EncoderNameMetaData, MenuNode, )                                                \
    CLASS(EncoderURIMetaData, MenuNode, )                                                 \
    CLASS(FileIDMetaData, MenuNode, )                                                     \
    CLASS(FrameRateMetaData, MenuNode, )                                                  \
    CLASS(FrameTypeMetaData, MenuNode, )                                                  \
    CLASS(GenreMetaData, MenuNode, )                                                      \
    CLASS(InputSourceMetaData, MenuNode, )                                                \
    CLASS(PixelAspectRatioMetaData, MenuNode, )                                           \
    CLASS(PublisherMetaData, MenuNode, )                                                  \
    CLASS(QuantizerMetaData, MenuNode, )                                                  \
    CLASS(RightsMetaData, MenuNode, )                                                     \
    CLASS(RuntimeMetaData, MenuNode, )                                                    \
    CLASS(TitleMetaData, MenuNode, )                                                      \
    CLASS(TypeMetaData, MenuNode, )                                                       \
    CLASS(VideoResolutionMetaData, MenuNode, )

// A text that is empty in nearly every node: a pointer, and the text on the
// heap only when it is not empty.
class MenuRareText {
public:
    MenuRareText(const wchar_t* initial) { assign(initial); }  // NOLINT: fields are initialised from literals
    MenuRareText& operator=(const std::wstring& text) {
        assign(text);
        return *this;
    }
    operator std::wstring() const { return text_ ? *text_ : std::wstring(); }  // NOLINT
    uint64_t heapBytes() const;

private:
    void assign(const std::wstring& text) {
        if (text.empty())
            text_.reset();
        else if (text_)
            *text_ = text;
        else
            text_ = std::make_unique<std::wstring>(text);
    }
    std::unique_ptr<std::wstring> text_;
};

// ---- generated declarations ---------------------------------------------

#define ZKV_MENU_FIELD_TYPE_INT int32_t
#define ZKV_MENU_FIELD_TYPE_U64 uint64_t
#define ZKV_MENU_FIELD_TYPE_DBL double
#define ZKV_MENU_FIELD_TYPE_TEXT std::wstring
#define ZKV_MENU_FIELD_TYPE_RARE_TEXT std::wstring
#define ZKV_MENU_FIELD_ARG_INT int32_t
#define ZKV_MENU_FIELD_ARG_U64 uint64_t
#define ZKV_MENU_FIELD_ARG_DBL double
#define ZKV_MENU_FIELD_ARG_TEXT const std::wstring&
#define ZKV_MENU_FIELD_ARG_RARE_TEXT const std::wstring&
#define ZKV_MENU_FIELD_STORE_INT int32_t
#define ZKV_MENU_FIELD_STORE_U64 uint64_t
#define ZKV_MENU_FIELD_STORE_DBL double
#define ZKV_MENU_FIELD_STORE_TEXT std::wstring
#define ZKV_MENU_FIELD_STORE_RARE_TEXT MenuRareText

#define ZKV_MENU_DECLARE_ACCESSORS(kind, member, Accessor, initial)                      \
    ZKV_MENU_FIELD_TYPE_##kind get##Accessor() const { return member##_; }                \
    void set##Accessor(ZKV_MENU_FIELD_ARG_##kind value) { member##_ = value; }
#define ZKV_MENU_DECLARE_MEMBER(kind, member, Accessor, initial) \
    ZKV_MENU_FIELD_STORE_##kind member##_ = initial;
#define ZKV_MENU_TEXT_HEAP_RARE_TEXT(member) member.heapBytes()
#define ZKV_MENU_TEXT_HEAP_INT(member) 0
#define ZKV_MENU_TEXT_HEAP_U64(member) 0
#define ZKV_MENU_TEXT_HEAP_DBL(member) 0
#define ZKV_MENU_TEXT_HEAP_TEXT(member) MenuNode::textHeapBytes(member)
#define ZKV_MENU_FIELD_HEAP(kind, member, Accessor, initial) +ZKV_MENU_TEXT_HEAP_##kind(member##_)

#define ZKV_MENU_DECLARE_CLASS(cls, base, extras)                \
    class cls : public base {                                    \
    public:                                                      \
        cls();                                                   \
        ~cls() override;                                         \
        MenuClassId getClassId() const override { return MenuClassId::cls; } \
        uint64_t footprint() const override {                    \
            return heapBlockBytes(sizeof(cls)) + ownTextBytes();  \
        }                                                        \
        ZKV_MENU_FIELDS_##cls(ZKV_MENU_DECLARE_ACCESSORS)        \
        extras                                                   \
    protected:                                                   \
        uint64_t ownTextBytes() const {                          \
            return base::ownTextBytes() ZKV_MENU_FIELDS_##cls(ZKV_MENU_FIELD_HEAP); \
        }                                                        \
    private:                                                     \
        ZKV_MENU_FIELDS_##cls(ZKV_MENU_DECLARE_MEMBER)           \
    };

ZKV_MENU_NODE_CLASSES(ZKV_MENU_DECLARE_CLASS)

#undef ZKV_MENU_DECLARE_CLASS

// ---- checked downcasts ----------------------------------------------------

// The class id of each node class and of its base.
template <class T>
struct MenuClassOf;
template <>
struct MenuClassOf<MenuNode> {
    static constexpr MenuClassId id = MenuClassId::NoClass;
};
#define ZKV_MENU_CLASS_OF(cls, base, extras)                     \
    template <>                                                  \
    struct MenuClassOf<cls> {                                    \
        static constexpr MenuClassId id = MenuClassId::cls;      \
        static constexpr MenuClassId baseId = MenuClassOf<base>::id; \
    };
ZKV_MENU_NODE_CLASSES(ZKV_MENU_CLASS_OF)
#undef ZKV_MENU_CLASS_OF

// The class a node class derives from; NoClass for MenuNode's direct children.
inline MenuClassId menuBaseClassOf(MenuClassId id) {
    switch (id) {
#define ZKV_MENU_BASE_CASE(cls, base, extras) \
    case MenuClassId::cls: return MenuClassOf<cls>::baseId;
        ZKV_MENU_NODE_CLASSES(ZKV_MENU_BASE_CASE)
#undef ZKV_MENU_BASE_CASE
    default: return MenuClassId::NoClass;
    }
}

// Whether a node of class actual is a wanted (the class itself or derived from it).
inline bool menuClassIsA(MenuClassId actual, MenuClassId wanted) {
    for (MenuClassId c = actual; c != MenuClassId::NoClass; c = menuBaseClassOf(c))
        if (c == wanted) return true;
    return false;
}

// node as a T when it was constructed as a T or as a class derived from T
// (a PlayFromCurrentOffsetAction is a PlayAction); null otherwise, also for a
// node whose type name was changed to T's name.
template <class T>
T* menuNodeAs(MenuNode* node) {
    return node && menuClassIsA(node->getClassId(), MenuClassOf<T>::id) ? static_cast<T*>(node) : nullptr;
}
template <class T>
const T* menuNodeAs(const MenuNode* node) {
    return node && menuClassIsA(node->getClassId(), MenuClassOf<T>::id) ? static_cast<const T*>(node) : nullptr;
}
