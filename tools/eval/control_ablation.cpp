/*
 * Turns control XML into name/value lists, compares a tuned list with the defaults, and builds one
 * XML text per difference. Reading goes through tinyxml2, but writing splices text into the
 * original string, so the rest of the default file stays byte for byte the same. AblationVariants
 * runs the whole chain and stops at the first failure, with the message in `error`.
 */
#include "tools/eval/control_ablation.h"

#include <algorithm>

#include <tinyxml2.h>

namespace tkeval {
namespace {

const char* const CONTROL_ELEMENT = "AlgoControl";

void SetItem(std::vector<ControlItem>* items, const char* name, const char* value)
{
    // A repeated name keeps its first position but takes the newest value: a=1, b=2, a=3 ends as
    // a=3, b=2.
    auto found = std::find_if(items->begin(), items->end(),
                              [&](const ControlItem& item) { return item.name == name; });
    if (found == items->end()) {
        items->push_back({name, value});
    } else {
        found->value = value;
    }
}

// The parser has already decoded entities in the values, so they must be encoded again before
// going back into text. Apostrophes can stay because WithItem puts attributes in double quotes.
std::string EscapeAttribute(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

bool ReadControlItems(const std::string& xml, std::vector<ControlItem>* items, std::string* error)
{
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) {
        *error = std::string("the control file is not well-formed XML: ") + doc.ErrorStr();
        return false;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    const tinyxml2::XMLElement* control =
        root == nullptr ? nullptr : root->FirstChildElement(CONTROL_ELEMENT);
    // Only a direct child of the root is looked up, so a file whose root is itself AlgoControl
    // fails here.
    if (control == nullptr) {
        *error = "the control file has no AlgoControl element";
        return false;
    }
    items->clear();
    for (const tinyxml2::XMLElement* entry = control->FirstChildElement("item"); entry != nullptr;
         entry = entry->NextSiblingElement("item")) {
        const char* name = entry->Attribute("name");
        const char* value = entry->Attribute("value");
        if (name != nullptr && value != nullptr) {
            SetItem(items, name, value);
        }
    }
    return true;
}

std::vector<ControlItem> ChangedItems(const std::vector<ControlItem>& defaults,
                                      const std::vector<ControlItem>& tuned)
{
    std::vector<ControlItem> changed;
    for (const ControlItem& item : tuned) {
        // Values are compared as text, so "1" and "1.0" count as different.
        auto same = std::find_if(defaults.begin(), defaults.end(), [&](const ControlItem& d) {
            return d.name == item.name && d.value == item.value;
        });
        if (same == defaults.end()) {
            changed.push_back(item);
        }
    }
    return changed;
}

bool WithItem(const std::string& xml, const ControlItem& item, std::string* out, std::string* error)
{
    // The search leaves out the closing '>', so a tag with blanks before it still matches. A
    // self-closed element has no end tag and is refused.
    const size_t close = xml.rfind(std::string("</") + CONTROL_ELEMENT);
    if (close == std::string::npos) {
        *error = "the control file has no <AlgoControl> ... </AlgoControl> element to set " +
                 item.name + " in";
        return false;
    }
    *out = xml;
    // Going in last makes this entry override an earlier one of the same name.
    out->insert(close, "    <item name=\"" + EscapeAttribute(item.name) + "\" value=\"" +
                           EscapeAttribute(item.value) + "\"/>\n    ");
    return true;
}

bool AblationVariants(const std::string& defaultsXml, const std::string& tunedXml,
                      std::vector<AblationVariant>* variants, std::string* error)
{
    std::vector<ControlItem> defaults;
    std::vector<ControlItem> tuned;
    if (!ReadControlItems(defaultsXml, &defaults, error) ||
        !ReadControlItems(tunedXml, &tuned, error)) {
        return false;
    }
    variants->clear();
    for (const ControlItem& item : ChangedItems(defaults, tuned)) {
        AblationVariant variant;
        variant.item = item;
        if (!WithItem(defaultsXml, item, &variant.controlXml, error)) {
            return false;
        }
        variants->push_back(variant);
    }
    return true;
}

}  // namespace tkeval
