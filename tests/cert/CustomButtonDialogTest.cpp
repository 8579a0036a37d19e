// The message dialog whose buttons take captions and click handlers from the caller.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/ScriptedInteraction.h"
#include "ui/Misc.h"

namespace {

using vcl::TButton;
using vcl::TMessageForm;

// A copy of what a button looked like while the dialog was up, so it can be compared after the
// dialog is gone.
struct ButtonState {
    std::string caption;
    int modalResult;
    bool hasHandler;
};

// The captions and handlerSet lists match the buttons by position, independently of each other,
// and may be shorter or longer than the button list.
struct DialogCase {
    const char* name;
    vcl::TMsgDlgButtons buttons;
    std::vector<std::string> captions;
    std::vector<bool> handlerSet;  // which handlers are set
    std::vector<ButtonState> expected;
};

// Skips components that are not buttons and keeps the form's order, which is the order the
// expected lists rely on.
std::vector<ButtonState> States(const TMessageForm& form)
{
    std::vector<ButtonState> states;
    for (const auto& component : form.Components)
        if (const auto* button = dynamic_cast<const TButton*>(component.get()))
            states.push_back({button->Caption, button->ModalResult, static_cast<bool>(button->OnClick)});
    return states;
}

const vcl::TMsgDlgButtons kYesNoHelp = vcl::Buttons({vcl::mbYes, vcl::mbNo, vcl::mbHelp});

// The modal result stays with the button whatever its caption: Help shown as "&View..." keeps
// mrNone. In "captions and handlers count apart" the third button takes "C" although the handler
// list ends after two entries.
const DialogCase kCases[] = {
    {"only the third button changes", kYesNoHelp, {"", "", "&View..."}, {false, false, true},
     {{"&Yes", vcl::mrYes, false}, {"&No", vcl::mrNo, false}, {"&View...", vcl::mrNone, true}}},
    {"empty lists keep every button", kYesNoHelp, {}, {},
     {{"&Yes", vcl::mrYes, false}, {"&No", vcl::mrNo, false}, {"&Help", vcl::mrNone, false}}},
    {"short lists leave the rest", kYesNoHelp, {"Sure"}, {true},
     {{"Sure", vcl::mrYes, true}, {"&No", vcl::mrNo, false}, {"&Help", vcl::mrNone, false}}},
    {"captions and handlers count apart", kYesNoHelp, {"A", "", "C"}, {false, true},
     {{"A", vcl::mrYes, false}, {"&No", vcl::mrNo, true}, {"C", vcl::mrNone, false}}},
    {"extra entries are ignored", vcl::Buttons({vcl::mbOK}), {"Fine", "x", "y"}, {true, true},
     {{"Fine", vcl::mrOk, true}}},
};

TEST(CustomButtonDialog, ReplacesCaptionsAndHandlersInButtonOrder)
{
    for (const DialogCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new interaction for each case, so the count of one form below covers this case alone.
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        std::vector<ButtonState> seen;
        ui.QueueModal([&](TMessageForm& form) {
            seen = States(form);
            // Returned in every case, even where the dialog has only an OK button, so the result
            // must come from the modal loop and not from the buttons.
            return vcl::mrNo;
        });
        std::vector<vcl::TNotifyEvent> handlers;
        // An unset entry becomes an empty event, which must leave the button without a handler.
        for (bool set : c.handlerSet)
            handlers.push_back(set ? vcl::TNotifyEvent([](void*) {}) : vcl::TNotifyEvent());

        EXPECT_EQ(CustomButtonDialog("Proceed?", vcl::mtWarning, c.buttons, c.captions, handlers), vcl::mrNo);

        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // counter.
        ASSERT_EQ(seen.size(), c.expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].caption, c.expected[i].caption) << "button " << i;
            EXPECT_EQ(seen[i].modalResult, c.expected[i].modalResult) << "button " << i;
            EXPECT_EQ(seen[i].hasHandler, c.expected[i].hasHandler) << "button " << i;
        }
        ASSERT_EQ(ui.Forms().size(), 1U);
        EXPECT_EQ(ui.Forms()[0].Caption, "Warning");
        EXPECT_EQ(ui.Forms()[0].Message, "Proceed?");
    }
}

TEST(CustomButtonDialog, HandlerRunsOnClickAndTheResultComesFromTheModalLoop)
{
    bctest::ScriptedInteraction ui;
    bctest::ScopedApp app(ui);
    int clicks = 0;
    void* sender = nullptr;
    // Kept only as an address to compare with the sender. The dialog is gone by the time of the
    // check, so it must not be dereferenced.
    void* viewButton = nullptr;
    ui.QueueModal([&viewButton](TMessageForm& form) {
        for (const auto& component : form.Components) {
            auto* button = dynamic_cast<vcl::TButton*>(component.get());
            if (button != nullptr && button->Caption == "&View...")
                viewButton = button;
        }
        bctest::ScriptedInteraction::Click(form, "&View...");
        // Differs from the mrNone of the clicked button, so the final check can tell the loop's
        // answer from the click's.
        return vcl::mrYes;
    });
    int result = CustomButtonDialog("m", vcl::mtWarning, kYesNoHelp, {"", "", "&View..."},
                                    {{}, {}, [&](void* s) {
                                         ++clicks;
                                         sender = s;
                                     }});
    EXPECT_EQ(result, vcl::mrYes);
    EXPECT_EQ(clicks, 1);
    ASSERT_NE(viewButton, nullptr);
    EXPECT_EQ(sender, viewButton);
}

TEST(CustomButtonDialog, ExceptionFromTheModalLoopPassesAndFreesTheDialog)
{
    // Under the sanitizer build a dialog kept on this way shows as a leak.
    bctest::ScriptedInteraction ui;
    bctest::ScopedApp app(ui);
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    ui.QueueModal([](TMessageForm&) -> int { throw std::runtime_error("gone"); });
    EXPECT_THROW(CustomButtonDialog("m", vcl::mtWarning, kYesNoHelp, {}, {}), std::runtime_error);
}

}  // namespace
