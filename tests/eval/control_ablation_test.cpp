// Built only when the evaluation library is part of the build (host tools on).
#if defined(MULTITRACK_HAVE_EVAL)
#include "tools/eval/control_ablation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tkeval {
namespace {

// The items text goes in verbatim, so a test can also pass hand-written or incomplete entries.
// Each entry should end with a newline, because the closing tag follows directly.
std::string Control(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MultiTrackingConfig>\n    "
           "<AlgoControl>\n" +
           items + "    </AlgoControl>\n</MultiTrackingConfig>\n";
}

std::string Item(const std::string& name, const std::string& value)
{
    return "        <item name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

// The baseline of every test here. The position of multiScale as the second item matters to the
// override test, which looks it up by index.
const std::string DEFAULTS = Control(Item("algoEnable", "1") + Item("multiScale", "1"));

// Flattens each variant to "name=value", so that one comparison checks names, values and order
// together and prints readably on failure.
std::vector<std::string> Names(const std::vector<AblationVariant>& variants)
{
    std::vector<std::string> names;
    for (const AblationVariant& v : variants) {
        names.push_back(v.item.name + "=" + v.item.value);
    }
    return names;
}

// The variants field lists the expected "name=value" strings in the order in which
// AblationVariants must return them.
struct AblationCase {
    const char* what;
    std::string tuned;
    std::vector<std::string> variants;
};

TEST(EvalAblation, OneVariantPerItemTheDefaultsDoNotGive)
{
    const std::vector<AblationCase> cases = {
        {"the defaults themselves", DEFAULTS, {}},
        {"new items and a changed one",
         Control(Item("algoEnable", "1") + Item("multiScale", "0") + Item("motionModel", "1") +
                 Item("odKeepFrames", "30")),
         {"multiScale=0", "motionModel=1", "odKeepFrames=30"}},
        {"the last entry of a name counts",
         Control(Item("reacquireFrames", "20") + Item("algoEnable", "1") +
                 Item("reacquireFrames", "40") + Item("multiScale", "1")),
         {"reacquireFrames=40"}},
        {"a repeat that restores the default",
         Control(Item("multiScale", "0") + Item("multiScale", "1")),
         {}},
        {"entries without a value are no items",
         Control("        <item name=\"candidateGate\"/>\n" + Item("lowConfidenceHold", "35")),
         {"lowConfidenceHold=35"}},
    };
    for (const AblationCase& c : cases) {
        std::vector<AblationVariant> variants;
        std::string error;
        // The tuned file is compared with DEFAULTS item by item. In the repeated-entry case,
        // reacquireFrames counts with its last value 40, while algoEnable and multiScale equal the
        // defaults, so a single variant remains.
        ASSERT_TRUE(AblationVariants(DEFAULTS, c.tuned, &variants, &error)) << c.what << error;
        EXPECT_EQ(Names(variants), c.variants) << c.what;
        // Each variant is the defaults with its one item on top.
        for (const AblationVariant& v : variants) {
            std::vector<ControlItem> items;
            // Reads the generated file back instead of trusting v.item, so the XML itself is
            // checked. In the case with three variants, the one for motionModel=1 must still hold
            // the default multiScale=1; otherwise two changes would show up here and the effect of
            // one item could not be told apart.
            ASSERT_TRUE(ReadControlItems(v.controlXml, &items, &error)) << error;
            std::vector<ControlItem> changed;
            std::vector<ControlItem> defaults;
            ASSERT_TRUE(ReadControlItems(DEFAULTS, &defaults, &error));
            changed = ChangedItems(defaults, items);
            ASSERT_EQ(changed.size(), 1u) << c.what << ": " << v.controlXml;
            EXPECT_EQ(changed[0].name, v.item.name);
            EXPECT_EQ(changed[0].value, v.item.value);
        }
    }
}

TEST(EvalAblation, AnItemSetOnTopOverridesTheDefaultsOwnEntry)
{
    std::string xml;
    std::string error;
    ASSERT_TRUE(WithItem(DEFAULTS, {"multiScale", "0"}, &xml, &error)) << error;
    std::vector<ControlItem> items;
    ASSERT_TRUE(ReadControlItems(xml, &items, &error)) << error;
    // Still two items: the new value takes the place of the default's entry and is not read back
    // as a third one.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].name, "multiScale");
    EXPECT_EQ(items[1].value, "0");
    // Quotes and ampersands stay inside the attribute.
    ASSERT_TRUE(WithItem(DEFAULTS, {"odd", "a\"&<b"}, &xml, &error)) << error;
    // A raw quote would end the attribute, and a raw ampersand or less-than sign would make the
    // file malformed. Reading the value back unchanged shows that it was escaped on writing and
    // unescaped on reading. A new name comes last, hence back().
    ASSERT_TRUE(ReadControlItems(xml, &items, &error)) << error;
    EXPECT_EQ(items.back().value, "a\"&<b");
}

TEST(EvalAblation, WhatIsNoControlFileIsRefusedWithTheReason)
{
    // The reason is matched as a substring, so the rest of the message may change freely.
    struct Bad {
        std::string xml;
        const char* reason;
    };
    const std::vector<Bad> bad = {
        {"<MultiTrackingConfig><AlgoControl>", "not well-formed"},
        {"<MultiTrackingConfig><Other/></MultiTrackingConfig>", "no AlgoControl"},
        {"", "not well-formed"},
    };
    for (const Bad& b : bad) {
        std::vector<AblationVariant> variants;
        std::string error;
        // Each bad file is tried first as the tuned file and then as the defaults, since either
        // argument can be the broken one.
        EXPECT_FALSE(AblationVariants(DEFAULTS, b.xml, &variants, &error)) << b.xml;
        EXPECT_NE(error.find(b.reason), std::string::npos) << error;
        // Cleared so that the text left by the first call cannot satisfy the check after the
        // second.
        error.clear();
        EXPECT_FALSE(AblationVariants(b.xml, DEFAULTS, &variants, &error)) << b.xml;
        EXPECT_NE(error.find(b.reason), std::string::npos) << error;
    }
    std::string out;
    std::string error;
    // Well-formed, but without an AlgoControl element there is no place for the item. The message
    // must name the item that could not be set.
    EXPECT_FALSE(WithItem("<MultiTrackingConfig/>", {"motionModel", "1"}, &out, &error));
    EXPECT_NE(error.find("motionModel"), std::string::npos) << error;
}

}  // namespace
}  // namespace tkeval
#endif
