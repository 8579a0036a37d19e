/*
 * Answers the program's requests for input, messages and the viewer module, with Owner choosing
 * the window its dialogs belong to.
 */
#include "forms/QtInteraction.h"

#include <QApplication>

#include "forms/InputDlg.h"
#include "forms/MessageFormDlg.h"
#if __has_include("forms/viewer/ViewerModulePath.h")
#include "forms/viewer/ViewerModulePath.h"
#define BINDCHECK_HAVE_VIEWER 1
#endif

QWidget* QtInteraction::Owner() const
{
    // The QPointer turns null once the window is destroyed, so the active window, possibly null as
    // well, takes its place.
    if (fMainWindow)
        return fMainWindow.data();
    return QApplication::activeWindow();
}

bool QtInteraction::InputQuery(const vcl::InputRequest& request, std::string& Value)
{
    return TInputDlg::Execute(Owner(), request, Value);
}

int QtInteraction::ShowModal(vcl::TMessageForm& form)
{
    TMessageFormDlg dlg(form, Owner());
    return dlg.Execute();
}

std::unique_ptr<vcl::ViewerModule> QtInteraction::LoadViewerModule()
{
#ifdef BINDCHECK_HAVE_VIEWER
    return vcl::LoadModule(BindcheckViewerModulePath());
#else
    return nullptr;
#endif
}
