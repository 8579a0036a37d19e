/*
 * Answers the program's dialogs as lines of text. InputQuery and ShowModal each open their own
 * TTty and close it on return, so no terminal is held between questions. ShowModal writes the
 * message to fErrors first, turns the form's buttons into Choices, and has Match pick one from the
 * typed line. The result is both stored in form.ModalResult and returned. A line that fits nothing
 * is asked again, while end of input or a terminal that won't open ends the dialog.
 */
#include "terminal/TerminalInteraction.h"

#include <cctype>
#include <exception>
#include <ostream>
#include <vector>

#include "terminal/Tty.h"

namespace {

// The button is borrowed from the form's Components, so a Choice must not outlive the form.
struct Choice {
    vcl::TButton* button;
    std::string label;  // the caption without its mnemonic marker
    char key;           // the mnemonic, lower case
};

std::vector<Choice> ChoicesOf(vcl::TMessageForm& form)
{
    std::vector<Choice> choices;
    for (auto& component : form.Components) {
        auto* button = dynamic_cast<vcl::TButton*>(component.get());
        if (button == nullptr)
            continue;
        Choice choice{button, {}, '\0'};
        const std::string& caption = button->Caption;
        for (std::size_t i = 0; i < caption.size(); ++i) {
            // An ampersand marks the next character as the mnemonic and a doubled one is a
            // literal: "Save && E&xit" gives the label "Save & Exit" and the key 'x'. The first
            // mnemonic wins, and an ampersand at the very end stays in the label.
            if (caption[i] == '&' && i + 1 < caption.size()) {
                if (choice.key == '\0' && caption[i + 1] != '&')
                    choice.key = static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i + 1])));
                ++i;
            }
            choice.label.push_back(caption[i]);
        }
        // Without a mnemonic the first character serves, so "OK" answers to 'o'; an empty label
        // leaves the key at '\0'.
        if (choice.key == '\0' && !choice.label.empty())
            choice.key = static_cast<char>(std::tolower(static_cast<unsigned char>(choice.label[0])));
        choices.push_back(std::move(choice));
    }
    return choices;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text)
{
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // A non-blank character exists here, so the second search cannot fail: "  yes " has first 2
    // and last 4, a length of 3.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Takes the key or the whole label, ignoring case and the label's trailing dots: "View..." answers
// to "view". If two choices share a key, the earlier button gets it.
const Choice* Match(const std::vector<Choice>& choices, const std::string& answer)
{
    std::string wanted = Lower(Trimmed(answer));
    if (wanted.empty())
        return nullptr;
    for (const Choice& choice : choices) {
        std::string label = Lower(choice.label);
        while (!label.empty() && label.back() == '.')
            label.pop_back();
        if ((wanted.size() == 1 && wanted[0] == choice.key) || wanted == label)
            return &choice;
    }
    return nullptr;
}

// What Escape would give: the cancel button's result, or a close.
int CancelResult(const std::vector<Choice>& choices)
{
    for (const Choice& choice : choices) {
        if (choice.button->Cancel && choice.button->ModalResult != vcl::mrNone)
            return choice.button->ModalResult;
    }
    return vcl::mrCancel;
}

}  // namespace

// The stream is kept by reference and must outlive this object.
TerminalInteraction::TerminalInteraction(std::string ttyPath, std::ostream& errors, ViewerFactory viewer)
    : fTtyPath(std::move(ttyPath)), fErrors(errors), fViewer(std::move(viewer))
{
}

bool TerminalInteraction::InputQuery(const vcl::InputRequest& request, std::string& Value)
{
    TTty tty(fTtyPath);
    if (!tty.IsOpen()) {
        fErrors << request.Prompt << ": "
                << (request.PasswordChar != '\0' ? "a password was needed" : "an answer was needed")
                << ", but there is no terminal to ask on" << std::endl;
        return false;
    }
    bool echo = request.PasswordChar == '\0';
    for (;;) {
        tty.Write(request.Prompt + (echo && !Value.empty() ? " [" + Value + "]: " : ": "));
        std::optional<vcl::Secret> line = tty.ReadLine(echo);
        // End of input leaves Value as the caller passed it; only an accepted line overwrites it.
        if (!line)
            return false;
        // NOTE: an empty line keeps a shown initial value, as confirming the dialog unchanged does.
        if (line->Empty() && echo && !Value.empty())
            return true;
        // A hidden initial value is never shown, so an empty line does not keep it: it is either
        // refused here or, with AllowEmpty, replaces Value.
        if (line->Empty() && !request.AllowEmpty)
            continue;
        line->CopyTo(Value);
        return true;
    }
}

int TerminalInteraction::ShowModal(vcl::TMessageForm& form)
{
    bool titled = form.DlgType != vcl::mtCustom && !form.Caption.empty();
    fErrors << (titled ? form.Caption + ": " : std::string()) << form.Message << std::endl;

    std::vector<Choice> choices = ChoicesOf(form);
    // With at most one button there is nothing to choose, so no terminal is opened. mrNone would
    // mean the dialog is still open, hence mrCancel in its place.
    if (choices.size() <= 1) {
        int result = choices.empty() ? vcl::mrCancel : choices[0].button->ModalResult;
        form.ModalResult = result != vcl::mrNone ? result : vcl::mrCancel;
        return form.ModalResult;
    }

    TTty tty(fTtyPath);
    if (!tty.IsOpen()) {
        form.ModalResult = CancelResult(choices);
        fErrors << "There is no terminal to answer on: taken as declined." << std::endl;
        return form.ModalResult;
    }

    std::string question;
    for (const Choice& choice : choices)
        question += (question.empty() ? "" : " / ") + choice.label;
    question += " (";
    // For "&Yes" and "&No" the question reads "Yes / No (y/n)? "; the test for '(' keeps a slash
    // from preceding the first key.
    for (const Choice& choice : choices)
        question += std::string(question.back() == '(' ? "" : "/") + choice.key;
    question += ")? ";

    for (;;) {
        tty.Write(question);
        std::optional<vcl::Secret> line = tty.ReadLine(true);
        if (!line) {
            form.ModalResult = CancelResult(choices);
            return form.ModalResult;
        }
        const Choice* choice = Match(choices, line->Reveal());
        if (choice == nullptr)
            continue;
        vcl::TButton& button = *choice->button;
        // The handler runs before ModalResult is read, so a result it sets on the button counts.
        // If it throws, the text is printed and the button's result still decides; with mrNone the
        // question is put again.
        if (button.OnClick) {
            try {
                button.OnClick(&button);
            } catch (const std::exception& e) {
                fErrors << e.what() << std::endl;
            }
        }
        if (button.ModalResult != vcl::mrNone) {
            form.ModalResult = button.ModalResult;
            return form.ModalResult;
        }
    }
}

std::unique_ptr<vcl::ViewerModule> TerminalInteraction::LoadViewerModule()
{
    return fViewer ? fViewer() : nullptr;
}
