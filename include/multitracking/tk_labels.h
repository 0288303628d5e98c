// The detection labels the library tracks, with their kind and name: the one
// table the library, the tools and the Python module read. Every other label
// value is refused where detections are sorted (an error line each) and
// never creates or updates a target. The label of a detection is carried
// unchanged to its target and to the target's TKTrackRslt::label.
#ifndef MULTITRACKING_TK_LABELS_H
#define MULTITRACKING_TK_LABELS_H

#ifndef __cplusplus
#error "the multitracking headers are C++ (TKParamIn holds a std::shared_ptr): compile the host as C++17, e.g. g++ -std=c++17 host.cpp $(pkg-config --cflags --libs multitracking)"
#else

#include <cstdint>

constexpr int32_t TK_LABEL_CAT_BODY = 2;
constexpr int32_t TK_LABEL_DOG_BODY = 3;
constexpr int32_t TK_LABEL_CAT_HEAD = 22;
constexpr int32_t TK_LABEL_DOG_HEAD = 23;

enum class TkLabelKind : int32_t { BODY, HEAD };

struct TkPetLabel {
    int32_t value;
    TkLabelKind kind;
    const char* name;
};

// In ascending order of value: messages list the labels in this order.
constexpr int32_t TK_PET_LABEL_NUM = 4;
inline constexpr TkPetLabel TK_PET_LABELS[TK_PET_LABEL_NUM] = {
    {TK_LABEL_CAT_BODY, TkLabelKind::BODY, "cat_body"},
    {TK_LABEL_DOG_BODY, TkLabelKind::BODY, "dog_body"},
    {TK_LABEL_CAT_HEAD, TkLabelKind::HEAD, "cat_head"},
    {TK_LABEL_DOG_HEAD, TkLabelKind::HEAD, "dog_head"},
};

// The entry of a label value; null for a label that is not tracked.
constexpr const TkPetLabel* TkFindPetLabel(int32_t value)
{
    for (const TkPetLabel& label : TK_PET_LABELS) {
        if (label.value == value) {
            return &label;
        }
    }
    return nullptr;
}

constexpr bool TkIsPetLabel(int32_t value)
{
    return TkFindPetLabel(value) != nullptr;
}

constexpr bool TkIsHeadLabel(int32_t value)
{
    return TkIsPetLabel(value) && TkFindPetLabel(value)->kind == TkLabelKind::HEAD;
}

constexpr bool TkIsBodyLabel(int32_t value)
{
    return TkIsPetLabel(value) && TkFindPetLabel(value)->kind == TkLabelKind::BODY;
}

// The entry of a label name ("cat_head"); null for an unknown name.
constexpr const TkPetLabel* TkFindPetLabelNamed(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (const TkPetLabel& label : TK_PET_LABELS) {
        int32_t i = 0;
        while (name[i] != '\0' && name[i] == label.name[i]) {
            ++i;
        }
        if (name[i] == label.name[i]) {
            return &label;
        }
    }
    return nullptr;
}

#endif  // __cplusplus
#endif  // MULTITRACKING_TK_LABELS_H
