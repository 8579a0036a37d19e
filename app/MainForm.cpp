#include "app/MainForm.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>

#include "forms/GuiThreadInteraction.h"
#include "forms/QtText.h"
#include "platform/vcl/Exceptions.h"
#include "platform/wldap/Interrupter.h"

namespace {

// The form's layout at its designed size; the memo takes what the window gains.
constexpr QSize kDesignedSize(562, 294);
constexpr QRect kButton1(484, 44, 75, 25);
constexpr QRect kMemo1(8, 92, 541, 181);

}  // namespace

TForm1::TForm1(TCheckSettings settings, QWidget* parent) : TForm1(std::move(settings), wldap::SystemApi(), parent) {}

TForm1::TForm1(TCheckSettings settings, wldap::Api& library, QWidget* parent)
    : QWidget(parent),
      Button1(new QPushButton(QStringLiteral("Button1"), this)),
      Memo1(new QPlainTextEdit(this)),
      fSettings(std::move(settings)),
      fCheck(library)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(kDesignedSize);
    setMinimumSize(kButton1.width() + 2 * kMemo1.left(), kMemo1.top() + kButton1.height());
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        setFont(QFont(QStringLiteral("Tahoma"), 8));

    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(kButton1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(kMemo1);
    Memo1->setPlainText(QStringLiteral("Memo1"));
    setTabOrder(Button1, Memo1);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TForm1::~TForm1()
{
    StopCheck();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Button1 keeps its distance from the right edge; Memo1 keeps its margins.
    const int rightMargin = kDesignedSize.width() - kButton1.right();
    Button1->move(width() - rightMargin - kButton1.width() + 1, kButton1.top());
    Memo1->resize(width() - (kDesignedSize.width() - kMemo1.width()),
                  height() - (kDesignedSize.height() - kMemo1.height()));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    StopCheck();
    QWidget::closeEvent(event);
}

void TForm1::Button1Click()
{
    if (Checking())
        return;
    Button1->setEnabled(false);
    setCursor(Qt::BusyCursor);
    fAsk = std::make_unique<GuiThreadInteraction>(vcl::App(), *this);
    fInterrupter = std::make_shared<wldap::Interrupter>();
    fWorker = std::thread([this, run = ++fRun] {
        RunCheck();
        QMetaObject::invokeMethod(this, [this, run] { Finished(run); }, Qt::QueuedConnection);
    });
}

// On the worker.
void TForm1::RunCheck()
{
    const vcl::ScopedThreadApp ask(*fAsk);
    const wldap::ScopedInterrupter cut(fInterrupter);
    // Lines go to the window's thread in order, between the questions; reasons and warnings are
    // memo lines of their own, after the box that they explain.
    const TMemoSink memo = [memo = Memo1](const std::string& line) {
        QMetaObject::invokeMethod(memo, [memo, text = forms::ToQString(line)] { memo->appendPlainText(text); },
                                  Qt::QueuedConnection);
    };
    try {
        fCheck.RunReport(fSettings, TCheckInteraction{memo, memo, fAsk.get()});
    } catch (...) {  // nothing may end the program from a worker
    }
}

void TForm1::Finished(unsigned run)
{
    if (!Checking() || run != fRun)
        return;  // stopped meanwhile
    fWorker.join();
    fAsk.reset();
    fInterrupter.reset();
    Button1->setEnabled(true);
    unsetCursor();
}

void TForm1::StopCheck()
{
    if (!Checking())
        return;
    fAsk->Cancel();
    fInterrupter->Interrupt();
    Finished(fRun);
}
