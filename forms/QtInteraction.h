#pragma once
// The interaction of the window program: the input dialog, the message
// dialogs and the certificate viewer module, modal over the main window.
#include <QPointer>
#include <QWidget>

#include "platform/vcl/Interaction.h"

class QtInteraction final : public vcl::Interaction {
public:
    // The window that dialogs are centred over; without one, the active window.
    void SetMainWindow(QWidget* window) { fMainWindow = window; }

    bool InputQuery(const vcl::InputRequest& request, std::string& Value) override;
    int ShowModal(vcl::TMessageForm& form) override;
    std::unique_ptr<vcl::ViewerModule> LoadViewerModule() override;

private:
    QWidget* Owner() const;

    QPointer<QWidget> fMainWindow;
};
