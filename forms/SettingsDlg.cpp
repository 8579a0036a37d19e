/*
 * Builds a form from a list of field descriptions and returns what was entered as a map under the
 * same keys. MakeField picks the editor for a field's kind and TextOf reads it back, so a new kind
 * of editor needs both. On OK, accept hands Values to the caller's check and closes when that
 * returns no text. The trusted list works apart from this: a removal goes to the caller at once,
 * so Cancel does not undo it.
 */
#include "forms/SettingsDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/QtText.h"

namespace {

QWidget* MakeField(const TSettingsField& field, QWidget* parent)
{
    const QString value = forms::ToQString(field.Value);
    switch (field.Kind) {
    case TSettingsField::TKind::Choice: {
        auto* box = new QComboBox(parent);
        for (const auto& [choice, shown] : field.Choices)
            box->addItem(forms::ToQString(shown), forms::ToQString(choice));
        // findData gives -1 for a value that is not among the choices; max turns that into 0, so
        // the first choice is selected and Values reports it.
        box->setCurrentIndex(std::max(0, box->findData(value)));
        return box;
    }
    case TSettingsField::TKind::File: {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* edit = new QLineEdit(value, row);
        // TextOf finds the line edit by this name inside the row; the constructor gives the
        // field's key to the row, not to the edit.
        edit->setObjectName(QStringLiteral("edit"));
        auto* browse = new QPushButton(QStringLiteral("Browse…"), row);
        browse->setAccessibleName(forms::ToQString(field.Label) + QStringLiteral(": browse"));
        // The label is copied because the click comes after the field reference may have gone.
        QObject::connect(browse, &QPushButton::clicked, row, [row, edit, label = field.Label] {
            const QString chosen = QFileDialog::getOpenFileName(row, forms::ToQString(label), edit->text(),
                                                                QStringLiteral("PEM files (*.pem *.crt);;All files (*)"));
            if (!chosen.isEmpty())
                edit->setText(chosen);
        });
        layout->addWidget(edit, 1);
        layout->addWidget(browse);
        // Focus sent to the row, for instance by its label's shortcut, lands in the edit.
        row->setFocusProxy(edit);
        return row;
    }
    case TSettingsField::TKind::Number:
    case TSettingsField::TKind::Text: break;
    }
    // Number and Text share a plain line edit; nothing here restricts the typing, so refusing a
    // bad number is left to the validate function.
    return new QLineEdit(value, parent);
}

QString TextOf(const QWidget* field)
{
    // A combo box returns the stored choice, not the text it shows.
    if (const auto* box = qobject_cast<const QComboBox*>(field))
        return box->currentData().toString();
    if (const auto* edit = qobject_cast<const QLineEdit*>(field))
        return edit->text().trimmed();
    if (const auto* edit = field->findChild<QLineEdit*>(QStringLiteral("edit")))
        return edit->text().trimmed();
    return {};
}

}  // namespace

