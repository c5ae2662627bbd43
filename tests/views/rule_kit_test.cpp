// The rule dialog and the rule rows: what the dialog starts with, what it
// refuses and returns, the parameter cards, the rows' validity and colour,
// and their fixed extent at two text scales.
#include "rule_views_fixture.h"

#include "common/color/hct.h"
#include "common/text_scale.h"
#include "features/overwrite/rule_item.h"
#include "pages/list_item.h"
#include "pages/options_dialog.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/dialog_field.h"
#include "widgets/list_rows.h"
#include "widgets/list_tile.h"
#include "widgets/popup.h"
#include "widgets/text.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessarin {
namespace {

using test::RuleViewsTest;

// Exercises the rule dialog and the rule rows as live widgets. Dialog tests go through
// openDialog(), change the kind, fields or cards, then confirm or pop the route; `pending` is the
// dialog's future and result() reads it, so the dialog must be closed by then. Row tests build a
// RuleItem without a page and compare what it shows with ruleStatus(), which turns a rule, its
// context and an optional check into validity and colour. Messages raised by a row are collected
// in `asked`.
class RuleKitTest : public RuleViewsTest {
protected:
    // Opens the dialog; its answer lands in `result` once it closes.
    AddOrEditRuleDialog* openDialog(std::optional<Rule> editing = std::nullopt) {
        // Replaces the former future, so the previous dialog must be closed and its result read
        // first. Without a rule the dialog adds, with one it edits.
        pending = showAddOrEditRuleDialog(window->home, std::move(editing));
        settle();
        return top<AddOrEditRuleDialog>();
    }
    // QFuture::result() would block while the dialog is open, so that case is reported as a
    // failure and answered with nullopt. A dismissed dialog gives nullopt too, but passes the
    // check.
    std::optional<Rule> result() {
        EXPECT_TRUE(pending.isFinished());
        return pending.isFinished() ? pending.result() : std::nullopt;
    }
    QFuture<std::optional<Rule>> pending;
};

TEST_F(RuleKitTest, ANewRuleStartsAsADirectDomainRule) {
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Add rule");
    EXPECT_EQ(dialog->kindButton()->text(), "DOMAIN");
    EXPECT_EQ(dialog->contentField()->text(), "");
    EXPECT_EQ(dialog->targetField()->text(), "DIRECT");
    EXPECT_EQ(dialog->sourceIpCard(), nullptr);
    // This order is relied on below, where entry 1 must be REJECT.
    EXPECT_EQ(AddOrEditRuleDialog::targetEntries(), (std::vector<QString>{"DIRECT", "REJECT", "MATCH"}));

    // The menu writes its entry into the field.
    dialog->targetMenu()->open();
    settle();
    auto* menu = top<CommonPopupMenu>();
    ASSERT_NE(menu, nullptr);
    click(menu->list()->entries()[1]);
    settle();
    EXPECT_EQ(top<AddOrEditRuleDialog>(), dialog);
    EXPECT_EQ(dialog->targetField()->text(), "REJECT");

    // Dismissed: nothing comes back.
    nav().maybePop();
    settle();
    EXPECT_EQ(result(), std::nullopt);
}

// Runs each input through a newly opened dialog. Text is trimmed before it is checked, so three
// spaces count as empty, while the space inside Media Group stays. A comma is refused in a domain
// and in a target but kept in AND and NOT payloads, where it can separate nested rules.
TEST_F(RuleKitTest, TheFieldsAreTrimmedAndCheckedBeforeTheRuleComesBack) {
    struct Case {
        const char* name;
        RuleAction kind;
        QString content;
        QString target;
        // nullopt means the field shows no error; one error in either field is enough to keep the
        // dialog open.
        std::optional<QString> contentError;
        std::optional<QString> targetError;
        std::string storedContent;
        std::string storedTarget;
    };
    const std::vector<Case> cases{
        {"empty content", RuleAction::DOMAIN, "", "DIRECT", "Content cannot be empty", std::nullopt, "", ""},
        {"blank content", RuleAction::DOMAIN, "   ", "DIRECT", "Content cannot be empty", std::nullopt, "", ""},
        {"blank target", RuleAction::DOMAIN, "a.com", "  ", std::nullopt, "Rule target cannot be empty", "", ""},
        {"both empty", RuleAction::DOMAIN, "", "", "Content cannot be empty", "Rule target cannot be empty", "", ""},
        {"comma in content", RuleAction::DOMAIN_SUFFIX, "a.com,b", "DIRECT", "Content cannot contain a comma",
         std::nullopt, "", ""},
        {"comma in target", RuleAction::DOMAIN, "a.com", "DIRECT,no-resolve", std::nullopt,
         "Rule target cannot contain a comma", "", ""},
        {"logic payload keeps its commas", RuleAction::AND, "((DOMAIN,a.com),(NETWORK,UDP))", "REJECT",
         std::nullopt, std::nullopt, "((DOMAIN,a.com),(NETWORK,UDP))", "REJECT"},
        {"not keeps its commas", RuleAction::NOT, "((DST-PORT,22))", "DIRECT", std::nullopt, std::nullopt,
         "((DST-PORT,22))", "DIRECT"},
        {"typed group target", RuleAction::DOMAIN, " example.com ", " Media Group ", std::nullopt, std::nullopt,
         "example.com", "Media Group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        // Set before confirming, because the kind decides whether a comma in the content is
        // refused.
        dialog->setRuleAction(c.kind);
        const bool closed = confirmDialog(c.content, c.target);
        const bool refused = c.contentError || c.targetError;
        EXPECT_EQ(closed, !refused);
        if (refused) {
            // Both fields are checked in one pass, so two empty fields show two errors together.
            EXPECT_EQ(dialog->contentField()->error(), c.contentError);
            EXPECT_EQ(dialog->targetField()->error(), c.targetError);
            // The refused dialog is still on the stack; popping it finishes the future with no
            // rule and clears the way for the next case.
            nav().maybePop();
            settle();
            EXPECT_EQ(result(), std::nullopt);
            continue;
        }
        const auto rule = result();
        ASSERT_TRUE(rule.has_value());
        EXPECT_EQ(rule->ruleAction, c.kind);
        EXPECT_EQ(rule->content, c.storedContent);
        EXPECT_EQ(rule->ruleTarget, c.storedTarget);
        EXPECT_GT(rule->id, 0);
        // A new rule has no key: the holder puts it first.
        EXPECT_EQ(rule->order, std::nullopt);
    }
}

// Follows one stored rule through a card click, a dismissed chooser, a change of kind and a
// confirm. IP_CIDR is used because it shows the two cards, DOMAIN because it does not.
TEST_F(RuleKitTest, AnEditKeepsItsIdAndKeyAndTheFlagsSurviveAKindChange) {
    Rule stored = rule(42, "10.0.0.0/8", "REJECT", RuleAction::IP_CIDR);
    stored.noResolve = true;
    stored.order = "a5";
    auto* dialog = openDialog(stored);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Edit rule");
    EXPECT_EQ(dialog->kindButton()->text(), "IP-CIDR");
    EXPECT_EQ(dialog->contentField()->text(), "10.0.0.0/8");
    EXPECT_EQ(dialog->targetField()->text(), "REJECT");
    ASSERT_NE(dialog->sourceIpCard(), nullptr);
    EXPECT_FALSE(dialog->sourceIpCard()->options().selected);
    EXPECT_TRUE(dialog->noResolveCard()->options().selected);
    click(dialog->sourceIpCard());
    EXPECT_TRUE(dialog->src());

    // The chooser offers the 30 kinds with the present one chosen; dismissed, the kind stays.
    dialog->chooseKind();
    settle();
    auto* chooser = top<OptionsDialog>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->title(), "Rule name");
    // Fatal on a mismatch, since rows()[5] is read next; index 5 is where IP_CIDR stands among the
    // added kinds.
    ASSERT_EQ(chooser->rows().size(), addedRuleActions().size());
    EXPECT_EQ(chooser->currentRow(), chooser->rows()[5]);
    nav().maybePop();
    settle();
    EXPECT_EQ(dialog->ruleAction(), RuleAction::IP_CIDR);

    dialog->chooseKind();
    settle();
    top<OptionsDialog>()->rows()[0]->tap();
    settle();
    EXPECT_EQ(dialog->ruleAction(), RuleAction::DOMAIN);
    // The cards go with the kind, but the dialog keeps both flags, so src and noResolve reach the
    // edited rule although DOMAIN shows no card for them.
    EXPECT_EQ(dialog->sourceIpCard(), nullptr);
    ASSERT_TRUE(confirmDialog(QStringLiteral("example.com"), QStringLiteral("REJECT")));
    const auto edited = result();
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->id, 42);
    // Keeping the key is what leaves an edited rule at its place in the list.
    EXPECT_EQ(edited->order, std::optional<std::string>("a5"));
    EXPECT_EQ(edited->ruleAction, RuleAction::DOMAIN);
    EXPECT_TRUE(edited->noResolve);
    EXPECT_TRUE(edited->src);
}

