#pragma once

#include <QLabel>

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

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();
    void setShown(const QString& text);

    QString m_full;
    int m_maxLines;
};

} // namespace corvane
