// The ablation of a tuned control file: which of its items differ from the
// default control file, and one control file per such item with that item
// alone set on top of the defaults, so that the report can tell what each
// item brings. Works on whatever items the files hold: it compares names and
// values, it does not know what they mean.
#ifndef TK_EVAL_CONTROL_ABLATION_H
#define TK_EVAL_CONTROL_ABLATION_H

#include <string>
#include <vector>

namespace tkeval {

struct ControlItem {
    std::string name;
    std::string value;
};

// The items of a control file's AlgoControl element, each name once with
// the value of its last entry (the library takes a key's last entry), in
// the order the names first appear. False with a message when the text is
// not a control file.
bool ReadControlItems(const std::string& xml, std::vector<ControlItem>* items, std::string* error);

// The items of `tuned` that `defaults` does not give the same value; an
// item the defaults leave out counts as changed.
std::vector<ControlItem> ChangedItems(const std::vector<ControlItem>& defaults,
                                      const std::vector<ControlItem>& tuned);

// `xml` with `item` appended as the last entry of its AlgoControl element.
bool WithItem(const std::string& xml, const ControlItem& item, std::string* out,
              std::string* error);

// One control file of the ablation: the defaults with `item` set.
struct AblationVariant {
    ControlItem item;
    std::string controlXml;
};

// One variant per changed item of `tunedXml`, in the tuned file's order.
bool AblationVariants(const std::string& defaultsXml, const std::string& tunedXml,
                      std::vector<AblationVariant>* variants, std::string* error);

}  // namespace tkeval

#endif  // TK_EVAL_CONTROL_ABLATION_H
