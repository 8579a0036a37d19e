/*
 * A read-only text widget that keeps the kind of a line in the user state of its text block and
 * paints ticks and crosses in a strip beside the text. AppendLine stores the kind; Kinds and
 * PaintMarks read it back, so no second list can drift from the text. The strip forwards its
 * painting to the memo, which has access to the protected block geometry.
 */
#include "forms/ResultMemo.h"

#include <QPainter>
#include <QTextBlock>

namespace {

constexpr int kMarkWidth = 16;

class TMarkArea : public QWidget {
public:
    explicit TMarkArea(TResultMemo* memo) : QWidget(memo), fMemo(memo) {}

protected:
    void paintEvent(QPaintEvent* event) override { fMemo->PaintMarks(event); }

private:
    TResultMemo* fMemo;
};

QColor ColourOf(TResultMemo::TLine kind)
{
    switch (kind) {
    case TResultMemo::TLine::Success: return QColor(0x1a, 0x7f, 0x37);
    case TResultMemo::TLine::Failure: return QColor(0xb3, 0x1d, 0x1d);
    case TResultMemo::TLine::Separator: return QColor(0x6a, 0x6a, 0x6a);
    case TResultMemo::TLine::Plain: break;
    }
    return {};
}

}  // namespace

TResultMemo::TResultMemo(QWidget* parent) : QPlainTextEdit(parent), fMarks(new TMarkArea(this))
{
    setReadOnly(true);
    // Read-only, yet the lines can be selected and copied into a ticket.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Frees 16 pixels left of the text for the strip, which would otherwise cover the first
    // letters.
    setViewportMargins(kMarkWidth, 0, 0, 0);
    // A nonzero dy means scrolling: the painted marks move along with the text. Otherwise the
    // strip repaints the same vertical span as the text.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0)
            fMarks->scroll(0, dy);
        else
            fMarks->update(0, rect.y(), fMarks->width(), rect.height());
    });
}

void TResultMemo::AppendLine(const QString& text, TLine kind)
{
    appendPlainText(text);
    // The kind goes to the last block alone, so the text should be a single line; a line break in
    // it would leave the earlier part Plain.
    QTextBlock block = document()->lastBlock();
    block.setUserState(static_cast<int>(kind));
    if (kind != TLine::Plain) {
        QTextCursor cursor(block);
        cursor.select(QTextCursor::BlockUnderCursor);
        QTextCharFormat format;
        format.setForeground(ColourOf(kind));
        if (kind != TLine::Separator)
            format.setFontWeight(QFont::Bold);
        // These two moves replace the selection with one running from the line's start to its end.
        cursor.movePosition(QTextCursor::StartOfBlock);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    fMarks->update();
}

QList<TResultMemo::TLine> TResultMemo::Kinds() const
{
    QList<TLine> kinds;
    // A block whose state was never set reports -1 and counts as Plain, as does the one empty
    // block of an unused memo.
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
        kinds << (block.userState() < 0 ? TLine::Plain : static_cast<TLine>(block.userState()));
    return kinds;
}

void TResultMemo::PaintMarks(QPaintEvent* event)
{
    QPainter painter(fMarks);
    painter.fillRect(event->rect(), palette().window());
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        if (box.top() > event->rect().bottom())
            break;
        const auto kind = static_cast<TLine>(block.userState());
        if (kind != TLine::Success && kind != TLine::Failure)
            continue;
        painter.setPen(ColourOf(kind));
        // The box is one text row high, so a wrapped line has its mark beside its first row.
        painter.drawText(QRectF(0, box.top(), kMarkWidth, fontMetrics().height()), Qt::AlignCenter,
                         kind == TLine::Success ? QStringLiteral("\u2714") : QStringLiteral("\u2718"));
    }
}

void TResultMemo::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect inside = contentsRect();
    fMarks->setGeometry(inside.left(), inside.top(), kMarkWidth, inside.height());
}
