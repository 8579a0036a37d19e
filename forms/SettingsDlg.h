#pragma once
// The settings dialog: one field per setting in its group, OK checks them all
// before it closes, and the certificates trusted per server listed with a way to
// remove them. It knows fields, not settings: the window says what each one is
// and how its value is checked.
#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

struct TSettingsField {
    enum class TKind { Text, Number, File, Choice };
    std::string Key;    // the widget's object name
    std::string Label;  // shown beside it and its accessible name
    std::string Group;
    TKind Kind = TKind::Text;
    std::vector<std::pair<std::string, std::string>> Choices;  // value, shown text
    std::string Value;
};

class TSettingsDlg : public QDialog {
public:
    using TValues = std::map<std::string, std::string>;
    // Returns why the values cannot be taken; empty accepts them.
    using TValidate = std::function<std::string(const TValues& values)>;

    TSettingsDlg(const std::vector<TSettingsField>& fields, TValidate validate, QWidget* owner);

    // The fields' values by key, as typed (no blanks around them).
    [[nodiscard]] TValues Values() const;
    [[nodiscard]] QWidget* Field(const std::string& key) const;

    // Shows what must be mended before OK is taken (a missing setting at start).
    void ShowProblem(const std::string& text);

    // The trusted certificates, one line each; remove(i) drops the i-th and says whether it could.
    void SetTrusted(const std::vector<std::string>& lines, std::function<bool(int index)> remove);

    QLabel* Problem;
    QListWidget* Trusted;
    QPushButton* RemoveTrusted;

    void accept() override;

private:
    std::map<std::string, QWidget*> fFields;
    TValidate fValidate;
    std::function<bool(int)> fRemove;
};
