#pragma once
// The window's memo: read-only lines, each with a kind. The outcome of a check is
// marked in a margin of its own (a tick, a cross) and coloured, so that its text
// stays exactly what the check wrote; a separator line starts each check.
#include <QPlainTextEdit>

class TResultMemo : public QPlainTextEdit {
public:
    enum class TLine { Plain, Separator, Success, Failure };

    explicit TResultMemo(QWidget* parent = nullptr);

    void AppendLine(const QString& text, TLine kind = TLine::Plain);
    // The kind of each line, in order.
    [[nodiscard]] QList<TLine> Kinds() const;

    void PaintMarks(QPaintEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* fMarks;
};
