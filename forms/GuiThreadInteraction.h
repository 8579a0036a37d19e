#pragma once
// The interaction of a worker thread: each question goes to the thread that owns
// the windows, and the worker waits for the answer. Cancel answers the question
// that waits and every later one with Cancel, and shows nothing more: the window
// that asked is going away.
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <functional>
#include <mutex>

class QThread;

#include "platform/vcl/Interaction.h"

class GuiThreadInteraction final : public vcl::Interaction {
public:
    // Questions run on context's thread through target.
    // Until Cancel: once cancelled, context is never touched again and may go.
    GuiThreadInteraction(vcl::Interaction& target, QObject& context)
        : fTarget(target), fContext(context), fContextThread(context.thread())
    {
    }

    // Any thread.
    void Cancel();

    bool InputQuery(const vcl::InputRequest& request, std::string& Value) override;
    int ShowModal(vcl::TMessageForm& form) override;
    std::unique_ptr<vcl::ViewerModule> LoadViewerModule() override;

private:
    // Runs ask on the context's thread; false when it was cancelled before it started.
    bool OnGuiThread(const std::function<void()>& ask);

    vcl::Interaction& fTarget;
    QObject& fContext;
    QThread* fContextThread;
    std::mutex fMutex;
    std::condition_variable fAnswered;
    bool fCancelled = false;
};
