#pragma once

#include <QLabel>
#include <QStringList>

namespace corvane {

// A server's error as a window shows it: wrapped to the label's width into at most maxLines
// lines, the whole text in the tooltip and the accessible description. An ssh banner of
// thousands of characters then keeps the window's size; the label never asks for more width than
// it is given.
class ErrorText : public QLabel
{
    Q_OBJECT

public:
    explicit ErrorText(int maxLines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    [[nodiscard]] const QString& fullText() const { return m_full; }

    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();
    [[nodiscard]] QStringList linesFor(int width) const;
    void setShown(const QString& text);

    QString m_full;
    int m_maxLines;
};

} // namespace corvane
