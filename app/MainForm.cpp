#include "app/MainForm.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>

#include "forms/QtText.h"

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
    setFixedSize(562, 294);
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        setFont(QFont(QStringLiteral("Tahoma"), 8));

    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(484, 44, 75, 25);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 92, 541, 181);
    Memo1->setPlainText(QStringLiteral("Memo1"));
    setTabOrder(Button1, Memo1);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TForm1::Button1Click()
{
    // Reasons and warnings are memo lines of their own, after the box that they explain.
    const TMemoSink memo = [this](const std::string& line) { Memo1->appendPlainText(forms::ToQString(line)); };
    try {
        fCheck.Run(fSettings, memo, memo);
    } catch (const std::exception& e) {
        ShowCheckFailure(e, fCheck, memo);
    }
}