TEST_F(RuleKitTest, OnlyKindsWithParametersShowTheTwoCards) {
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Filled in the order of addedRuleActions(), so the final comparison fixes both the set of
    // kinds and their order.
    std::vector<RuleAction> withCards;
    for (RuleAction kind : addedRuleActions()) {
        dialog->setRuleAction(kind);
        EXPECT_EQ(dialog->kindButton()->text().toStdString(), ruleKeyword(kind));
        EXPECT_EQ(dialog->sourceIpCard() != nullptr, dialog->noResolveCard() != nullptr);
        if (dialog->sourceIpCard()) withCards.push_back(kind);
    }
    EXPECT_EQ(withCards, (std::vector<RuleAction>{RuleAction::IP_CIDR, RuleAction::IP_CIDR6, RuleAction::IP_SUFFIX,
                                                  RuleAction::IP_ASN, RuleAction::GEOIP, RuleAction::SRC_IP_ASN}));
}

// --- rows ------------------------------------------------------------------------------

TEST(RuleColours, HarmonizingTurnsTheHueTowardThePrimaryByHalfAtMost15Degrees) {
    struct Case {
        const char* name;
        color::Argb design;
        color::Argb source;
    };
    for (const Case& c : {Case{"green toward purple", 0xFF4CAF50, 0xFF6750A4},
                          Case{"orange toward a near red", 0xFFFF9800, 0xFFE53935},
                          Case{"green toward a near teal", 0xFF4CAF50, 0xFF26A69A}}) {
        SCOPED_TRACE(c.name);
        const auto from = color::Hct::fromArgb(c.design);
        const auto to = color::Hct::fromArgb(c.source);
        const auto out = color::Hct::fromArgb(color::harmonize(c.design, c.source));
        // Shortest way round the hue circle: for 350 and 10 the difference is 340, and 180 - |340
        // - 180| gives 20.
        const auto distance = [](double a, double b) { return 180.0 - std::abs(std::abs(a - b) - 180.0); };
        const double before = distance(from.hue(), to.hue());
        // A gap of 100 shrinks by the limit of 15 to 85; a gap of 20 shrinks by half to 10. The
        // tolerance of one degree covers the rounding to 8-bit channels.
        EXPECT_NEAR(distance(out.hue(), to.hue()), before - std::min(before / 2, 15.0), 1.0);
        EXPECT_NEAR(out.tone(), from.tone(), 1.0);
    }
}

