#pragma once
// The interaction seam: everything that asks or tells a person goes through
// one interface that each program installs at start (the Qt dialogs, the
// terminal, or a scripted one in tests). It stands in for the application object.
#include "bindcheck/Export.h"
#include <memory>
#include <string>

#include "platform/vcl/MessageForm.h"

namespace vcl BINDCHECK_EXPORT {

/// What the one-line input dialog asks.
struct InputRequest {
    std::string Caption;  ///< the dialog's title
    std::string Prompt;   ///< the text before the input line
    char PasswordChar = '\0';  // '\0' shows the text itself
    bool AllowEmpty = true;    ///< an empty text may be confirmed
};

// A loaded viewer module (the stand-in for a DLL): entry points by name.
class ViewerModule {
public:
    virtual ~ViewerModule() = default;
    /// The entry point of that name, or null when the module has none.
    [[nodiscard]] virtual void* GetProcAddress(const char* name) = 0;
};

/// How the library asks or tells a person; a program installs its own with SetApp or
/// ScopedThreadApp. Called on the thread that runs the library call.
class Interaction {
public:
    virtual ~Interaction() = default;

    // The one-line input dialog. True when confirmed; Value then holds the text. False leaves Value as it was.
    virtual bool InputQuery(const InputRequest& request, std::string& Value) = 0;

    // Shows a message form modally and returns its modal result. A button whose ModalResult is 0
    // runs its OnClick and keeps the form open; closing the form gives mrCancel.
    virtual int ShowModal(TMessageForm& form) = 0;

    // The certificate viewer module, or null when there is none.
    [[nodiscard]] virtual std::unique_ptr<ViewerModule> LoadViewerModule() = 0;
};

// The installed interaction. Installing null restores the default, which
// answers every question with Cancel and shows nothing.
Interaction& App();
void SetApp(Interaction* interaction);  ///< Installs an interaction (not owned: it must outlive its use); null: the default.

// An interaction for the calling thread alone while it lives: a worker thread asks
// through one that hands each question to the thread that owns the windows.
class ScopedThreadApp {
public:
    explicit ScopedThreadApp(Interaction& interaction);  ///< Installs `interaction` (not owned) for the calling thread.
    ~ScopedThreadApp();                                  ///< Puts the thread's previous one back.
    ScopedThreadApp(const ScopedThreadApp&) = delete;
    ScopedThreadApp& operator=(const ScopedThreadApp&) = delete;

private:
    Interaction* fPrevious;
};

}  // namespace vcl