TSettingsDlg::TSettingsDlg(const std::vector<TSettingsField>& fields, TValidate validate, QWidget* owner)
    : QDialog(owner),
      Problem(new QLabel(this)),
      Trusted(new QListWidget(this)),
      RemoveTrusted(new QPushButton(QStringLiteral("&Remove"), this)),
      fValidate(std::move(validate))
{
    setObjectName(QStringLiteral("SettingsDlg"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);

    std::map<std::string, QFormLayout*> groups;
    for (const TSettingsField& field : fields) {
        // The reference points into the map, so filling it below registers the group. Fields of
        // groups A, B, A make two boxes, with the third field joining the first box; boxes appear
        // in the order their groups are first met.
        QFormLayout*& form = groups[field.Group];
        if (form == nullptr) {
            auto* box = new QGroupBox(forms::ToQString(field.Group), this);
            form = new QFormLayout(box);
            layout->addWidget(box);
        }
        QWidget* widget = MakeField(field, this);
        widget->setObjectName(forms::ToQString(field.Key));
        widget->setAccessibleName(forms::ToQString(field.Label));
        if (QWidget* proxy = widget->focusProxy())
            proxy->setAccessibleName(forms::ToQString(field.Label));
        auto* label = new QLabel(forms::ToQString(field.Label) + QStringLiteral(":"), this);
        label->setBuddy(widget);
        form->addRow(label, widget);
        // Keys must be unique: a repeated one would replace the earlier widget here, and Values
        // would lose its text.
        fFields[field.Key] = widget;
    }

    auto* trust = new QGroupBox(QStringLiteral("Certificates always trusted"), this);
    auto* trustLayout = new QHBoxLayout(trust);
    Trusted->setObjectName(QStringLiteral("Trusted"));
    Trusted->setAccessibleName(QStringLiteral("Certificates always trusted"));
    Trusted->setMaximumHeight(90);
    RemoveTrusted->setObjectName(QStringLiteral("RemoveTrusted"));
    RemoveTrusted->setEnabled(false);
    trustLayout->addWidget(Trusted, 1);
    trustLayout->addWidget(RemoveTrusted, 0, Qt::AlignTop);
    layout->addWidget(trust);
    // Remove acts only on a line the person picked.
    connect(Trusted, &QListWidget::itemSelectionChanged, this,
            [this] { RemoveTrusted->setEnabled(!Trusted->selectedItems().isEmpty()); });
    connect(RemoveTrusted, &QPushButton::clicked, this, [this] {
        const QList<QListWidgetItem*> chosen = Trusted->selectedItems();
        // Without a selection the row is -1 and nothing happens. Otherwise the caller is asked
        // first and the line goes only if it agrees, which keeps both lists in step: after row 1
        // of three is removed, the old row 2 is row 1 on both sides. takeItem gives up ownership,
        // hence the delete.
        const int row = chosen.isEmpty() ? -1 : Trusted->row(chosen.front());
        if (row >= 0 && fRemove && fRemove(row))
            delete Trusted->takeItem(row);
    });

    Problem->setObjectName(QStringLiteral("Problem"));
    Problem->setTextFormat(Qt::PlainText);
    Problem->setWordWrap(true);
    Problem->setStyleSheet(QStringLiteral("color: #a40000"));
    Problem->setAccessibleName(QStringLiteral("Problem"));
    Problem->hide();
    layout->addWidget(Problem);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TSettingsDlg::reject);
    layout->addWidget(buttons);
    setMinimumWidth(460);
}

TSettingsDlg::TValues TSettingsDlg::Values() const
{
    TValues values;
    for (const auto& [key, widget] : fFields)
        values[key] = forms::ToAnsi(TextOf(widget));
    return values;
}

QWidget* TSettingsDlg::Field(const std::string& key) const
{
    const auto at = fFields.find(key);
    // For a File field this is the row holding the edit and the browse button, not the edit
    // itself.
    return at == fFields.end() ? nullptr : at->second;
}

void TSettingsDlg::ShowProblem(const std::string& text)
{
    Problem->setText(forms::ToQString(text));
    Problem->setVisible(!text.empty());
}

void TSettingsDlg::SetTrusted(const std::vector<std::string>& lines, std::function<bool(int)> remove)
{
    // The lines must be in the caller's own order, since remove receives nothing but a row number.
    Trusted->clear();
    for (const std::string& line : lines)
        Trusted->addItem(forms::ToQString(line));
    Trusted->clearSelection();
    fRemove = std::move(remove);
}

void TSettingsDlg::accept()
{
    // Without a validate function there is no problem to report and OK closes the dialog.
    const std::string problem = fValidate ? fValidate(Values()) : std::string();
    // Called for an empty text too, which hides the message left by an earlier attempt.
    ShowProblem(problem);
    if (problem.empty())
        QDialog::accept();
}
