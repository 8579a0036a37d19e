#include "forms/GuiThreadInteraction.h"

#include <QThread>
#include <memory>

void GuiThreadInteraction::Cancel()
{
    std::lock_guard lock(fMutex);
    fCancelled = true;
    fAnswered.notify_all();
}

bool GuiThreadInteraction::OnGuiThread(const std::function<void()>& ask)
{
    if (QThread::currentThread() == fContextThread) {
        ask();
        return true;
    }
    struct Call {
        bool started = false;
        bool done = false;
        bool abandoned = false;
    };
    auto call = std::make_shared<Call>();
    std::unique_lock held(fMutex);
    // NOTE: posted under the lock that Cancel takes: once cancelled, the context (the window) may go
    // at any time, and nothing is posted to it any more.
    if (fCancelled)
        return false;
    // NOTE: ask refers to the worker's stack. The worker waits until it has run, or gives up
    // only while it has not started, and then it never runs.
    QMetaObject::invokeMethod(
        &fContext,
        [this, call, &ask] {
            {
                std::lock_guard lock(fMutex);
                if (call->abandoned)
                    return;
                call->started = true;
            }
            try {
                ask();
            } catch (...) {  // nothing may leave the event loop; the worker sees a cancelled question
            }
            std::lock_guard lock(fMutex);
            call->done = true;
            fAnswered.notify_all();
        },
        Qt::QueuedConnection);
    fAnswered.wait(held, [&] { return call->done || (fCancelled && !call->started); });
    if (call->done)
        return true;
    call->abandoned = true;
    return false;
}

bool GuiThreadInteraction::InputQuery(const vcl::InputRequest& request, std::string& Value)
{
    bool confirmed = false;
    if (!OnGuiThread([&] { confirmed = fTarget.InputQuery(request, Value); }))
        return false;
    return confirmed;
}

int GuiThreadInteraction::ShowModal(vcl::TMessageForm& form)
{
    int result = vcl::mrCancel;
    if (!OnGuiThread([&] { result = fTarget.ShowModal(form); }))
        return vcl::mrCancel;
    return result;
}

std::unique_ptr<vcl::ViewerModule> GuiThreadInteraction::LoadViewerModule()
{
    std::unique_ptr<vcl::ViewerModule> module;
    if (!OnGuiThread([&] { module = fTarget.LoadViewerModule(); }))
        return nullptr;
    return module;
}