class RuleRowTest : public RuleViewsTest {};

TEST_F(RuleRowTest, StatusAndColourFollowTheTargetAndTheCheck) {
    const ColorScheme& scheme = currentTheme().colors;
    // Built with the theme's own primary, so the expected colours follow the theme instead of
    // being fixed values.
    const QColor green = QColor::fromRgba(color::harmonize(0xFF4CAF50, scheme.primary.rgba()));
    const QColor orange = QColor::fromRgba(color::harmonize(0xFFFF9800, scheme.primary.rgba()));
    // A check returns true when the rule is invalid.
    const RuleInvalidCheck never = [](const Rule&) { return false; };
    const RuleInvalidCheck always = [](const Rule&) { return true; };
    // Its target is DIRECT, yet the row must judge and show the sub-rule name, so streaming is
    // reported as invalid.
    Rule subRule = rule(6, "a.com", "DIRECT", RuleAction::SUB_RULE);
    subRule.subRule = "streaming";
    Rule ruleSet = rule(7, "", "REJECT", RuleAction::RULE_SET);
    // With no content, the payload text can come only from the provider, ads.
    ruleSet.content.reset();
    ruleSet.ruleProvider = "ads";
    struct Case {
        const char* name;
        Rule rule;
        bool allowMatch;
        // An empty function means no check, which is not the same as `never`: without one, a named
        // group is invalid.
        RuleInvalidCheck check;
        bool invalid;
        QColor colour;
        QString payload;
        QString target;
        QString message;  // the info button's, when invalid
    };
    // Targets are matched without regard to case, and DIRECT stays valid even under a check that
    // rejects everything. MATCH is valid where allowed; elsewhere it is left to the check, like a
    // group name, and is invalid if there is none. MATCH and group names get the tertiary colour
    // when valid and the error colour when not.
    const std::vector<Case> cases{
        {"DIRECT", rule(1, "a.com", "DIRECT"), true, {}, false, green, "a.com", "DIRECT", ""},
        {"direct in lower case", rule(1, "a.com", "direct"), true, always, false, green, "a.com", "direct", ""},
        {"REJECT", rule(1, "a.com", "Reject"), false, {}, false, orange, "a.com", "Reject", ""},
        {"MATCH where allowed", rule(1, "a.com", "match"), true, {}, false, scheme.tertiary, "a.com", "match", ""},
        {"MATCH elsewhere, no check", rule(1, "a.com", "MATCH"), false, {}, true, scheme.error, "a.com", "MATCH",
         "MATCH is an invalid policy"},
        {"MATCH elsewhere, judged valid", rule(1, "a.com", "MATCH"), false, never, false, scheme.tertiary, "a.com",
         "MATCH", ""},
        {"a group without a check", rule(1, "a.com", "Media"), true, {}, true, scheme.error, "a.com", "Media",
         "Media is an invalid policy"},
        {"a group the check knows", rule(1, "a.com", "Media"), true, never, false, scheme.tertiary, "a.com", "Media",
         ""},
        {"a sub-rule without a check", subRule, true, {}, true, scheme.error, "a.com", "streaming",
         "streaming is an invalid SUB_RULE"},
        {"a rule set shows its provider", ruleSet, true, {}, false, orange, "ads", "REJECT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ruleStatus(c.rule, c.allowMatch, c.check, scheme), (RuleStatus{c.invalid, c.colour}));
        RuleItem item(RuleItem::Options{false, false, c.rule, c.allowMatch, {}, {}, c.check});
        item.setAttribute(Qt::WA_DontShowOnScreen);
        item.resize(420, item.sizeHint().height());
        item.show();
        EXPECT_EQ(item.infoButton() != nullptr, c.invalid);
        EXPECT_EQ(item.row()->row()->card()->options().danger, c.invalid);
        EXPECT_EQ(item.kindText()->text().toStdString(), enumName(c.rule.ruleAction));
        EXPECT_EQ(item.payloadText()->text(), c.payload);
        ASSERT_NE(item.targetText(), nullptr);
        EXPECT_EQ(item.targetText()->text(), c.target);
        if (c.invalid) {
            EXPECT_EQ(item.invalidMessage(), c.message);
            click(item.infoButton());
            settle();
            ASSERT_FALSE(asked.empty());
            // `asked` grows over the cases, so the newest entry is the one to compare.
            EXPECT_EQ(asked.back().message, c.message.toStdString());
            EXPECT_EQ(asked.back().title, std::optional<std::string>("tip"));
        }
    }
}

// One press has two meanings, chosen by the second option flag. The callbacks capture locals by
// reference, so those are declared before the item and outlive it.
TEST_F(RuleRowTest, ATapEditsWhileBrowsingAndTogglesWhileSelecting) {
    for (const bool selecting : {false, true}) {
        SCOPED_TRACE(selecting ? "selecting" : "browsing");
        int toggled = 0;
        std::optional<Rule> edited;
        RuleItem item(RuleItem::Options{false, selecting, rule(9, "a.com"), true, [&] { ++toggled; },
                                        [&](const Rule& r) { edited = r; }, {}});
        item.setAttribute(Qt::WA_DontShowOnScreen);
        item.resize(420, item.sizeHint().height());
        item.show();
        item.press();
        EXPECT_EQ(toggled, selecting ? 1 : 0);
        EXPECT_EQ(edited.has_value(), !selecting);
        // The check box toggles either way.
        click(item.row()->checkBox());
        // The counts add up: the press and the check box make 2 while selecting; while browsing
        // the press opened the editor instead, which leaves 1.
        EXPECT_EQ(toggled, selecting ? 2 : 1);
    }
}

TEST_F(RuleRowTest, RowsTakeTheExtentOfTheTextScaleAndNeverClip) {
    double previous = 0;
    for (const double scale : {1.0, 1.4}) {
        SCOPED_TRACE(scale);
        TextScale::setCurrent(scale);
        const double extent = ruleItemHeight();
        EXPECT_GT(extent, previous);  // made again for the new scale
        previous = extent;
        // The 200 letters are meant to be far wider than the 420 pixel row, so a row that wrapped
        // them would grow past its extent.
        Rule long_ = rule(3, std::string(200, 'x') + ".example.com", "A very long policy name indeed");
        std::vector<std::unique_ptr<QWidget>> rows;
        rows.emplace_back(new RuleItem(RuleItem::Options{true, true, long_, true, {}, {}, {}}));
        rows.emplace_back(new RuleStatusItem(true, long_, {}));
        for (auto& row : rows) {
            row->setAttribute(Qt::WA_DontShowOnScreen);
            row->resize(420, row->sizeHint().height());
            row->show();
            QCoreApplication::processEvents();
            // The extent may be fractional and is rounded up: 67.2 becomes 68, so nothing is cut
            // at the lower edge.
            EXPECT_EQ(row->height(), int(std::ceil(extent)));
            // Every text lies wholly inside the row at its own height.
            for (auto* text : row->findChildren<TooltipText*>()) {
                const QRect inRow(text->mapTo(row.get(), QPoint()), text->size());
                EXPECT_GE(text->height(), text->sizeHint().height());
                EXPECT_GE(inRow.top(), 0);
                EXPECT_LE(inRow.bottom(), row->height());
            }
        }
    }
    // Shared by the whole process, so it goes back to 1.0 for the tests that follow.
    TextScale::setCurrent(1.0);
}

}  // namespace
}  // namespace tessarin
